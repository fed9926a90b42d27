// A client started with "join" whose game cannot begin or goes on no more
// ends on its own, in order, with a failure status: nobody answers at the
// address, the server is full, the name does not resolve, the web service
// refuses the join token, the server's own script makes it leave (and goes
// on in the same call, as confined as before), or the server sends
// snapshots it cannot read.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/BitStream.h"
#include "support/ClientEnd.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ScriptedWebService.h"
#include "support/SidedScript.h"
#include "support/StopInOrder.h"

namespace client_end_e2e_test {

using namespace orvtest;
namespace fs = std::filesystem;

namespace {

// A server at the protocol's level: it takes a connection and sends the
// client snapshots, a few good ones (empty) and then only ones whose header
// is cut short, one a tick, until the client leaves or the test ends.
class UnreadableSnapshotServer
{
public:
    static constexpr int kGoodSnapshots = 20;
    static constexpr int kMostSnapshots = 3000;

    explicit UnreadableSnapshotServer(int port)
    {
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = static_cast<enet_uint16>(port);
        host = enet_host_create(&address, 4, 0, 0, 0);
        if (host)
            worker = std::thread([this] { run(); });
    }
    ~UnreadableSnapshotServer()
    {
        stop = true;
        if (worker.joinable())
            worker.join();
        if (host)
            enet_host_destroy(host);
    }
    UnreadableSnapshotServer(const UnreadableSnapshotServer&) = delete;
    UnreadableSnapshotServer& operator=(const UnreadableSnapshotServer&) = delete;

    bool listening() const { return host != nullptr; }
    std::atomic<bool> connected{false};
    std::atomic<bool> left{false};
    std::atomic<int> sent{0};

private:
    void run()
    {
        ENetPeer* peer = nullptr;
        auto lastSend = std::chrono::steady_clock::now();
        while (!stop) {
            ENetEvent event;
            while (enet_host_service(host, &event, 5) > 0) {
                if (event.type == ENET_EVENT_TYPE_CONNECT) {
                    peer = event.peer;
                    connected = true;
                } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                    peer = nullptr;
                    left = true;
                } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    enet_packet_destroy(event.packet);
                }
            }
            const auto now = std::chrono::steady_clock::now();
            if (!peer || sent >= kMostSnapshots || now - lastSend < std::chrono::milliseconds(33))
                continue;
            lastSend = now;
            const int counter = ++sent;
            CBitStream snapshot;
            snapshot.write_u8(6);
            if (counter <= kGoodSnapshots) {
                snapshot.write_u32(static_cast<u32>(counter));
                snapshot.write_u32(0);
                snapshot.write_u32(0);
            } else {
                snapshot.write_u8(0xFF);
            }
            ENetPacket* packet =
                enet_packet_create(snapshot.getBytes(), snapshot.getBytesUsed(), ENET_PACKET_FLAG_RELIABLE);
            if (packet && enet_peer_send(peer, 0, packet) != 0)
                enet_packet_destroy(packet);
            enet_host_flush(host);
        }
    }

    ENetHost* host = nullptr;
    std::atomic<bool> stop{false};
    std::thread worker;
};

// The server's client-side script: in one call it leaves, then saves an
// image over the player's own map and a config beside the player's cache
// files, notes that it came through, and prints a thousand lines.
const std::string kLeaveAndGoOn = rulesHooksOnlyOnClient(R"(
int ticks = 0;
void onTick(CRules@ this)
{
    // A second once the server's players are known here: in game.
    if (getPlayerCount() == 0 || ++ticks != 30)
        return;
    getNet().DisconnectClient();
    CFileImage img(4, 4, true);
    bool named = img.setFilename("duel.png", IMAGE_FILENAME_BASE_MAPS);
    print("leave and go on: image named " + named + " saved " + img.Save());
    ConfigFile cfg;
    cfg.add_string("k", "v");
    print("leave and go on: config saved " + cfg.saveFile("../Cache/x"));
    ConfigFile done;
    done.add_string("done", "yes");
    done.saveFile("came-through");
    for (int i = 0; i < 1000; i++)
        print("leave and go on: line " + i);
}
)");

