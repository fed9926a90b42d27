#include <gtest/gtest.h>

#include <algorithm>

#include <png.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "WebTestSupport.h"
#include "app/ProcessRole.h"
#include "map/Map.h"
#include "net/session/Net.h"
#include "support/OrvProcess.h"
#include "support/ScriptedWebService.h"
#include "web/APIClient.h"
#include "web/APIRecords.h"
#include "web/BanFlagsStore.h"
#include "web/HTTPHandler.h"
#include "web/LegacyAPIClient.h"
#include "web/MinimapUploader.h"
#include "web/WebServices.h"

using namespace orvtest;
using namespace webtest;

namespace {

// Decodes a PNG with libpng's reader into ARGB pixels.
bool decodePng(const std::vector<u8>& png, u32& width, u32& height, std::vector<u32>& argb)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return false;
    image.format = PNG_FORMAT_BGRA; // bytes B, G, R, A: one little-endian ARGB word
    width = image.width;
    height = image.height;
    argb.assign(size_t(width) * height, 0);
    return png_image_finish_read(&image, nullptr, argb.data(), 0, nullptr) != 0;
}

struct ServicesCase : ::testing::Test
{
    TempDir dir;
    ScriptedWebService service{dir.path()};
    std::unique_ptr<CWebServices> web;
    ServicesCase()
    {
        takeLines();
        WebServiceSettings settings;
        settings.apiBase = service.baseUrl();
        settings.siteHost = "www.example.org";
        settings.avatarHost = "avatars.example.org";
        settings.limits.totalTimeoutSeconds = 5;
        web = std::make_unique<CWebServices>(settings);
        web->http->output = collectLine;
        web->api->output = collectLine;
    }
    // Runs main-thread updates until `done` holds (bounded guard).
    bool updateUntil(const std::function<bool()>& done)
    {
        return eventually([&] {
            web->update(1);
            return done();
        });
    }
};

} // namespace

TEST(BanFlags, SplitAndNormalisedKeys)
{
    std::set<std::string> flags;
    splitBanFlags(flags, "griefer|abuser");
    EXPECT_EQ(flags, (std::set<std::string>{"abuser", "griefer"}));
    splitBanFlags(flags, "a||b|");
    EXPECT_EQ(flags, (std::set<std::string>{"", "a", "b"}));
    splitBanFlags(flags, "");
    EXPECT_TRUE(flags.empty());

    BanFlagsStore store;
    EXPECT_EQ(store.check("Ann", "griefer", ""), BanFlagsVerdict::Pending);
    const u64 generation = store.markPending("ANN");
    EXPECT_EQ(store.check("ann", "griefer", ""), BanFlagsVerdict::Pending);
    ASSERT_TRUE(store.store("Ann", generation,
                            std::make_unique<PlayerBanFlags>(std::set<std::string>{"griefer"},
                                                             std::set<std::string>{"griefer", "old"})));
    // One key whatever the spelling: the ban holds for every case of the name.
    EXPECT_EQ(store.check("aNN", "griefer|abuser", ""), BanFlagsVerdict::Refuse);
    EXPECT_EQ(store.check("ann", "abuser", "old"), BanFlagsVerdict::Refuse);
    EXPECT_EQ(store.check("ann", "abuser", "new"), BanFlagsVerdict::Pass);
    EXPECT_EQ(store.size(), 1u);

    // An answer to a request made before the player was forgotten is dropped.
    const u64 before = store.markPending("bob");
    store.forget("BOB");
    EXPECT_FALSE(store.store("bob", before, std::make_unique<PlayerBanFlags>()));
    EXPECT_TRUE(store.unknown("bob"));
}

