// The server browser's support: minimaps loaded from the loopback web
// service into the listed entries, drawn only with a video driver, the
// pinger's cap on open attempts and its pings of a real server.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <string>
#include <thread>
#include <vector>

#include "WebTestSupport.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/ScriptedWebService.h"
#include "web/APIClient.h"
#include "web/HTTPHandler.h"
#include "web/ServerBrowserSupport.h"

using namespace orvtest;
using namespace webtest;

namespace {

// Short limits, so a request that hangs fails the test within seconds.
HTTPLimits testLimits()
{
    HTTPLimits limits;
    limits.totalTimeoutSeconds = 5;
    limits.connectTimeoutSeconds = 5;
    return limits;
}

// A PNG signature and a few bytes after it, in hexadecimal.
const char* const kPngHex = "89504e470d0a1a0a0000000d49484452";

// Keeps what the factory was given, so a test can see under which name and from which bytes a
// texture was made.
struct FakeTexture : MinimapTexture
{
    std::string name;
    std::vector<u8> bytes;
};
// Each pair is the source rectangle and then the destination. Like the counter below it outlives a
// single test, so the fixture's constructor empties both.
std::vector<std::pair<MinimapRect, MinimapRect>> g_draws;
int g_texturesMade = 0;

// Stands in for the video driver's factory. The bytes are copied and not decoded, and the size is
// always 64 by 32, so the test data need not be a complete picture.
std::shared_ptr<MinimapTexture> makeFakeTexture(const std::string& name, const u8* bytes, size_t size)
{
    ++g_texturesMade;
    auto texture = std::make_shared<FakeTexture>();
    texture->name = name;
    texture->bytes.assign(bytes, bytes + size);
    texture->width = 64;
    texture->height = 32;
    return texture;
}
void recordDraw(const MinimapTexture&, const MinimapRect& source, const MinimapRect& destination)
{
    g_draws.emplace_back(source, destination);
}

APIServer listed(const std::string& address, u16 port)
{
    APIServer server;
    server.serverIPv4Address = address;
    server.serverPort = port;
    server.serverName = "Meadow";
    return server;
}

// Joins the scripted service, a client and the browser support. The support is declared after the
// client, so member order alone would destroy it first. The destructor therefore drops the client
// in its body, while the support still exists.
struct BrowserCase : ::testing::Test
{
    TempDir dir;
    ScriptedWebService service{dir.path()};
    HTTPHandler handler{"", 10, testLimits()};
    std::unique_ptr<APIClient> client;
    ServerBrowserSupport support;

    BrowserCase()
    {
        takeLines();
        handler.output = collectLine;
        support.output = collectLine;
        client = std::make_unique<APIClient>(handler, service.baseUrl(), "", 3850);
        client->output = collectLine;
        g_draws.clear();
        g_texturesMade = 0;
    }
    ~BrowserCase() override
    {
        // The drawing hooks are shared by the whole process. Left in place, they would give later
        // tests a video driver.
        minimapVideo() = MinimapVideo();
        client.reset();
    }
    // The rule is the inside of a JSON object without its braces, such as a status and a body, and
    // it follows the path of the given server.
    void setMinimapRule(const std::string& address, u16 port, const std::string& rule)
    {
        service.setRules("[{\"path\": \"/v1/game/qel/orv/server/" + address + "/" + std::to_string(port) +
                         "/minimap\", " + rule + "}]");
    }
};

} // namespace

TEST(MinimapRects, FrameAndScale)
{
    MinimapRect source, destination;
    // The frame's offset is cut to whole pixels, 10.7 to 10, and the source ends at 10 + 20 = 30.
    // Scale enlarges the destination only: 20 * 2 = 40 pixels, starting at the position (5, 6).
    minimapRects(Vec2f(5, 6), Vec2f(10.7f, 0), Vec2f(20, 20), 2.0f, source, destination);
    EXPECT_EQ(source.left, 10);
    EXPECT_EQ(source.right, 30);
    EXPECT_EQ(source.top, 0);
    EXPECT_EQ(source.bottom, 20);
    EXPECT_EQ(destination.left, 5);
    EXPECT_EQ(destination.top, 6);
    EXPECT_EQ(destination.right - destination.left, 40);
    EXPECT_EQ(destination.bottom - destination.top, 40);
}