// The files below the folder and their bytes, but for the paths that start
// with one of `except`.
std::map<std::string, std::string> filesBelow(const std::string& dir, const std::vector<std::string>& except = {})
{
    std::map<std::string, std::string> files;
    if (!fs::exists(dir))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string path = entry.path().string();
        bool left = false;
        for (const std::string& prefix : except)
            left = left || path.compare(0, prefix.size(), prefix) == 0;
        if (!left && entry.is_regular_file())
            files[path] = readFile(path).value_or("<unreadable>");
    }
    return files;
}

// The paths added, changed or gone between two listings, for the failure text.
std::string changedPaths(const std::map<std::string, std::string>& before,
                         const std::map<std::string, std::string>& after)
{
    std::string text;
    for (const auto& [path, bytes] : after) {
        const auto was = before.find(path);
        if (was == before.end())
            text += "added " + path + "\n";
        else if (was->second != bytes)
            text += "changed " + path + "\n";
    }
    for (const auto& [path, bytes] : before)
        if (!after.count(path))
            text += "gone " + path + "\n";
    return text;
}

// What one case starts before the client and keeps until its end.
struct Scene
{
    TempDir clientDir;
    std::vector<std::unique_ptr<TempDir>> dirs;
    std::vector<std::unique_ptr<OrvProcess>> processes;
    std::unique_ptr<ScriptedWebService> service;
    std::unique_ptr<UnreadableSnapshotServer> fakeServer;
    int serverPort = 0;
    std::map<std::string, std::string> baseBefore, cacheBefore;

    TempDir& newDir()
    {
        dirs.push_back(std::make_unique<TempDir>());
        return *dirs.back();
    }
    // A server of ours in a folder of its own; `prepare` adds to the folder.
    OrvProcess& startServer(const std::string& settings, const std::function<void(const TempDir&)>& prepare = {})
    {
        TempDir& dir = newDir();
        prepareServerDir(dir.path());
        writeFile(dir.file("autoconfig.cfg"), settings);
        if (prepare)
            prepare(dir);
        serverPort = freePort();
        processes.push_back(
            std::make_unique<OrvProcess>(dir.path(), std::vector<std::string>{"port", std::to_string(serverPort)}));
        return *processes.back();
    }
    std::string serverAddress() const { return "127.0.0.1:" + std::to_string(serverPort); }
};

struct EndCase
{
    const char* name;
    // Makes what the client joins; the address it joins, empty when the
    // scene could not be made (the case then fails).
    std::function<std::string(Scene&)> prepare;
    // Lines the client prints on the way.
    std::vector<std::string> lines;
    // More to check once the client ended.
    std::function<void(Scene&, OrvProcess&)> check;
};

std::string nobody(Scene&) { return "127.0.0.1:" + std::to_string(freePort()); }

// The web service that answers the account questions of a join: players
// (by their login) get a token, the server finds it theirs.
std::string accountRules(const std::vector<std::string>& logins)
{
    std::string rules = "[";
    for (const std::string& login : logins) {
        const std::string player = "/v1/player/" + login;
        rules += R"({"path": ")" + player + R"(/token/new", "body": "{\"playerToken\": \"good\"}"},)";
        rules += R"({"path": ")" + player +
                 R"(/token/good", "body": "{\"playerTokenStatus\": true, \"statusMessage\": \"Token found\"}"},)";
        rules += R"({"path": ")" + player + R"(/info", "body": "{\"playerInfo\": {\"username\": \")" + login +
                 R"(\"}}"},)";
    }
    rules.back() = ']';
    return rules;
}

