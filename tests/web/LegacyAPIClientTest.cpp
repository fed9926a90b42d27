/*
 * Runs the legacy client's server list and avatar calls against a web service scripted on the
 * local machine. A rule text tells the service how to answer a path. The client then fetches
 * through the shared handler, and the tests compare its result, the records it filled and the
 * requests that arrived. Rules have to be set before the call they answer. The two kinds of call
 * report differently: the list call returns 0 for success and a code otherwise, the avatar call
 * returns false for success and true for failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WebTestSupport.h"
#include "support/OrvProcess.h"
#include "support/ScriptedWebService.h"
#include "web/HTTPHandler.h"
#include "web/LegacyAPIClient.h"

using namespace orvtest;
using namespace webtest;

namespace {
struct LegacyCase : ::testing::Test
{
    TempDir dir;
    // The member order matters: the service is built on the directory, and the client takes the
    // handler and the service's address, so each must exist before the next.
    ScriptedWebService service{dir.path()};
    HTTPHandler handler{"", 10};
    LegacyAPIClient client{handler, 1, service.baseUrl()};
    LegacyCase()
    {
        handler.output = collectLine;
        // The build number ends up as the last part of the list's path, which the first test
        // compares in full.
        client.buildNumber = 3850;
    }
};
} // namespace

TEST_F(LegacyCase, ServerListResultsAndEntries)
{
    struct Case
    {
        const char* rule;
        int result;
        const char* error;
        size_t entries;
    };
    const Case cases[] = {
        {R"({"status": 200, "body": "{\"serverList\": []}"})", 0, "", 0},
        {R"({"status": 503, "body": "{}"})", 1, "Unexpected HTTP Status in getServerList() (expected 200): 503", 0},
        {R"({"status": 200, "body": "{}"})", 10200,
         "Server responded 200 but did not contain expected response for determineOutboundAFPreferenc", 0},
        {R"({"status": 200, "body": "{\"serverList\": [{\"serverName\": \"a\", \"maxPlayers\": 70000, \"serverPort\": 7, \"playerList\": [\"x\", \"y\", \"z\"]}, {\"serverName\": \"b\"}, 5]}"})",
         0, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        service.setRules(std::string("[") + c.rule + "]");
        // Preset to a text that no case expects, so a success must really clear the error to pass.
        std::string error = "unset";
        std::vector<APIServer> servers;
        EXPECT_EQ(client.getServerList(error, servers, "", false), c.result);
        EXPECT_EQ(error, c.error);
        ASSERT_EQ(servers.size(), c.entries);
        // Only two of the three list elements become entries, as the bare number 5 is no object.
        if (c.entries == 2) {
            // The count is kept in 16 bits, so 70000 becomes 70000 - 65536 = 4464.
            EXPECT_EQ(servers[0].maxPlayers, 4464);
            EXPECT_EQ(servers[0].serverPort, 7);
            ASSERT_EQ(servers[0].players.size(), 3u);
            EXPECT_EQ(servers[0].players[2].username, "z");
            EXPECT_TRUE(servers[1].players.empty());
            // -2 is the ping of an entry that has not been pinged yet.
            EXPECT_EQ(servers[1].ping, -2);
        }
    }
    EXPECT_EQ(service.requests().back().path, "/servers/gid/1/connectable/1/current/1/build/3850");
}

TEST_F(LegacyCase, AvatarsAreFetchedOnlyFromServiceAddresses)
{
    service.setRules(R"([
        {"path": "/v1/player/ann/avatar", "body": "{\"medium\": \"/img/ann.png\"}"},
        {"path": "/v1/player/far/avatar", "body": "{\"medium\": \"http://images.example.org/far.png\"}"},
        {"path": "/v1/player/empty/avatar", "body": "{\"medium\": \"/img/empty.png\"}"},
        {"path": "/img/ann.png", "body": "PNGDATA"},
        {"path": "/img/empty.png", "body": ""}
    ])");
    std::vector<u8> image;
    EXPECT_FALSE(client.getPlayerAvatarURL("ann", image));
    EXPECT_EQ(std::string(image.begin(), image.end()), "PNGDATA");
    // A plain-http address of another machine is not fetched.
    EXPECT_TRUE(client.getPlayerAvatarURL("far", image));
    EXPECT_TRUE(image.empty());
    // An image of zero bytes still counts as fetched, so the result is false and the vector is
    // empty.
    EXPECT_FALSE(client.getPlayerAvatarURL("empty", image));
    EXPECT_TRUE(image.empty());
    // No rule answers for this name, so the first of the two requests already fails.
    EXPECT_TRUE(client.getPlayerAvatarURL("nobody", image));
    EXPECT_TRUE(service.requestsTo("/far.png").empty());
}

// An avatar address naming the web site's host is fetched from the avatar
// host in its place (the first occurrence only); without the two settings
// it is fetched as it stands, or not at all when it is no service address.
TEST_F(LegacyCase, AvatarAddressesOfTheSiteHostAreFetchedFromTheAvatarHost)
{
    service.setRules(R"([
        {"path": "/v1/player/ann/avatar", "body": "{\"medium\": \"http://www.example.org/img/www.example.org.png\"}"},
        {"path": "/img/www.example.org.png", "body": "PNGDATA"}
    ])");
    std::vector<u8> image;
    EXPECT_TRUE(client.getPlayerAvatarURL("ann", image)) << "another machine's plain-http address";
    const std::string base = service.baseUrl();
    client.siteHost = "www.example.org";
    // Takes what follows the two slashes of the base address, so the host and port go in without
    // the scheme.
    client.avatarHost = base.substr(base.find("//") + 2);
    EXPECT_FALSE(client.getPlayerAvatarURL("ann", image));
    EXPECT_EQ(std::string(image.begin(), image.end()), "PNGDATA");
    // The host name inside the file name must survive the exchange. Had both occurrences been
    // replaced, the request would have gone to another path and found no rule.
    EXPECT_EQ(service.requestsTo("/img/www.example.org.png").size(), 1u);
}
