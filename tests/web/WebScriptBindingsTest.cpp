// The web records as scripts see them: an APIPlayer and an APIServer handed
// to a script read back every property with the record's values, and a
// script cannot make one of its own.
#include <angelscript.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../script/ScriptTestHost.h"
#include "web/WebScriptBindings.h"

namespace {

// Checks the script view of the web records by passing data through a script and back. The fixture
// fills one player and one server record and keeps them in these file-level pointers, because
// plain C functions registered with the engine have no fixture to reach. A script fetches the
// records through those functions, joins their properties into text and hands it back to a shared
// list, which the test compares. The functions must be registered before a script that names them
// is run.
ScriptAPIPlayer* g_player = nullptr;
ScriptAPIServer* g_server = nullptr;
std::vector<std::string>& texts()
{
    static std::vector<std::string> values;
    return values;
}
ScriptAPIPlayer* testPlayer()
{
    // The returned handle carries a reference that the script side releases. The count goes from 1
    // to 2 here and back to 1 when the script lets go; without this, that release would use up the
    // fixture's own reference.
    g_player->AddRef();
    return g_player;
}
ScriptAPIServer* testServer()
{
    g_server->AddRef();
    return g_server;
}
void recordText(const std::string& text) { texts().push_back(text); }

class WebScriptBindings : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        texts().clear();
        APIPlayerInfo info;
        info.username = "Geti";
        info.banned = true;
        info.active = true;
        info.termsAccepted = true;
        // Above 2147483647, so a property read as a signed 32-bit number would come out negative
        // in the text.
        info.registrationTime = 4000000000u;
        info.banReason = "griefing";
        info.banExpiration = "never";
        info.role = -3;
        info.gold = true;
        info.supportTier = 3;
        info.oldGold = true;
        g_player = new ScriptAPIPlayer(info);
        APIServerRecord record;
        record.password = true;
        record.DNCycle = false;
        record.connectable = true;
        record.usingMods = true;
        record.modsVerified = false;
        record.name = "Castle";
        record.description = "fun";
        record.lastUpdate = "now";
        record.firstSeen = "then";
        // Above 32767, so a signed 16-bit read would show -25536 instead.
        record.maxPlayers = 40000;
        record.currentPlayers = 7;
        record.gameMode = "CTF";
        record.build = 3850;
        record.port = 50301;
        record.IPv4Address = "1.2.3.4";
        record.mapW = 300;
        record.mapH = 150;
        record.gameState = 1;
        record.DNState = 12;
        record.reservedPlayers = -5;
        record.spectatorPlayers = 3;
        record.maxSpectatorPlayers = 9;
        g_server = new ScriptAPIServer(APIServer(record));
    }
    void TearDown() override
    {
        // The records outlive the host's teardown, and only then does the fixture give up its own
        // references.
        ScriptHostTest::TearDown();
        g_player->Release();
        g_server->Release();
        g_player = nullptr;
        g_server = nullptr;
    }
    void startWithTestFunctions()
    {
        start();
        using namespace AngelScript;
        engine()->RegisterGlobalFunction("APIPlayer@ testPlayer()", asFUNCTION(testPlayer), asCALL_CDECL);
        engine()->RegisterGlobalFunction("APIServer@ testServer()", asFUNCTION(testServer), asCALL_CDECL);
        // The declaration must match the C++ signature by hand, as asFUNCTION does not compare
        // them: `const string &in` arrives as a const std::string&.
        engine()->RegisterGlobalFunction("void recordText(const string &in)", asFUNCTION(recordText), asCALL_CDECL);
    }
    bool run(const std::string& name, const std::string& source)
    {
        write("Scripts/" + name + ".as", source);
        return manager().RunScriptFunction("Scripts/" + name + ".as", "void run()", false);
    }
};

TEST_F(WebScriptBindings, ScriptsReadEveryPropertyOfTheRecords)
{
    startWithTestFunctions();
    ASSERT_TRUE(run("records", R"as(
void run()
{
	APIPlayer@ p = testPlayer();
	recordText(p.username + " " + p.banned + " " + p.active + " " + p.termsAccepted + " " + p.registrationTime
	           + " " + p.banReason + " " + p.banExpiration + " " + p.role + " " + p.gold + " " + p.supportTier
	           + " " + p.old_gold);
	APIServer@ s = testServer();
	recordText(s.password + " " + s.DNCycle + " " + s.connectable + " " + s.usingMods + " " + s.modsVerified
	           + " " + s.serverName + " " + s.description + " " + s.lastUpdate + " " + s.firstSeen
	           + " " + s.maxPlayers + " " + s.currentPlayers + " " + s.ping + " " + s.gameMode + " " + s.build
	           + " " + s.serverPort + " [" + s.serverAddress + "] " + s.serverIPv4Address + " " + s.mapW
	           + " " + s.mapH + " " + s.gameState + " " + s.DNState + " " + s.reservedPlayers
	           + " " + s.spectatorPlayers + " " + s.maxSpectatorPlayers);
}
)as")) << console->joined();
    // Stops the test on a wrong count, since the checks below index both entries.
    ASSERT_EQ(texts().size(), 2u) << console->joined();
    EXPECT_EQ(texts()[0], "Geti true true true 4000000000 griefing never -3 true 3 true");
    // SetUp gives no ping or server address, so -2 and the bracketed part show what the record
    // holds without them. Script names can differ from the fields: s.serverName reads name.
    EXPECT_EQ(texts()[1], "true false true true false Castle fun now then 40000 7 -2 CTF 3850 50301 [] 1.2.3.4 300 150 "
                          "1 12 -5 3 9");
    // The script's handles are gone with the script's run: only ours is left.
    EXPECT_EQ(g_player->refs.load(), 1);
    EXPECT_EQ(g_server->refs.load(), 1);
}

TEST_F(WebScriptBindings, AScriptCannotMakeItsOwnRecord)
{
    startWithTestFunctions();
    // Tries a plain declaration and a constructor call.
    EXPECT_FALSE(run("maker", "void run() { APIPlayer p; APIServer@ s = APIServer(); }\n"));
    EXPECT_TRUE(texts().empty());
}

} // namespace
