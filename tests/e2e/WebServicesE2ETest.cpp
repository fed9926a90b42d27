// The server's web services through the real server, against a scripted
// loopback web service: without an API address nothing is requested; with
// one the server reports its status at tick 10 and on its period with every
// key of the status, and uploads a minimap PNG of its map; a service that
// never answers or answers with hostile replies never stops the ticks.
#include <gtest/gtest.h>

#include <png.h>

#include <json/json.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/ScriptedWebService.h"

using namespace orvtest;

namespace {

// Rules that print the tick count now and then.
const char* const kTicks = R"as(
void onTick(CRules@ this)
{
	const int t = getGameTime();
	if (t % 30 == 0)
		print("web test: tick " + t);
}
)as";

struct WebSetup
{
    TempDir dir;
    TempDir serviceDir;
    ScriptedWebService service{serviceDir.path()};
    explicit WebSetup(bool withApiBase = true, const std::string& autoconfig = "")
    {
        prepareServerDir(dir.path());
        std::filesystem::create_directories(dir.file("App"));
        writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\n" + autoconfig);
        std::string settings = "whoami_url = " + service.baseUrl() + "/whoami\n";
        if (withApiBase)
            settings += "api_base = " + service.baseUrl() + "\n";
        writeFile(dir.file("App/services.cfg"), settings);
        EXPECT_TRUE(addBaseRulesScript(dir.path(), "WebTicks.as", kTicks));
    }
};

Json::Value parseJson(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    return value;
}

bool decodePng(const std::string& bytes, u_int32_t& width, u_int32_t& height, std::vector<u_int32_t>& argb)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return false;
    image.format = PNG_FORMAT_BGRA;
    width = image.width;
    height = image.height;
    argb.assign(size_t(width) * height, 0);
    return png_image_finish_read(&image, nullptr, argb.data(), 0, nullptr) != 0;
}

// Runs until the rules print the tick line, then ends with Ctrl+C.
std::string runUntil(const WebSetup& setup, const std::string& line, const std::vector<std::string>& words,
                     std::function<bool()> alsoWaitFor = nullptr)
{
    OrvProcess orv(setup.dir.path(), words);
    const bool seen = orv.waitForLine(line);
    bool also = true;
    if (alsoWaitFor) {
        also = false;
        for (int i = 0; i < 1200 && !also; ++i) {
            also = alsoWaitFor();
            if (!also)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    orv.interrupt();
    const auto status = orv.waitForExit();
    EXPECT_TRUE(seen) << orv.output() << orv.errorOutput();
    EXPECT_TRUE(also) << orv.output();
    EXPECT_TRUE(status && status->exitedWith(0)) << orv.output() << orv.errorOutput();
    return orv.output();
}

// Rules that load another map once, early on.
const char* const kEarlyMapLoad = R"as(
bool reloaded = false;
void onTick(CRules@ this)
{
	if (!reloaded && getGameTime() == 150)
	{
		reloaded = true;
		print("web test: loading a map");
		LoadNextMap();
	}
}
)as";

// Waits `seconds` of the test's clock and answers false as soon as the
// service has more status requests than `before`.
bool noStatusFor(const WebSetup& setup, const std::string& serverPath, size_t before, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (setup.service.requestsTo(serverPath + "/status").size() > before)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return setup.service.requestsTo(serverPath + "/status").size() == before;
}

// Whether the running process has a shared library mapped whose path holds `name`.
bool mapsLibrary(pid_t pid, const std::string& name)
{
    const std::optional<std::string> maps = readFile("/proc/" + std::to_string(pid) + "/maps");
    return maps && maps->find(name) != std::string::npos;
}

} // namespace

TEST(WebServicesE2E, WithoutAnApiAddressNothingIsRequested)
{
    WebSetup setup(/*withApiBase*/ false);
    setup.service.setRules(R"([{"path": "*", "body": "{}"}])");
    runUntil(setup, "web test: tick 60", withOwnPort());
    EXPECT_TRUE(setup.service.requests().empty());
}

