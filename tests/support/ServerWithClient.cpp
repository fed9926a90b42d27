#include "support/ServerWithClient.h"

#include <string>

#include "support/FreePort.h"

namespace orvtest {

ServerWithClient::ServerWithClient(bool compression) : ServerWithClient(compression, {}) {}

ServerWithClient::ServerWithClient(bool compression,
                                   const std::function<void(const std::string& serverDir)>& prepareServer)
    : port(prepare(compression, prepareServer)), server(serverDir.path(), {"port", std::to_string(port)})
{
}

int ServerWithClient::prepare(bool compression, const std::function<void(const std::string&)>& prepareServer)
{
    prepareServerDir(serverDir.path());
    prepareServerDir(clientDir.path());
    writeFile(serverDir.file("autoconfig.cfg"), std::string("sv_compression = ") + (compression ? "1" : "0") + "\n");
    if (prepareServer)
        prepareServer(serverDir.path());
    return freePort();
}

OrvProcess& ServerWithClient::startClient()
{
    return client.emplace(clientDir.path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(port)}));
}

} // namespace orvtest