TEST_F(ServicesCase, BanFlagAnswersAreStoredOnTheMainThreadOnly)
{
    service.setRules(R"([
        {"path": "/v1/player/Flagged/banflags", "body": "{\"playerBanFlags\": {\"current\": [\"griefer\"], \"all\": []}}"},
        {"path": "/v1/player/missing/banflags", "status": 404, "body": "{}"}
    ])");
    std::atomic<int> stored{0};
    std::vector<std::string> shared;
    web->banFlagsStored = [&](const std::string& name, const PlayerBanFlags& flags) {
        // Handed on before the caller hears of it.
        EXPECT_EQ(stored.load(), static_cast<int>(shared.size()));
        shared.push_back(name + ":" + std::to_string(flags.current.size()));
    };
    web->requestBanFlags("Flagged", [&] { ++stored; });
    web->requestBanFlags("missing", [&] { ++stored; });
    // Until the main thread handles the answers, nothing is decided.
    ASSERT_TRUE(eventually([&] { return web->queuedWork() == 2; }));
    EXPECT_EQ(web->checkBanFlags("flagged", "griefer", ""), BanFlagsVerdict::Pending);
    EXPECT_EQ(stored.load(), 0);
    EXPECT_TRUE(shared.empty());
    web->update(1);
    EXPECT_EQ(stored.load(), 2);
    std::sort(shared.begin(), shared.end());
    EXPECT_EQ(shared, (std::vector<std::string>{"Flagged:1", "missing:0"}));
    EXPECT_EQ(web->checkBanFlags("FLAGGED", "griefer", ""), BanFlagsVerdict::Refuse);
    // A 404 stores no flags: the player passes.
    EXPECT_EQ(web->checkBanFlags("missing", "griefer", "griefer"), BanFlagsVerdict::Pass);
    // An unknown account starts a request and stays pending.
    EXPECT_EQ(web->checkBanFlags("newcomer", "griefer", ""), BanFlagsVerdict::Pending);
    ASSERT_TRUE(eventually([&] { return service.requestsTo("/v1/player/newcomer/banflags").size() == 1; }));
}

TEST_F(ServicesCase, APlayerWhoLeftIsNeverWrittenTo)
{
    service.setRules(R"([{"path": "/v1/player/gone/banflags", "body": "{\"current\": [\"x\"]}"}])");
    std::atomic<int> stored{0};
    web->requestBanFlags("gone", [&] { ++stored; });
    ASSERT_TRUE(eventually([&] { return web->queuedWork() == 1; }));
    web->forgetBanFlags("gone");
    web->update(1);
    EXPECT_EQ(stored.load(), 0);
    EXPECT_TRUE(web->banFlags.unknown("gone"));
}

// A download thread inside the legacy client, holding its lock as the
// avatar and server-list threads do, when the web services go: scheduled out
// until the teardown has begun, it then asks for an avatar. It must leave
// the client without reaching the transport (freed first, before), and the
// teardown waits for it.
// The settings' site and avatar hosts reach the legacy client.
TEST_F(ServicesCase, TheLegacyClientTakesTheSiteAndAvatarHosts)
{
    ASSERT_NE(web->legacy, nullptr);
    EXPECT_EQ(web->legacy->siteHost, "www.example.org");
    EXPECT_EQ(web->legacy->avatarHost, "avatars.example.org");
}

TEST_F(ServicesCase, ADownloadThreadInsideTheLegacyClientNeverReachesTheTransportAtTeardown)
{
    service.setRules(R"([{"path": "*", "hang": true}])");
    std::atomic<bool> inside{false};
    std::atomic<int> failed{-1};
    LegacyAPIClient* legacy = web->legacy.get();
    std::thread download([&] {
        std::lock_guard<std::mutex> lock(legacyAPIClientMutex());
        inside = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!legacy->closed() && getHTTPHandler() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::vector<u8> image;
        failed = legacy->getPlayerAvatarURL("ann", image) ? 1 : 0;
    });
    while (!inside)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    web.reset();
    download.join();
    EXPECT_EQ(failed.load(), 1);
    EXPECT_TRUE(service.requestsTo("/v1/player/ann/avatar").empty());
}

