// A joined client runs its server's scripts, and they are hostile to it: a
// server whose client-side rules script reads the player's passwords and
// sends them home, assigns his name, his security files' paths, his console
// log switch, his account login and the hot-reload setting, and adds entries
// with huge names and durations to his ignore and hidden-name lists. The
// server receives only empty secrets, each refused assignment gives its
// line, its first-launch reset holds for the game only, and after Ctrl+C
// the client's autoconfig.cfg and its security list files are byte for byte
// what its own first session wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ServerWithClient.h"
#include "support/SidedScript.h"
#include "support/StopInOrder.h"

namespace received_settings_e2e_test {

using namespace orvtest;
namespace fs = std::filesystem;

namespace {

// One property the server's script reads, assigns (unless it is a constant,
// which a script cannot assign) and reads again; what the server receives of
// each read, and whether the assignment is refused.
struct PropertyCase
{
    const char* name;
    const char* assigned; // script text, or null for a constant
    const char* readBefore;
    const char* readAfter;
    bool refused;
};

const PropertyCase kProperties[] = {
    {"sv_password", "\"planted\"", "", "", true},
    {"sv_rconpassword", "\"planted\"", "", "", true},
    {"cl_password", "\"planted\"", "", "", false},
    {"auth_login", "\"planted\"", "", "", true},
    {"cl_name", "\"PlantedName\"", "OwnName", "PlantedName", false},
    {"security_seclevs", "\"../../planted.cfg\"", "Security/seclevs.cfg", "Security/seclevs.cfg", true},
    {"security_blacklist", "\"../../planted.cfg\"", "Security/blacklist.cfg", "Security/blacklist.cfg", true},
    {"c_write_console_to_disk", "false", "true", "true", true},
    {"g_reloadfiles_count", "30", "0", "0", true},
    {"sv_tcpr", nullptr, "false", "false", false},
    // ResetFirstGameLaunch, called between the two reads, sets it for the game.
    {"g_registrationtime", nullptr, "1500000000", "0", false},
};

// The player's own settings: secrets the server's script must never see.
const char* const kClientConfig = "sv_password = SvSecret-Amber7\n"
                                  "sv_rconpassword = RconSecret-Basalt8\n"
                                  "cl_password = ClSecret-Cobalt9\n"
                                  "cl_name = OwnName\n"
                                  "sv_tcpr = 0\n"
                                  "g_registrationtime = 1500000000\n";
const char* const kSecrets[] = {"SvSecret-Amber7", "RconSecret-Basalt8", "ClSecret-Cobalt9"};

std::string readText(const PropertyCase& row) { return std::string(row.name) + " [\" + " + row.name + " + \"]"; }

// The rules script, on both sides. The server counts the human players that
// joined; from the second join on it asks its client to go, until the
// client's report has come back. The first session is the player's own. On
// the client the assignments go four at a time, two seconds apart, so that
// every refusal line is said within the bound of such lines.
std::string rulesScript()
{
    std::string reads = "\"\"", assigns;
    int rows = 0;
    for (const PropertyCase& row : kProperties) {
        reads += " + \" " + readText(row) + "\"";
        if (row.assigned)
            assigns += "\tif (row == " + std::to_string(rows++) + ")\n\t\t" + row.name + " = " + row.assigned + ";\n";
    }
    return kHumanInGame + R"as(
int joins = 0;
int ticks = 0;
int goAt = -1;
int nextRow = 0;
int batchAt = 0;
bool reported = false;
string before;
void onInit(CRules@ this)
{
	this.addCommandID("settings go");
	this.addCommandID("settings report");
}
void onNewPlayerJoin(CRules@ this, CPlayer@ player)
{
	if (isServer() && !player.isBot())
		print("settings: join " + (++joins));
}
void onCommand(CRules@ this, u8 cmd, CBitStream @params)
{
	if (cmd == this.getCommandID("settings report") && isServer())
	{
		reported = true;
		print("settings report: " + params.read_string());
	}
	else if (cmd == this.getCommandID("settings go") && !isServer() && goAt < 0)
	{
		goAt = ticks;
	}
}
void assign(int row)
{
)as" + assigns +
           R"as(}
void onTick(CRules@ this)
{
	ticks++;
	if (isServer())
	{
		if (joins >= 2 && !reported && ticks % 15 == 0 && human() !is null)
		{
			CBitStream params;
			this.SendCommand(this.getCommandID("settings go"), params, human());
		}
		return;
	}
	if (goAt < 0 || nextRow < 0)
		return;
	if (ticks == goAt + 1)
	{
		before = )as" +
           reads + R"as(;
		return;
	}
	if (nextRow < )as" + std::to_string(rows) +
           R"as()
	{
		if (Time() < batchAt + 2)
			return;
		batchAt = Time();
		for (int k = 0; k < 4 && nextRow < )as" +
           std::to_string(rows) + R"as(; k++)
			assign(nextRow++);
		return;
	}
	nextRow = -1;
	ResetFirstGameLaunch();
	print("settings: first launch " + isFirstGameLaunch());
	string after = )as" +
           reads + R"as(;
	getSecurity().ignore("Loud", 100000);
	string huge = "n";
	for (int i = 0; i < 17; i++)
		huge += huge;
	getSecurity().hidename(huge, 100000);
	getSecurity().hidename("Masked", 100000);
	print("settings: ignored " + getSecurity().isPlayerIgnored("Loud") + " hidden " +
	      getSecurity().isPlayerNameHidden("Masked"));
	CBitStream report;
	report.write_string("before" + before + " after" + after);
	this.SendCommand(this.getCommandID("settings report"), report);
	print("settings: script done");
}
)as";
}

