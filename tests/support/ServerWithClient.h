#pragma once
// Our server and our client joining it over loopback, each in its own
// scratch folder, with the game's compression on or off:
//
//   ServerWithClient game(compression);
//   ASSERT_TRUE(game.server.waitForLine("Map loaded: "));
//   OrvProcess& client = game.startClient();
//   ASSERT_TRUE(client.waitForLine("Client: joined the server's game"));
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/OrvProcess.h"

namespace orvtest {

class ServerWithClient
{
public:
    // Prepares both folders and starts the server on a port of its own.
    explicit ServerWithClient(bool compression);
    // The same, with the server's folder given to `prepareServer` (to add
    // scripts or settings) before the server starts.
    ServerWithClient(bool compression, const std::function<void(const TempDir& serverDir)>& prepareServer);
    ServerWithClient(const ServerWithClient&) = delete;
    ServerWithClient& operator=(const ServerWithClient&) = delete;

    // Starts the client, joining the server (once the server's map is loaded).
    OrvProcess& startClient();
    // The same with more words on the client's command line.
    OrvProcess& startClient(const std::vector<std::string>& extraWords);

    TempDir serverDir;
    TempDir clientDir;
    const int port;
    OrvProcess server;
    // Set by startClient(); it ends before the server.
    std::optional<OrvProcess> client;

private:
    int prepare(bool compression, const std::function<void(const TempDir&)>& prepareServer);
};

} // namespace orvtest