TEST_F(ServicesCase, JoinCheckChainsTokenInfoAndFlags)
{
    service.setRules(R"([
        {"path": "/v1/player/ann/token/t%2F1", "body": "{\"playerTokenStatus\": true, \"statusMessage\": \"Token found\"}"},
        {"path": "/v1/player/ann/info", "body": "{\"playerInfo\": {\"username\": \"Ann\", \"role\": 3}}"},
        {"path": "/v1/player/Ann/banflags", "body": "{\"current\": [\"griefer\"]}"},
        {"path": "/v1/player/bob/token/*", "body": "{\"playerTokenStatus\": false}"}
    ])");
    std::vector<JoinAccountResult> results;
    web->checkJoiningPlayer("ann", "t/1", [&](const JoinAccountResult& r) { results.push_back(r); });
    web->checkJoiningPlayer("bob", "x", [&](const JoinAccountResult& r) { results.push_back(r); });
    const auto left = web->checkJoiningPlayer("ann", "t/1", [&](const JoinAccountResult& r) { results.push_back(r); });
    web->cancel(left);
    ASSERT_TRUE(updateUntil([&] { return results.size() == 2 && web->pendingJoinChecks() == 0; }));
    const JoinAccountResult* ann = results[0].username == "Ann" ? &results[0] : &results[1];
    const JoinAccountResult* bob = ann == &results[0] ? &results[1] : &results[0];
    EXPECT_TRUE(ann->tokenValid);
    EXPECT_TRUE(ann->infoReceived);
    EXPECT_TRUE(ann->banFlagsReceived);
    EXPECT_EQ(ann->role, 3);
    EXPECT_EQ(web->checkBanFlags("Ann", "griefer", ""), BanFlagsVerdict::Refuse);
    EXPECT_FALSE(bob->tokenValid);
    EXPECT_FALSE(bob->infoReceived);
    // The ban flags were asked for by the service's name of the account.
    EXPECT_EQ(service.requestsTo("/v1/player/Ann/banflags").size(), 1u);
}