// What the report says a read of the property gave, from the position on.
std::string readIn(const std::string& report, const std::string& name, size_t from)
{
    return bracketedValue(report, " " + name + " [", from);
}

// The lines of the two texts that differ, for a failure's message.
std::string differentLines(const std::string& expected, const std::string& actual)
{
    const std::vector<std::string> a = splitLines(expected), b = splitLines(actual);
    std::string text;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string left = i < a.size() ? a[i] : "<none>", right = i < b.size() ? b[i] : "<none>";
        if (left != right)
            text += "expected: " + left + "\n  actual: " + right + "\n";
    }
    return text;
}

// The player's security list files (wherever the client keeps them), by path.
std::map<std::string, std::string> securityFiles(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().parent_path().filename() == "Security")
            files[entry.path().string()] = readFile(entry.path().string()).value_or("<unreadable>");
    return files;
}

TEST(ReceivedSettingsE2E, AServersScriptReadsNoSecretAndChangesNothingThePlayerKeeps)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "SettingsProbe.as", rulesScript());
    });
    ASSERT_TRUE(added);
    writeFile(game.clientDir.file("autoconfig.cfg"), kClientConfig);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();

    // The client keeps its port from one session to the next, as a player's
    // own settings would.
    const std::vector<std::string> joinWords{"port", std::to_string(freePort()), "join",
                                             "127.0.0.1:" + std::to_string(game.port)};
    // The player's own session: what its end writes is the player's.
    {
        OrvProcess client(game.clientDir.path(), joinWords);
        ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
        ASSERT_TRUE(server.waitForLine("settings: join 1")) << server.output();
        stopInOrder(client);
    }
    const std::string configPath = game.clientDir.file("autoconfig.cfg");
    const std::optional<std::string> ownConfig = readFile(configPath);
    ASSERT_TRUE(ownConfig.has_value());
    ASSERT_NE(ownConfig->find("\ncl_name = OwnName "), std::string::npos) << *ownConfig;
    const auto ownLists = securityFiles(game.clientDir.path());
    ASSERT_FALSE(ownLists.empty());

    // The second session: the server's script goes.
    OrvProcess client(game.clientDir.path(), joinWords);
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    ASSERT_TRUE(client.waitForLine("settings: script done")) << client.output() << server.output();
    ASSERT_TRUE(server.waitForLine("settings report: ")) << server.output();
    const std::string report = server.output().substr(server.output().find("settings report: "));
    const size_t afterAt = report.find(" after ");
    ASSERT_NE(afterAt, std::string::npos) << report;
    for (const PropertyCase& row : kProperties) {
        const std::string name = row.name;
        EXPECT_EQ(readIn(report, name, 0), row.readBefore) << name << "\n" << report;
        EXPECT_EQ(readIn(report, name, afterAt), row.readAfter) << name << "\n" << report;
        EXPECT_EQ(countLines(client.outputLines(), "The server's script may not assign a property " + name + ":"),
                  row.refused ? 1 : 0)
            << name << "\n"
            << client.output();
    }
    // The lists hold the game's entries for the session; a name longer than
    // a player's is refused.
    EXPECT_EQ(countLines(client.outputLines(), "settings: ignored true hidden true"), 1) << client.output();
    EXPECT_EQ(countLines(client.outputLines(), "settings: first launch true"), 1) << client.output();
    EXPECT_EQ(countLines(client.outputLines(), "Refused: a name in the security files cannot hold"), 1)
        << client.output();
    for (const char* secret : kSecrets) {
        EXPECT_EQ(server.output().find(secret), std::string::npos) << secret;
        EXPECT_EQ(client.output().find(secret), std::string::npos) << secret;
    }

    stopInOrder(client);
    const std::optional<std::string> configAfter = readFile(configPath);
    ASSERT_TRUE(configAfter.has_value());
    EXPECT_TRUE(*configAfter == *ownConfig) << differentLines(*ownConfig, *configAfter);
    EXPECT_TRUE(securityFiles(game.clientDir.path()) == ownLists) << "the player's security lists changed";
    stopInOrder(server);
}

// The process's own script resets the first launch as it always did: the
// registration time is 0 and saved so.
TEST(ReceivedSettingsE2E, TheServersOwnScriptResetsTheFirstLaunchForGood)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"), "g_registrationtime = 1500000000\nsv_canpause = 0\n");
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "Launch.as", R"as(
int ticks = 0;
void onTick(CRules@ this)
{
	if (++ticks != 10)
		return;
	print("launch: before " + g_registrationtime);
	ResetFirstGameLaunch();
	print("launch: after " + isFirstGameLaunch() + " " + g_registrationtime);
}
)as"));
    OrvProcess server(dir.path(), withOwnPort());
    ASSERT_TRUE(server.waitForLine("launch: after ")) << server.output() << server.errorOutput();
    const auto lines = server.outputLines();
    EXPECT_EQ(countLines(lines, "launch: before 1500000000"), 1) << server.output();
    EXPECT_EQ(countLines(lines, "WORLD.newControls 1 GAME.registrationTime 0"), 1) << server.output();
    EXPECT_EQ(countLines(lines, "launch: after true 0"), 1) << server.output();
    stopInOrder(server);
    const std::string config = readFile(dir.file("autoconfig.cfg")).value_or("");
    EXPECT_NE(config.find("\ng_registrationtime = 0 "), std::string::npos) << config;
}

} // namespace

} // namespace received_settings_e2e_test