TEST_F(BrowserCase, AMinimapIsLoadedIntoItsEntryAndDrawnOnlyWithADriver)
{
    {
        // The answer to a load is written into this list from another thread, so the test takes
        // the mutex whenever it touches the entries.
        std::lock_guard<std::mutex> lock(support.listMutex);
        support.servers = {listed("203.0.113.7", 50301), listed("203.0.113.8", 50301)};
    }
    setMinimapRule("203.0.113.7", 50301, std::string("\"bodyhex\": \"") + kPngHex + "\"");
    // A copy outside the list. The load finds its entry by address and port, so the bytes arrive
    // in the list's own entry.
    APIServer held = listed("203.0.113.7", 50301);
    EXPECT_EQ(held.getAddressKey(), u64(0x07 << 24 | 113 << 16 | 0 << 8 | 203) | (u64(50301) << 32));

    // Without data or texture: nothing drawn, no size.
    held.drawMinimap(Vec2f(0, 0), Vec2f(0, 0), Vec2f(8, 8), 1.0f);
    EXPECT_EQ(held.getMinimapDim(), Vec2f(0, 0));

    held.loadMinimap();
    // The lock has been released by now, and it must be: the answer needs the mutex before the
    // load can finish.
    ASSERT_TRUE(eventually([&] { return support.minimapLoadsRunning() == 0; }));
    {
        std::lock_guard<std::mutex> lock(support.listMutex);
        // The 32 hexadecimal digits of the reply are 16 bytes. The neighbour with the same port
        // but another address stays empty.
        EXPECT_EQ(support.servers[0].minimapSize, 16u);
        EXPECT_EQ(support.servers[0].minimapData.size(), 16u);
        EXPECT_TRUE(support.servers[1].minimapData.empty());
    }

    // A dedicated server has no video driver: no texture, nothing drawn.
    held.drawMinimap(Vec2f(0, 0), Vec2f(0, 0), Vec2f(8, 8), 1.0f);
    EXPECT_FALSE(held.minimapTexture);
    EXPECT_EQ(held.getMinimapDim(), Vec2f(0, 0));

    // From here on there is a driver, so the same call that did nothing before makes the texture
    // and draws it.
    minimapVideo().makeTexture = makeFakeTexture;
    minimapVideo().draw = recordDraw;
    held.drawMinimap(Vec2f(1, 2), Vec2f(10.7f, 0), Vec2f(20, 20), 2.0f);
    ASSERT_TRUE(held.minimapTexture);
    // The name is made of the port, two colons, the server's name and a fixed ending.
    EXPECT_EQ(static_cast<FakeTexture&>(*held.minimapTexture).name, "50301::MeadowMinimap.png");
    EXPECT_EQ(static_cast<FakeTexture&>(*held.minimapTexture).bytes.size(), 16u);
    EXPECT_EQ(held.getMinimapDim(), Vec2f(64, 32));
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].first.left, 10);
    // The right edge is 1 + 20 * 2 = 41, the position plus the scaled frame.
    EXPECT_EQ(g_draws[0].second.right, 41);
    // The texture is made once.
    held.drawMinimap(Vec2f(1, 2), Vec2f(0, 0), Vec2f(20, 20), 1.0f);
    EXPECT_EQ(g_texturesMade, 1);
    // Loaded and made: no second load.
    held.minimapData = {1};
    // The copy now has both data and a texture. The count is taken before the call, so one further
    // request would show whatever was asked earlier.
    const size_t asked = service.requests().size();
    held.loadMinimap();
    EXPECT_EQ(support.minimapLoadsRunning(), 0u);
    EXPECT_EQ(service.requests().size(), asked);
}

