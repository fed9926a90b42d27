/*
 * Starts a server in its own folder on a free loopback port as part of construction, and a client
 * that joins it only when startClient() is called.
 */
#include "support/ServerWithClient.h"

#include <string>

#include "support/FreePort.h"

namespace orvtest {

ServerWithClient::ServerWithClient(bool compression) : ServerWithClient(compression, nullptr) {}

// prepare() runs while port is initialised, which works because both folders are declared before
// port, and server after it.
ServerWithClient::ServerWithClient(bool compression, const std::function<void(const TempDir&)>& prepareServer)
    : port(prepare(compression, prepareServer)), server(serverDir.path(), {"port", std::to_string(port)})
{
}

int ServerWithClient::prepare(bool compression, const std::function<void(const TempDir&)>& prepareServer)
{
    prepareServerDir(serverDir.path());
    prepareServerDir(clientDir.path());
    writeFile(serverDir.file("autoconfig.cfg"), std::string("sv_compression = ") + (compression ? "1" : "0") + "\n");
    // Called after autoconfig.cfg is written, so the callback can add to that file or replace it.
    if (prepareServer)
        prepareServer(serverDir);
    return freePort();
}

OrvProcess& ServerWithClient::startClient() { return startClient({}); }

OrvProcess& ServerWithClient::startClient(const std::vector<std::string>& extraWords)
{
    std::vector<std::string> words{"join", "127.0.0.1:" + std::to_string(port)};
    words.insert(words.end(), extraWords.begin(), extraWords.end());
    // A second call ends the earlier client before it makes the new one, so references returned
    // before then dangle.
    return client.emplace(clientDir.path(), withOwnPort(words));
}

} // namespace orvtest