// libcurl is loaded when the server sets up a transfer: a server without a
// web or update address never maps it; one with a web address does, and its
// requests go out (the tests below).
TEST(WebServicesE2E, LibcurlIsMappedOnlyWithAWebAddress)
{
    for (const bool withAddress : {false, true}) {
        SCOPED_TRACE(withAddress ? "with a web address" : "without any address");
        TempDir dir;
        TempDir serviceDir;
        ScriptedWebService service{serviceDir.path()};
        service.setRules(R"([{"path": "*", "body": "{}"}])");
        prepareServerDir(dir.path());
        writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\n");
        if (withAddress) {
            std::filesystem::create_directories(dir.file("App"));
            writeFile(dir.file("App/services.cfg"), "api_base = " + service.baseUrl() + "\n");
        }
        ASSERT_TRUE(addBaseRulesScript(dir.path(), "WebTicks.as", kTicks));
        OrvProcess orv(dir.path(), withOwnPort());
        const bool ticked = orv.waitForLine("web test: tick 60");
        const bool mapped = mapsLibrary(orv.pid(), "libcurl");
        orv.interrupt();
        const auto status = orv.waitForExit();
        ASSERT_TRUE(ticked) << orv.output() << orv.errorOutput();
        EXPECT_EQ(mapped, withAddress);
        EXPECT_TRUE(status && status->exitedWith(0)) << orv.output() << orv.errorOutput();
        EXPECT_EQ(orv.output().find("libcurl could not be loaded"), std::string::npos) << orv.output();
        if (!withAddress) {
            EXPECT_TRUE(service.requests().empty());
        }
    }
}

// No status goes out within ten seconds of a map load's start (the one at
// start-up and a later one); then the reports follow on their period with
// every key of the status, and a minimap of the map is uploaded.
TEST(WebServicesE2E, StatusOnItsPeriodAwayFromMapLoadsAndAMinimapOfTheMap)
{
    // 150 bytes of two-byte letters: the description is cut at 144 bytes.
    std::string info;
    for (int i = 0; i < 75; ++i)
        info += "\xC3\xA9";
    WebSetup setup(true, "sv_name = Web test server\nsv_info = " + info + "\n");
    ASSERT_TRUE(addBaseRulesScript(setup.dir.path(), "EarlyMapLoad.as", kEarlyMapLoad));
    setup.service.setRules(R"([
        {"path": "/whoami", "body": "{\"IPv4Address\": \"127.0.0.1\"}"},
        {"path": "*", "body": "{}"}
    ])");
    const int port = freePort();
    const std::string serverPath = "/v1/game/qel/orv/server/127.0.0.1/" + std::to_string(port);
    OrvProcess orv(setup.dir.path(), {"port", std::to_string(port)});
    // Each load started before its line was seen; the server waits more
    // than ten seconds from the start, the test eight from the line.
    ASSERT_TRUE(orv.waitForLine("Map loaded: ")) << orv.output() << orv.errorOutput();
    EXPECT_TRUE(noStatusFor(setup, serverPath, 0, 4)) << "a status report right after the start-up's map load";
    ASSERT_TRUE(orv.waitForLine("web test: loading a map")) << orv.output();
    EXPECT_TRUE(noStatusFor(setup, serverPath, 0, 8)) << "a status report within ten seconds of a map load";
    const bool reported = [&] {
        for (int i = 0; i < 1200; ++i) {
            if (setup.service.requestsTo(serverPath + "/status").size() >= 2 &&
                !setup.service.requestsTo(serverPath + "/minimap").empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }();
    orv.interrupt();
    const auto exited = orv.waitForExit();
    EXPECT_TRUE(reported) << orv.output();
    EXPECT_TRUE(exited && exited->exitedWith(0)) << orv.output() << orv.errorOutput();
    EXPECT_EQ(orv.output().find("public address is not known"), std::string::npos) << orv.output();

    const auto reports = setup.service.requestsTo(serverPath + "/status");
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[0].method, "PUT");
    EXPECT_EQ(reports[0].contentType, "application/json");
    const Json::Value status = parseJson(reports[0].body)["serverStatus"];
    const char* const keys[] = {"DNCycle", "DNState", "IPv4Address", "IPv6Address", "build", "currentPlayers",
                                "description", "gameMode", "gameState", "mapH", "mapName", "mapW", "maxPlayers",
                                "maxSpectatorPlayers", "modsVerified", "name", "password", "playerList", "port",
                                "preferAF", "reservedPlayers", "spectatorPlayers", "usingMods"};
    EXPECT_EQ(status.size(), std::size(keys)) << reports[0].body;
    for (const char* key : keys)
        EXPECT_TRUE(status.isMember(key)) << key;
    EXPECT_EQ(status["name"].asString(), "Web test server");
    EXPECT_EQ(status["description"].asString(), info.substr(0, 144));
    EXPECT_EQ(status["port"].asInt(), port);
    EXPECT_EQ(status["IPv4Address"].asString(), "127.0.0.1");
    EXPECT_EQ(status["build"].asInt(), 3850);
    EXPECT_GT(status["mapW"].asInt(), 0);
    // The rules' day cycle runs (its speed is not 0); no mods, no spectators.
    EXPECT_TRUE(status["DNCycle"].asBool()) << reports[0].body;
    EXPECT_FALSE(status["usingMods"].asBool());
    EXPECT_FALSE(status["modsVerified"].asBool());
    EXPECT_EQ(status["spectatorPlayers"].asInt(), 0);

    const auto uploads = setup.service.requestsTo(serverPath + "/minimap");
    ASSERT_EQ(uploads.size(), 1u);
    u_int32_t width = 0, height = 0;
    std::vector<u_int32_t> pixels;
    ASSERT_TRUE(decodePng(uploads[0].body, width, height, pixels));
    EXPECT_EQ(int(width), status["mapW"].asInt());
    EXPECT_EQ(int(height), status["mapH"].asInt());
    // Sky above, ground below: the picture is the map's, not one colour.
    EXPECT_NE(pixels.front(), pixels.back());
}