TEST_F(BrowserCase, OneLoadPerServerAtATime)
{
    {
        std::lock_guard<std::mutex> lock(support.listMutex);
        support.servers = {listed("203.0.113.7", 50301)};
    }
    // The reply comes slowly, so the first load is still running when the second call asks for the
    // same server and is turned away.
    setMinimapRule("203.0.113.7", 50301, std::string("\"drip\": 0.2, \"bodyhex\": \"") + kPngHex + "\"");
    EXPECT_TRUE(support.loadMinimap("203.0.113.7", 50301));
    EXPECT_FALSE(support.loadMinimap("203.0.113.7", 50301));
    EXPECT_EQ(support.minimapLoadsRunning(), 1u);
    ASSERT_TRUE(eventually([&] { return support.minimapLoadsRunning() == 0; }));
    // The refused call was not queued for later either: the service saw one request in all.
    EXPECT_EQ(service.requests().size(), 1u);
    std::lock_guard<std::mutex> lock(support.listMutex);
    EXPECT_EQ(support.servers[0].minimapSize, 16u);
}

TEST_F(BrowserCase, RepliesThatAreNoMinimapAreNotKept)
{
    struct Case
    {
        const char* name;
        std::string rule;
        // False leaves the list empty, so that a perfectly good picture arrives for a server that
        // is no longer there.
        bool listedWhenAnswered;
    };
    const Case cases[] = {
        {"not found", "\"status\": 404, \"body\": \"{}\"", true},
        {"empty", "\"body\": \"\"", true},
        {"JSON", "\"body\": \"{\\\"statusMessage\\\": \\\"no\\\"}\"", true},
        {"server gone from the list", std::string("\"bodyhex\": \"") + kPngHex + "\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Locked in a block of its own, since the answer needs the mutex and could not finish
            // while the test held it.
            std::lock_guard<std::mutex> lock(support.listMutex);
            support.servers.clear();
            if (c.listedWhenAnswered)
                support.servers.push_back(listed("203.0.113.9", 50400));
        }
        setMinimapRule("203.0.113.9", 50400, c.rule);
        // Drops the earlier lines, so the message found below belongs to this case.
        takeLines();
        ASSERT_TRUE(support.loadMinimap("203.0.113.9", 50400));
        ASSERT_TRUE(eventually([&] { return support.minimapLoadsRunning() == 0; }));
        // The same line is printed for all four cases, even where the server is listed and it was
        // the reply that was no use.
        EXPECT_TRUE(anyLineContains(takeLines(), "The server selected was not found in the current server list"));
        std::lock_guard<std::mutex> lock(support.listMutex);
        for (const APIServer& server : support.servers)
            EXPECT_TRUE(server.minimapData.empty());
    }
}

TEST(ServerBrowserSupport, WithoutAWebServiceNoLoadStarts)
{
    ServerBrowserSupport support;
    // The test needs a process without a client, and stops here if an earlier test has left one.
    ASSERT_EQ(getAPIClient(), nullptr);
    EXPECT_FALSE(support.loadMinimap("203.0.113.7", 50301));
    EXPECT_EQ(support.minimapLoadsRunning(), 0u);
    APIServer server = listed("203.0.113.7", 50301);
    server.loadMinimap();
    EXPECT_EQ(support.minimapLoadsRunning(), 0u);
}