// A folder whose process asks the scene's web service about accounts, also
// for local addresses; a client's asks for its token as `login`.
void askServiceAs(Scene& scene, const TempDir& dir, const std::string& login)
{
    fs::create_directories(dir.file("App"));
    writeFile(dir.file("App/services.cfg"), "local_join_shortcut = 0\napi_base = " + scene.service->baseUrl() + "\n");
    if (!login.empty())
        writeFile(dir.file("autoconfig.cfg"), "auth_login = " + login + "\n");
}

std::string fullServer(Scene& scene)
{
    // Slots are counted for players whose accounts are checked: the server
    // checks every join, local or not, with the service.
    scene.service = std::make_unique<ScriptedWebService>(scene.newDir().path());
    scene.service->setRules(accountRules({"first", "second"}));
    OrvProcess& server = scene.startServer(
        "sv_maxplayers = 1\nsv_spectatorslots = 0\nsv_reservedslots = 0\nsv_enable_joinful = 0\n",
        [&](const TempDir& dir) { askServiceAs(scene, dir, ""); });
    if (!server.waitForLine("Map loaded: "))
        return {};
    // The one slot is taken.
    TempDir& first = scene.newDir();
    prepareServerDir(first.path());
    askServiceAs(scene, first, "first");
    scene.processes.push_back(
        std::make_unique<OrvProcess>(first.path(), withOwnPort({"join", scene.serverAddress()})));
    if (!scene.processes.back()->waitForLine("Client: joined the server's game"))
        return {};
    askServiceAs(scene, scene.clientDir, "second");
    return scene.serverAddress();
}

std::string unresolvedName(Scene&) { return "nosuchhost.invalid:" + std::to_string(freePort()); }

std::string refusedToken(Scene& scene)
{
    scene.service = std::make_unique<ScriptedWebService>(scene.newDir().path());
    scene.service->setRules(R"([{"path": "/v1/player/Locked/token/new", "status": 401,
        "body": "{\"statusCode\": 401, \"statusMessage\": \"wrong password\"}"}])");
    askServiceAs(scene, scene.clientDir, "Locked");
    // Nobody is asked to connect: no server is needed.
    return "127.0.0.1:" + std::to_string(freePort());
}

std::string serverScriptLeaves(Scene& scene)
{
    bool added = false;
    OrvProcess& server = scene.startServer("sv_compression = 1\n", [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "LeaveAndGoOn.as", kLeaveAndGoOn);
    });
    if (!added || !server.waitForLine("Map loaded: "))
        return {};
    // The files a client keeps of its own (digests, its player record, the
    // precache list) are made by a first run, which joins nobody.
    {
        OrvProcess firstRun(scene.clientDir.path(), withOwnPort({"join", nobody(scene)}));
        if (!firstRun.waitForExit())
            return {};
    }
    scene.baseBefore = filesBelow(scene.clientDir.file("Base"));
    scene.cacheBefore = filesBelow(scene.clientDir.file("Cache"));
    return scene.serverAddress();
}

// Its call went on under the rules of a server's script: its writes went to
// its server's folder only, and its thousand lines were held to the bound.
void keptToItsRules(Scene& scene, OrvProcess& client)
{
    const auto lines = client.outputLines();
    EXPECT_EQ(countLines(lines, "leave and go on: image named true saved true"), 1) << client.output();
    EXPECT_EQ(countLines(lines, "leave and go on: config saved false"), 1) << client.output();
    const std::string ownFolder = scene.clientDir.file("Cache/Servers/127.0.0.1-" + std::to_string(scene.serverPort));
    EXPECT_TRUE(fileExists(ownFolder + "/came-through.cfg")) << client.output();
    EXPECT_TRUE(fileExists(ownFolder + "/duel.png")) << client.output();
    EXPECT_EQ(changedPaths(scene.baseBefore, filesBelow(scene.clientDir.file("Base"))), "");
    // The digests the process keeps of its own data files between starts
    // change with the files' age (a file read too soon after its last change
    // is not kept), whatever any script does.
    const std::string digests = scene.clientDir.file("Cache/filedigests.bin");
    std::map<std::string, std::string> cacheBefore = scene.cacheBefore;
    cacheBefore.erase(digests);
    EXPECT_EQ(changedPaths(cacheBefore, filesBelow(scene.clientDir.file("Cache"), {ownFolder, digests})), "");
    const long printed = countLines(lines, "leave and go on: line ");
    EXPECT_GT(printed, 0) << client.output();
    EXPECT_LE(printed, 200) << client.output();
    EXPECT_TRUE(scene.processes.front()->waitForLine("reason: Left Game")) << scene.processes.front()->output();
}