// A service that never answers, or answers with hostile replies: the server
// ticks on (the rules keep counting) and ends cleanly when asked.
TEST(WebServicesE2E, ADeadOrHostileServiceNeverStopsTheTicks)
{
    struct Case
    {
        const char* name;
        const char* rules;
        const char* untilTick;
    };
    const Case cases[] = {
        // Two status reports fall due while the first still waits.
        {"never answers", R"([{"path": "*", "hang": true}])", "web test: tick 330"},
        {"11 MB bodies", R"([{"path": "*", "body": "0123456789abcdef", "repeat": 720000}])", "web test: tick 90"},
        {"100,000 deep", R"([{"path": "*", "deep": 100000}])", "web test: tick 90"},
        {"redirect to http", R"([{"path": "*", "status": 302, "location": "http://127.0.0.1:9/x"}])",
         "web test: tick 90"},
        {"403 on everything", R"([{"path": "*", "status": 403, "body": "{\"statusCode\": 403}"}])",
         "web test: tick 90"},
        {"one byte a second", R"([{"path": "*", "body": "{\"IPv4Address\": \"1.2.3.4\"}", "drip": 1}])",
         "web test: tick 90"},
    };
    // The cases run side by side, each its own server and service: most of
    // their time is the servers' ticks going by.
    struct Run
    {
        std::unique_ptr<WebSetup> setup;
        std::unique_ptr<OrvProcess> orv;
    };
    std::vector<Run> runs;
    for (const Case& c : cases) {
        Run run;
        run.setup = std::make_unique<WebSetup>();
        run.setup->service.setRules(c.rules);
        run.orv = std::make_unique<OrvProcess>(run.setup->dir.path(), withOwnPort());
        runs.push_back(std::move(run));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        OrvProcess& orv = *runs[i].orv;
        const bool seen = orv.waitForLine(cases[i].untilTick);
        orv.interrupt();
        const auto status = orv.waitForExit();
        EXPECT_TRUE(seen) << orv.output() << orv.errorOutput();
        EXPECT_TRUE(status && status->exitedWith(0)) << orv.output() << orv.errorOutput();
        EXPECT_FALSE(runs[i].setup->service.requests().empty());
    }
}