TEST(ServerPingerCap, AttemptsBeyondTheCapWaitForAPlace)
{
    // A UDP port that nothing answers on.
    enet_initialize();
    ENetAddress address{};
    // The low half of the key is the address with its first number in the lowest byte, the form
    // ENet takes. The port stays 0, so the system picks a free one.
    address.host = u32(serverAddressKey("127.0.0.1", 0) & 0xFFFFFFFFu);
    ENetHost* silent = enet_host_create(&address, 1, 1, 0, 0);
    ASSERT_NE(silent, nullptr);
    // Static, because the clock function below captures nothing and could not read an ordinary
    // local variable.
    static u64 fakeClock = 0;
    std::mutex mutex;
    std::vector<APIServer> servers;
    ServerPinger pinger(servers, mutex);
    pinger.nowMs = [] { return fakeClock; };
    fakeClock = 1000;
    // Added from another thread, as a list reply's callback does.
    std::thread adder([&] {
        // Every attempt goes to the same address and port: repeats are not merged, so five more
        // than the cap leaves five waiting.
        for (size_t i = 0; i < ServerPinger::kMaxOpenAttempts + 5; ++i)
            pinger.add(address.host, silent->address.port);
    });
    adder.join();
    EXPECT_EQ(pinger.attempts(), ServerPinger::kMaxOpenAttempts);
    EXPECT_EQ(pinger.waitingAttempts(), 5u);
    // The attempts began at 1000 and may take 1000 ms. 2001 is the first millisecond past that.
    fakeClock = 2001;
    pinger.update(); // every open attempt times out
    pinger.update(); // ... is removed, and the waiting ones start
    EXPECT_EQ(pinger.waitingAttempts(), 0u);
    // The five that moved up began at 2001, so the same clock value does not time them out at
    // once.
    EXPECT_EQ(pinger.attempts(), 5u);
    pinger.clear();
    EXPECT_EQ(pinger.attempts(), 0u);
    enet_host_destroy(silent);
}

TEST(ServerPingerCap, QuickJoinRunsWhenNoAttemptIsLeft)
{
    std::mutex mutex;
    std::vector<APIServer> servers;
    ServerPinger pinger(servers, mutex);
    int due = 0, ran = 0;
    // Says no the first time and yes the second. With no attempt open, each update asks again, and
    // the quick join runs only after a yes.
    pinger.quickJoinDue = [&] {
        ++due;
        return due == 2;
    };
    pinger.runQuickJoin = [&] { ++ran; };
    pinger.update();
    EXPECT_EQ(ran, 0);
    pinger.update();
    EXPECT_EQ(ran, 1);
}

TEST(ServerPingerE2E, ARunningServerIsPingedAndAClosedPortTimesOut)
{
    TempDir dir;
    prepareServerDir(dir.path());
    const int port = freePort();
    OrvProcess orv(dir.path(), {"port", std::to_string(port)});
    // The server answers pings only once it is up, so the test waits for its map before it goes
    // on.
    ASSERT_TRUE(orv.waitForLine("Map loaded: ")) << orv.output() << orv.errorOutput();
    // Picked while the server already holds its own port, so the two cannot be the same.
    const int closedPort = freePort();

    std::mutex mutex;
    std::vector<APIServer> servers = {listed("127.0.0.1", u16(port)), listed("127.0.0.1", u16(closedPort))};
    ServerPinger pinger(servers, mutex);
    const u32 loopback = u32(serverAddressKey("127.0.0.1", 0) & 0xFFFFFFFFu);
    // A server slowed by a loaded machine may miss the second once: it is
    // asked again, a few times at most.
    for (int round = 0; round < 4; ++round) {
        pinger.add(loopback, u16(port));
        pinger.add(loopback, u16(closedPort));
        // The closed port is given up a second after its start: the loop is
        // bounded by the pinger, the guard only against a hang.
        ASSERT_TRUE(eventually(
            [&] {
                // Attempts advance only inside update(), so the waiting itself has to drive it.
                pinger.update();
                return pinger.attempts() == 0;
            },
            std::chrono::seconds(60)));
        // Held until the end of the round and then released, as the next round's updates write the
        // pings under the same mutex.
        std::lock_guard<std::mutex> lock(mutex);
        // 10000 marks a ping that timed out, so any other value ends the rounds.
        if (servers[0].ping != 10000)
            break;
    }
    std::lock_guard<std::mutex> lock(mutex);
    // -2 would mean that no result was ever written and 10000 that none came in time. What remains
    // is a measured ping.
    EXPECT_NE(servers[0].ping, -2);
    EXPECT_NE(servers[0].ping, 10000);
    EXPECT_EQ(servers[1].ping, 10000);
}