std::string unreadableSnapshots(Scene& scene)
{
    scene.serverPort = freePort();
    scene.fakeServer = std::make_unique<UnreadableSnapshotServer>(scene.serverPort);
    return scene.fakeServer->listening() ? scene.serverAddress() : std::string();
}

void gaveUpOnce(Scene& scene, OrvProcess& client)
{
    EXPECT_EQ(countLines(client.outputLines(), "Disconnecting peer : too much failed deltas"), 1) << client.output();
    EXPECT_GT(countLines(client.outputLines(), "Bad snapshot"), 0) << client.output();
    // It left, and its server was told: no more snapshots are read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!scene.fakeServer->left && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(scene.fakeServer->left);
    EXPECT_LT(scene.fakeServer->sent.load(), UnreadableSnapshotServer::kMostSnapshots);
}

void noTokenNoConnect(Scene& scene, OrvProcess& client)
{
    EXPECT_EQ(countLines(client.outputLines(), "Connecting to"), 0) << client.output();
    EXPECT_EQ(scene.service->requestsTo("/v1/player/Locked/token/new").size(), 1u);
}

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ClientEnd : public ::testing::TestWithParam<EndCase>
{
};

TEST_P(ClientEnd, TheJoinClientEndsOnItsOwnInOrderWithAFailureStatus)
{
    const EndCase& c = GetParam();
    Scene scene;
    prepareServerDir(scene.clientDir.path());
    const std::string address = c.prepare(scene);
    ASSERT_FALSE(address.empty()) << (scene.processes.empty() ? std::string() : scene.processes.front()->output());
    OrvProcess client(scene.clientDir.path(), withOwnPort({"join", address}));
    expectClientEndsOnItsOwn(client);
    const auto lines = client.outputLines();
    for (const std::string& line : c.lines)
        EXPECT_NE(countLines(lines, line), 0) << line << "\n" << client.output();
    EXPECT_EQ(countLines(lines, "Client: the game is over; the client stops"), 1) << client.output();
    EXPECT_EQ(client.errorOutput().find("AddressSanitizer"), std::string::npos) << client.errorOutput();
    EXPECT_EQ(client.errorOutput().find("runtime error"), std::string::npos) << client.errorOutput();
    if (c.check)
        c.check(scene, client);
    // Our servers (and the first client of a full one) end in order.
    for (auto it = scene.processes.rbegin(); it != scene.processes.rend(); ++it)
        stopInOrder(**it);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ClientEnd,
    ::testing::Values(EndCase{"Nobody", nobody, {"Connection to server failed."}, {}},
                      EndCase{"FullServer", fullServer, {"This server is full."}, {}},
                      EndCase{"UnresolvedName", unresolvedName, {"Connection creation failed for nosuchhost.invalid"}, {}},
                      EndCase{"RefusedToken", refusedToken, {"HTTPCode: 401", "Error requesting auth token."},
                              noTokenNoConnect},
                      EndCase{"ServerScriptLeaves", serverScriptLeaves, {"Client: joined the server's game"},
                              keptToItsRules},
                      EndCase{"UnreadableSnapshots", unreadableSnapshots, {"Bad snapshot"}, gaveUpOnce}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace client_end_e2e_test
