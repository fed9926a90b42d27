// Game properties as scripts see them, on the real binaries: one table of
// statements (in-place changes of a colour and a text, ++, --, compound
// assignments, a password read, a change for the game only, refused changes)
// run by the server's own rules script and its operator's console, and by
// the same rules script on a client that received it. The client joins,
// downloads a mod file, leaves and joins again (the script engine starts
// anew at the leave) before the server's script runs there. The server's
// own code changes its variables; on the client the refused changes change
// nothing and say so, the password reads as empty, and after Ctrl+C its
// autoconfig.cfg keeps the player's own values.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ServerWithClient.h"
#include "support/SidedScript.h"
#include "support/StopInOrder.h"
#include "support/TcpLineClient.h"

namespace game_property_scripts_e2e_test {

using namespace orvtest;

namespace {

struct Row
{
    const char* property;
    const char* statement;
    const char* read;          // script expression, as text
    const char* ownAfter;      // null: differs from the value before
    const char* receivedAfter; // null: refused (the value before)
};

const Row kRows[] = {
    {"c_bgcolor", "c_bgcolor.setRed(5);", "c_bgcolor.getRed()", "5", "5"},
    {"cl_name", "cl_name[0] = 65;", "cl_name", "Awn", "AwnName"},
    {"v_fpslimit", "v_fpslimit++;", "v_fpslimit", "201", "201"},
    // (g_debug itself is the game's to reset on a client: a player without
    // the right loses his debug level every second.)
    {"g_filtersort", "g_filtersort--;", "g_filtersort", "-1", "-1"},
    {"c_key", "c_key += 4; c_key <<= 1;", "c_key", "80", "80"},
    {"g_filtermode", "g_filtermode = cl_password + '|' + cl_name;", "g_filtermode", "SrvSecret-Dune4|Awn",
     "|AwnName"},
    {"sv_gravity", "sv_gravity *= 2;", "sv_gravity", nullptr, nullptr},
    {"c_write_console_to_disk", "c_write_console_to_disk = !c_write_console_to_disk;", "c_write_console_to_disk",
     "false", nullptr},
};

const char* const kOwnSettings = "g_debug = 0\ng_filtersort = 0\nv_fpslimit = 200\nc_key = 36\ng_filtermode = \n";
const char* const kServerConfig = "sv_tcpr = 1\nsv_rconpassword = Rcon-Slate3\ncl_name = own\n"
                                  "cl_password = SrvSecret-Dune4\n";
const char* const kClientConfig = "cl_name = OwnName\ncl_password = ClSecret-Cobalt9\n";

// The rules script, the same text on both sides: once in the game, one tick
// reads every property and runs every statement, the next reports.
std::string rulesScript()
{
    std::string reads = "\"\"", statements;
    for (const Row& row : kRows) {
        reads += std::string(" + \" ") + row.property + "=[\" + " + row.read + " + \"]\"";
        statements += std::string("\t") + row.statement + "\n";
    }
    return kHumanInGame + R"as(
int ticks = 0;
int ranAt = -1;
string before;
// Initialised when the script is built.
string nameAtBuild = cl_name;
string reads()
{
	return )as" + reads + R"as(;
}
void statements()
{
)as" + statements + R"as(}
void onTick(CRules@ this)
{
	ticks++;
	if (ranAt < 0 && ticks > 10 && (isServer() || human() !is null))
	{
		before = reads();
		statements();
		ranAt = ticks;
	}
	else if (ranAt > 0 && ticks == ranAt + 1)
	{
		print("props " + (isServer() ? "server" : "client") + ": built=[" + nameAtBuild + "] before" + before +
		      " after" + reads());
	}
}
)as";
}

// What a report says a read gave, in the part from `from` on.
std::string readIn(const std::string& report, const std::string& name, size_t from)
{
    return bracketedValue(report, " " + name + "=[", from);
}

std::string reportLine(const OrvProcess& process, const std::string& side)
{
    const std::string output = process.output();
    const size_t at = output.find("props " + side + ": built=");
    if (at == std::string::npos)
        return "";
    return output.substr(at, output.find('\n', at) - at);
}

void expectRows(const std::string& report, bool received)
{
    const size_t after = report.find(" after ");
    ASSERT_NE(after, std::string::npos) << report;
    for (const Row& row : kRows) {
        const std::string was = readIn(report, row.property, 0);
        const std::string now = readIn(report, row.property, after);
        const char* expected = received ? row.receivedAfter : row.ownAfter;
        if (expected)
            EXPECT_EQ(now, expected) << row.property << (received ? " (received)" : " (own)") << "\n" << report;
        else if (received)
            EXPECT_EQ(now, was) << row.property << " (received: refused)\n" << report;
        else
            EXPECT_NE(now, was) << row.property << " (own)\n" << report;
    }
}

// The value the autoconfig text holds for the key ("<none>" without it).
std::string configValue(const std::string& config, const std::string& key)
{
    const std::string start = "\n" + key + " = ";
    size_t at = config.find(start);
    if (at == std::string::npos)
        return "<none>";
    at += start.size();
    size_t end = config.find('\n', at);
    std::string value = config.substr(at, end == std::string::npos ? end : end - at);
    if (const size_t comment = value.find(" #"); comment != std::string::npos)
        value.erase(comment);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r'))
        value.pop_back();
    return value;
}

} // namespace