TEST(StatusSchedule, NoReportWhileAMapLoadsOrWithinTenSecondsOfALoadsStart)
{
    struct Case
    {
        bool loading;
        s64 loadStarted;
        s64 now;
        bool allowed;
    };
    const Case cases[] = {
        {false, 1000, 1000, false}, {false, 1000, 1010, false}, {false, 1000, 1011, true},
        {false, 1000, 990, false},  {false, 1000, 989, true},   {true, 1000, 5000, false},
        {false, 0, 1700000000, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statusReportAllowed(c.loading, c.loadStarted, c.now), c.allowed)
            << c.loading << " " << c.loadStarted << " " << c.now;
}

// The server's update reports its status only with an address to report
// it by, and not near a map load's start.
TEST_F(ServicesCase, TheStatusWaitsForTheAddressAndKeepsAwayFromMapLoads)
{
    service.setRules(R"([{"path": "*", "body": "{}"}])");
    CNet net;
    net.sv_port = 50999;
    net.sv_sendminimap = false;
    processRole().hostsServer = true;
    web->update(kFirstReportTick);
    web->update(kStatusPeriodTicks);
    EXPECT_EQ(web->statusReportsSent, 0u);
    EXPECT_EQ(web->statusReportsWithoutAddress, 2u);
    web->api->setServerAddress("198.51.100.4");
    web->update(2 * kStatusPeriodTicks);
    EXPECT_EQ(web->statusReportsSent, 1u);
    // A map load just started: the next report falls due but is not sent.
    net.mapLoadStartedAt = static_cast<s64>(std::time(nullptr));
    web->update(3 * kStatusPeriodTicks);
    net.mapLoadStartedAt = 0;
    net.mapLoading = true;
    web->update(4 * kStatusPeriodTicks);
    net.mapLoading = false;
    EXPECT_EQ(web->statusReportsSent, 1u);
    web->update(5 * kStatusPeriodTicks);
    EXPECT_EQ(web->statusReportsSent, 2u);
    processRole() = ProcessRole{};
    ASSERT_TRUE(eventually([&] { return service.requestsTo("/v1/game/qel/orv/server/").size() == 2; }));
    for (const WebRequest& request : service.requestsTo("/v1/game/qel/orv/server/"))
        EXPECT_EQ(request.path, "/v1/game/qel/orv/server/198.51.100.4/50999/status");
    int said = 0;
    for (const std::string& line : takeLines())
        said += line.find("the server's public address is not known yet") != std::string::npos;
    EXPECT_EQ(said, 1);
}

TEST_F(ServicesCase, TheStatusRecordTakesTheModsAndSpectatorsFromTheirSources)
{
    CNet net;
    net.sv_info = "Hello";
    net.spectatorsPlaced = 2;
    APIServerRecord plain;
    web->fillServerRecord(plain);
    EXPECT_EQ(plain.description, "Hello");
    EXPECT_FALSE(plain.usingMods);
    EXPECT_EQ(plain.spectatorPlayers, 2);

    web->loadedMods = {"Tanks", "Boats"};
    APIServerRecord modded;
    web->fillServerRecord(modded);
    EXPECT_EQ(modded.description, "Hello\n\nMODS USED: Tanks, Boats");
    EXPECT_TRUE(modded.usingMods);
    // Without a source of the mods' verification they count as not verified.
    EXPECT_FALSE(modded.modsVerified);
    web->modsVerified = [] { return true; };
    APIServerRecord verified;
    web->fillServerRecord(verified);
    EXPECT_TRUE(verified.modsVerified);
    // Mods by their folder paths are named as the session resolves them:
    // a registered mod by its developer and name, another by its folder.
    net.modIdentity = [](const std::string& folder, std::string& developer, std::string& nameURL) {
        if (folder != "tanks")
            return false;
        developer = "dev";
        nameURL = "tanks-url";
        return true;
    };
    web->loadedMods = {"./../Mods/tanks/", "./../Mods/boats/"};
    APIServerRecord resolved;
    web->fillServerRecord(resolved);
    EXPECT_EQ(resolved.description, "Hello\n\nMODS USED: dev:tanks-url (tanks), boats");
    // A server without mods has none to verify.
    web->loadedMods.clear();
    APIServerRecord none;
    web->fillServerRecord(none);
    EXPECT_FALSE(none.modsVerified);
}

TEST(Minimap, ColoursInSlicesAndEncodesTheMapsTileColours)
{
    CMap map;
    map.CreateTileMap(12, 10, 8, "");
    for (u32 x = 0; x < 12; ++x)
        for (u32 y = 6; y < 10; ++y)
            map.SetTile(x + y * 12, y > 8 ? 106 : 16);
    std::vector<std::vector<u8>> sent;
    MinimapUploader uploader;
    uploader.begin(&map);
    ASSERT_FALSE(uploader.isDone());
    const auto send = [&](const std::vector<u8>& png) { sent.push_back(png); };
    uploader.step(&map, send);
    EXPECT_EQ(uploader.nextTile, 50);
    uploader.step(&map, send);
    EXPECT_TRUE(sent.empty());
    uploader.step(&map, send);
    EXPECT_TRUE(uploader.isDone());
    ASSERT_EQ(sent.size(), 1u);
    uploader.step(&map, send);
    EXPECT_EQ(sent.size(), 1u);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    ASSERT_TRUE(decodePng(sent[0], width, height, pixels));
    EXPECT_EQ(width, 12u);
    EXPECT_EQ(height, 10u);
    bool differ = false;
    for (u32 i = 0; i < 120; ++i) {
        EXPECT_EQ(pixels[i], map.getMinimapColour(i).color) << i;
        differ = differ || pixels[i] != pixels[0];
    }
    EXPECT_TRUE(differ);
    // The length is the encoder's: the bytes end with the end chunk's CRC.
    const std::string tail(sent[0].end() - 12, sent[0].end() - 4);
    EXPECT_EQ(tail.substr(4), "IEND");
}

TEST(Minimap, NoMapOrAChangedMapSendsNothing)
{
    MinimapUploader uploader;
    uploader.begin(nullptr);
    EXPECT_TRUE(uploader.isDone());
    CMap first, second;
    first.CreateTileMap(10, 10, 8, "");
    second.CreateTileMap(10, 10, 8, "");
    int sent = 0;
    uploader.begin(&first);
    uploader.step(&first, [&](const std::vector<u8>&) { ++sent; });
    uploader.step(&second, [&](const std::vector<u8>&) { ++sent; });
    EXPECT_TRUE(uploader.isDone());
    EXPECT_EQ(sent, 0);
}