TEST(GamePropertyScriptsE2E, OwnScriptsChangeTheVariablesAndAServersScriptsKeepTheirRules)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "PropertyTable.as", rulesScript());
        // A mod file the client lacks: it downloads it, leaves and joins again.
        const std::string mod = dir.file("Mods/testmod/Sounds/tone.ogg");
        std::filesystem::create_directories(std::filesystem::path(mod).parent_path());
        writeFile(mod, std::string(3000, 'x'));
        writeFile(dir.file("mods.cfg"), "testmod = tester:testmod\n");
        const std::string config = readFile(dir.file("autoconfig.cfg")).value_or("");
        writeFile(dir.file("autoconfig.cfg"), config + kOwnSettings + kServerConfig);
    });
    ASSERT_TRUE(added);
    writeFile(game.clientDir.file("autoconfig.cfg"), std::string(kOwnSettings) + kClientConfig);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("TCPR started successfully")) << server.output() << server.errorOutput();
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output();

    // The server's own rules script.
    ASSERT_TRUE(server.waitForLine("props server: ")) << server.output();
    expectRows(reportLine(server, "server"), false);
    EXPECT_NE(reportLine(server, "server").find("built=[own]"), std::string::npos) << server.output();
    // Its operator's console statement, on the values the script left.
    TcpLineClient operatorConsole(game.port);
    ASSERT_TRUE(operatorConsole.connected);
    operatorConsole.send("Rcon-Slate3\r\n");
    ASSERT_TRUE(server.waitForLine("is now authenticated.")) << server.output();
    operatorConsole.send("c_bgcolor.setRed(7); v_fpslimit++; g_debug--; c_key -= 10; cl_name[1] = 66; "
                         "print('rcon: ' + c_bgcolor.getRed() + ' ' + v_fpslimit + ' ' + g_debug + ' ' + c_key + "
                         "' ' + cl_name);\r\n");
    EXPECT_TRUE(server.waitForLine("rcon: 7 202 -1 70 ABn")) << server.output();

    // The client: the join, the download, the leave and the join again; then
    // the server's script runs there.
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("DOWNLOADS COMPLETE - RECONNECTING...")) << client.output() << server.output();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    ASSERT_TRUE(client.waitForLine("props client: ")) << client.output() << server.output();
    const std::string report = reportLine(client, "client");
    expectRows(report, true);
    EXPECT_EQ(readIn(report, "cl_name", 0), "OwnName") << report;
    EXPECT_NE(report.find("built=[OwnName]"), std::string::npos) << report;
    for (const Row& row : kRows)
        EXPECT_EQ(countLines(client.outputLines(),
                             std::string("The server's script may not assign a property ") + row.property + ":"),
                  row.receivedAfter ? 0 : 1)
            << row.property << "\n"
            << client.output();
    EXPECT_EQ(countLines(client.outputLines(), "compile error"), 0) << client.output();
    EXPECT_EQ(client.output().find("ClSecret-Cobalt9"), std::string::npos);
    EXPECT_EQ(server.output().find("ClSecret-Cobalt9"), std::string::npos);

    // What the player keeps: his own values, not the game's.
    stopInOrder(client);
    const std::optional<std::string> config = readFile(game.clientDir.file("autoconfig.cfg"));
    ASSERT_TRUE(config.has_value());
    const std::pair<const char*, const char*> kept[] = {
        {"cl_name", "OwnName"}, {"v_fpslimit", "200"}, {"g_filtersort", "0"},     {"c_key", "36"},
        {"g_filtermode", ""},   {"c_write_console_to_disk", "true"}, {"c_bgcolor", "220 10 10 10"},
    };
    for (const auto& [key, value] : kept)
        EXPECT_EQ(configValue("\n" + *config, key), value) << key << "\n" << *config;
    stopInOrder(server);
}

} // namespace game_property_scripts_e2e_test
