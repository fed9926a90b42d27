// Rules scripts: hooks, the state stream and commands under a running engine.
#include <gtest/gtest.h>

#include <memory>

#include "data/BitStream.h"
#include "net/OnceMessages.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Rules.h"
#include "rules/RulesNet.h"
#include "script/ScriptTestHost.h"
#include "support/RepeatedRefusal.h"

namespace {

using scripttest::recorded;
using scripttest::ScriptHostTest;

// Fixture for rules that run without a world: a test writes its scripts, calls start(), builds the
// rules with load() and drives them by hand. The player manager and the queue of outgoing messages
// are reached through globals, so they are put back after each test.
class RulesScriptsTest : public ScriptHostTest
{
protected:
    void TearDown() override
    {
        // Tests may have published this manager through setPlayerManager, so the global pointer is
        // cleared straight after the object is gone.
        manager.reset();
        setPlayerManager(nullptr);
        // The queue outlives a test. Entries left in it would upset the next test that counts
        // queued messages.
        queuedOnceMessages().clear();
        ScriptHostTest::TearDown();
    }
    // Writes a game mode with two teams and the given script list, separated by semicolons, and
    // builds rules from it. The scripts are only named here, so a test must write them first. They
    // are loaded on return, but onInit waits for the first Update.
    std::unique_ptr<CRules> load(const std::string& scripts)
    {
        write("Rules/gamemode.cfg", "teams = Red.cfg; Blue.cfg\nscripts = " + scripts + "\n");
        write("Rules/Red.cfg", "name = Red\nteamcolor = 255; 0; 0\n");
        write("Rules/Blue.cfg", "name = Blue\nteamcolor = 0; 0; 255\n");
        return std::make_unique<CRules>("Rules/gamemode.cfg");
    }
    // Made anew for each test, but not the global manager until a test passes it to
    // setPlayerManager.
    std::unique_ptr<CPlayerManager> manager = std::make_unique<CPlayerManager>();
};

// Each script's return value becomes the next script's DamageScale, in the order the scripts are
// listed.
TEST_F(RulesScriptsTest, DamageScalesChainThroughTheScripts)
{
    write("Half.as", "f32 onPlayerTakeDamage( CRules@ this, CPlayer@ victim, CPlayer@ attacker, f32 DamageScale )"
                     "{ return DamageScale * 0.5f; }");
    write("Double.as", "f32 onPlayerTakeDamage( CRules@ this, CPlayer@ victim, CPlayer@ attacker, f32 DamageScale )"
                       "{ record(int64(DamageScale * 100)); return DamageScale * 2.0f; }");
    start();
    auto rules = load("Half.as; Double.as");
    ASSERT_EQ(rules->scripts.size(), 2u);
    f32 scale = 1.0f;
    // The scale is passed by reference and receives the end of the chain. Null players are
    // accepted and handed on to the hooks.
    rules->OnPlayerTakeDamage(nullptr, nullptr, scale);
    // 1.0 * 0.5 * 2.0 gives 1.0, the same as the start, so this check alone would also pass if no
    // hook ran.
    EXPECT_EQ(scale, 1.0f);
    // Double.as recorded 0.5 * 100 = 50, which proves that it was given Half.as's result and not
    // the original scale.
    EXPECT_EQ(recorded(), (std::vector<long long>{50}));
}

TEST_F(RulesScriptsTest, FirstUpdateRunsOnInitAndAdditionsInTheSameUpdate)
{
    write("Main.as", "void onInit( CRules@ this ) { record(1); this.AddScript(\"Extra.as\"); }");
    write("Extra.as", "void onInit( CRules@ this ) { record(2); }");
    start();
    auto rules = load("Main.as");
    // Main.as adds Extra.as from within its onInit, and the same Update goes on to initialise the
    // addition, giving 1 and then 2.
    rules->Update();
    EXPECT_EQ(recorded(), (std::vector<long long>{1, 2}));
    EXPECT_EQ(rules->getGameTime(), 1);
    rules->Update();
    // Still two records: onInit runs once for a script, not on every update.
    EXPECT_EQ(recorded().size(), 2u);
    EXPECT_EQ(rules->getGameTime(), 2);
    EXPECT_TRUE(rules->hasScript("Extra.as"));
}

// The join hook is tied to a player's first accepted spawn request, so later requests run the
// spawn hook alone.
TEST_F(RulesScriptsTest, SpawnRequestsNeedALoadedServerAndAnnounceTheJoinOnce)
{
    write("Join.as", "void onNewPlayerJoin( CRules@ this, CPlayer@ player ) { record(10); }\n"
                     "void onPlayerRequestSpawn( CRules@ this, CPlayer@ player ) { record(20); }");
    start();
    auto rules = load("Join.as");
    CPlayer* p = manager->AddPlayer(nullptr, new CPlayer());
    setPlayerManager(manager.get());
    setServer(false);
    // As a client the request is refused with the "not loaded" line, although load() did load
    // these rules. The refusal must not use up the join announcement, which the list below still
    // expects.
    rules->OnPlayerRequestSpawn(p);
    EXPECT_TRUE(console->has("OnPlayerRequestSpawn ~! rules not loaded\n"));
    setServer(true);
    rules->OnPlayerRequestSpawn(p);
    rules->OnPlayerRequestSpawn(p);
    // The first request gives 10 for the join and then 20 for the spawn; the second gives only 20.
    EXPECT_EQ(recorded(), (std::vector<long long>{10, 20, 20}));
}

TEST_F(RulesScriptsTest, AHeadChangeRequestRunsItsHookWithTheHeadOnlyOnALoadedServer)
{
    write("Head.as", "void onPlayerRequestHeadChange( CRules@ this, CPlayer@ player, u8 head ) { record(head); }");
    start();
    auto rules = load("Head.as");
    CPlayer* p = manager->AddPlayer(nullptr, new CPlayer());
    setPlayerManager(manager.get());
    setServer(false);
    rules->OnPlayerRequestHeadChange(p, 3);
    EXPECT_TRUE(console->has("onPlayerRequestHeadChange ~! rules not loaded\n"));
    setServer(true);
    // A null player is passed over even on the server, so the value 4 never reaches the script.
    rules->OnPlayerRequestHeadChange(nullptr, 4);
    // 200 lies above the signed byte range, so getting it back unchanged shows that the head
    // travels as an unsigned byte.
    rules->OnPlayerRequestHeadChange(p, 200);
    EXPECT_EQ(recorded(), (std::vector<long long>{200}));
}

// Each script's textOut is the next one's textIn, and a false return makes the whole call false.
TEST_F(RulesScriptsTest, ChatChainStopsAtAFalseHook)
{
    write("A.as", "bool onServerProcessChat( CRules@ this, const string &in textIn, string &out textOut, CPlayer@ player )"
                  "{ textOut = textIn + \"!\"; return true; }");
    write("B.as", "bool onServerProcessChat( CRules@ this, const string &in textIn, string &out textOut, CPlayer@ player )"
                  "{ textOut = textIn; return textIn != \"bad!\"; }");
    start();
    auto rules = load("A.as; B.as");
    CPlayer player;
    std::string in = "hi", out = "hi";
    EXPECT_TRUE(rules->OnServerProcessChat(in, out, &player));
    // A.as added the mark and B.as copied it on.
    EXPECT_EQ(out, "hi!");
    in = out = "bad";
    // A.as turns "bad" into "bad!", the text B.as refuses. B.as compares with the marked text, so
    // the refusal also depends on the order of the scripts.
    EXPECT_FALSE(rules->OnServerProcessChat(in, out, &player));
    in = out = "x";
    EXPECT_TRUE(rules->OnServerProcessChat(in, out, nullptr)); // no player: passes unchanged
    // Had the hooks run, A.as would have made this "x!".
    EXPECT_EQ(out, "x");
}

TEST_F(RulesScriptsTest, RestartResetsStateAndRunsOnRestartOnceInitialised)
{
    write("R.as", "void onRestart( CRules@ this ) { record(7); }");
    start();
    auto rules = load("R.as");
    rules->current_state.set(GAME);
    rules->team_won.set(1);
    // Before the first Update the scripts are not initialised. The restart then resets the state
    // and the winner but does not call onRestart.
    rules->RestartRules();
    EXPECT_TRUE(recorded().empty());
    EXPECT_EQ(rules->current_state.get(), INTERMISSION);
    EXPECT_EQ(rules->team_won.get(), -1);
    // This initialises the scripts, so the next restart does reach the hook.
    rules->Update();
    rules->RestartRules();
    EXPECT_EQ(recorded(), (std::vector<long long>{7}));
    // The restart also takes the game time back to 0 after the update had advanced it.
    EXPECT_EQ(rules->getGameTime(), 0);
}

// Ids are handed out in order from 101, and a name added again gets its old id. The 55th name is
// the first to print the warning, but it still gets an id.
TEST_F(RulesScriptsTest, CommandIds)
{
    start();
    CRules rules;
    EXPECT_EQ(rules.addCommandID("first"), 101);
    EXPECT_EQ(rules.addCommandID("first"), 101);
    // Adds 53 names to "first", 54 in all, with ids 102 to 154. The last, c1053, must not warn
    // yet.
    for (int i = 1; i < 54; ++i)
        rules.addCommandID("c" + std::to_string(1000 + i));
    EXPECT_FALSE(console->has("Too many commands added (cmd c1053 on rules) - results will be bad!"));
    EXPECT_EQ(rules.addCommandID("the55th"), 155);
    EXPECT_TRUE(console->has("Too many commands added (cmd the55th on rules) - results will be bad!"));
    // Another 100 names take ids 156 to 255, which uses up the range of a byte.
    for (int i = 56; i <= 155; ++i)
        rules.addCommandID("d" + std::to_string(1000 + i));
    // The next id would be 256, which as a byte is 0.
    EXPECT_EQ(rules.addCommandID("wrapped"), 0);
    // 255 is the answer for a name that was never added.
    EXPECT_EQ(rules.getCommandID("unknown"), 255);
    EXPECT_TRUE(console->has("Command unknown not found; add it first in onInit()"));
    EXPECT_EQ(rules.getNameFromCommandID(101), "first");
}

TEST_F(RulesScriptsTest, AMissingCommandAskedForEveryTickPrintsABoundedLine)
{
    start();
    CRules rules;
    // One known command makes sure the lookups fail on a table that is not empty.
    rules.addCommandID("first");
    const auto printed = orvtest::lineTexts(console->lines);
    const std::vector<orvtest::RepeatedRefusal> refusals = {
        {"a name never added", "Command unknown not found; add it first in onInit()",
         [&] { EXPECT_EQ(rules.getCommandID("unknown"), 255); }},
        {"an id never given", "Command 200 not found on rules",
         [&] { EXPECT_EQ(rules.getNameFromCommandID(200), ""); }},
    };
    // The helper repeats each action, and the action checks its return value every time, so a
    // held-back line must not change the answer.
    for (const orvtest::RepeatedRefusal& refusal : refusals)
        orvtest::expectRateBounded(printed, refusal);
}

// A script sending rules commands that cannot go (before the scripts are up,
// to a player from a client, a stream that is no command) every tick: a few
// lines a second, the first at once.
TEST_F(RulesScriptsTest, CommandsThatCannotGoSentEveryTickPrintAFewLinesASecond)
{
    write("Cmd.as", "void onInit( CRules@ this ) { this.addCommandID(\"ping\"); }\n");
    start();
    auto rules = load("Cmd.as");
    CPlayer player;
    const auto printed = orvtest::lineTexts(console->lines);
    const std::vector<orvtest::RepeatedRefusal> refusals = {
        {"a command before the scripts", "error: SendCmd rules scripts not initialised for cmd 120",
         [&] {
             CBitStream params;
             // A command travels as its id plus 19, so 101 goes out as 120, the number in the
             // error line. No Update has been called, so the scripts are still uninitialised.
             rules->SendCommandWire(101 + 19, params, true);
         }},
        {"a command to a player from a client", "Can't send command to player if not server",
         [&] {
             // The client role holds for this one call. It is put back below so that the other
             // refusals and any repeats run as the server.
             setServer(false);
             CBitStream params;
             rules->SendCommandToPlayer(0, params, &player);
             setServer(true);
         }},
        {"a stream that is no command", "Dropped a malformed rules command",
         [&] {
             CBitStream stream;
             // One byte is too short for the header, which takes 16 bits of net id, 32 bits of
             // parameter length and 8 bits of command id.
             stream.write_u8(1);
             rules->SendCommand(stream, false);
         }},
    };
    for (const orvtest::RepeatedRefusal& refusal : refusals)
        orvtest::expectFewASecond(printed, refusal);
    // A refused command must leave nothing behind to be sent to peers.
    EXPECT_TRUE(queuedOnceMessages().empty());
}

TEST_F(RulesScriptsTest, CommandsRunOnTheServerAndHighIdsAreIgnored)
{
    write("Cmd.as", "void onInit( CRules@ this ) { this.addCommandID(\"ping\"); }\n"
                    "void onCommand( CRules@ this, u8 cmd, CBitStream @params ) {"
                    " record(cmd); record(params.read_u8()); }");
    start();
    auto rules = load("Cmd.as");
    CBitStream params;
    params.write_u8(42);
    // Sent before the first Update, so it is refused with a line; it neither reaches the hook nor
    // enters the queue.
    rules->SendCommandWire(101 + 19, params, true);
    EXPECT_TRUE(console->has("error: SendCmd rules scripts not initialised for cmd 120"));
    rules->Update();
    rules->SendCommandWire(101 + 19, params, true);
    // The hook sees the script's own id, 120 - 19 = 101, and then the parameter byte.
    EXPECT_EQ(recorded(), (std::vector<long long>{101, 42}));
    // One message only, from the second send.
    ASSERT_EQ(queuedOnceMessages().size(), 1u);
    EXPECT_EQ(queuedOnceMessages()[0].type, 70);
    // 237 + 19 wraps below 19: built and sent, ignored where it runs.
    recorded().clear();
    rules->SendCommandWire(static_cast<u8>(237 + 19), params, false);
    EXPECT_TRUE(recorded().empty());
}

TEST_F(RulesScriptsTest, ACommandsParametersKeptByTheScriptOutliveTheEnginesStream)
{
    // A script keeps the parameters' handle in a global and uses it at the
    // next command, after the engine's stream it was handed is gone.
    write("Cmd.as", "CBitStream@ kept;\n"
                    "void onInit( CRules@ this ) { this.addCommandID(\"ping\"); }\n"
                    "void onCommand( CRules@ this, u8 cmd, CBitStream @params ) {\n"
                    "  if (kept !is null) { record(kept.getBitsUsed()); kept.write_u32(7);"
                    " record(kept.getBitsUsed()); @kept = null; return; }\n"
                    "  @kept = params; record(params.read_u8()); params.write_u8(5);\n"
                    "}");
    start();
    auto rules = load("Cmd.as");
    rules->Update();
    recorded().clear();
    // Held by pointer so that the test can destroy the stream between the two commands.
    auto params = std::make_unique<CBitStream>();
    params->write_u8(42);
    // Reading has to start at the first bit for the hook to get 42.
    params->ResetBitIndex();
    EXPECT_TRUE(rules->ProcessCommand(101 + 19, *params));
    // What the hook wrote is in the engine's stream.
    EXPECT_EQ(params->getBitsUsed(), 16u);
    // The script's global handle is still set at this point, and the next command uses it.
    params.reset();
    CBitStream next;
    next.write_u8(1);
    next.ResetBitIndex();
    EXPECT_TRUE(rules->ProcessCommand(101 + 19, next));
    // 42 is the first command's parameter. The kept handle then reports 0 bits used, and 32 after
    // a u32 is written to it. The hook returns before reading the second stream, so its 1 is not
    // recorded.
    EXPECT_EQ(recorded(), (std::vector<long long>{42, 0, 32}));
}

TEST_F(RulesScriptsTest, ServerRunsAClientsCommandAndRelaysIt)
{
    // This script registers no command. The id the hook gets is simply the wire id less 19.
    write("Cmd.as", "void onCommand( CRules@ this, u8 cmd, CBitStream @params ) { record(cmd); record(params.read_u8()); }");
    start();
    auto rules = load("Cmd.as");
    rules->Update();
    CBitStream stream;
    // Lays out a command as a client sends it: net id, length of the parameters in bits, wire id,
    // then the parameters themselves, here a single byte.
    stream.write_u16(0);
    stream.write_u32(8);
    stream.write_u8(101 + 19);
    stream.write_u8(9);
    rules->SendCommand(stream, true);
    EXPECT_EQ(recorded(), (std::vector<long long>{101, 9}));
    // Relayed to every peer as it came: net id 0, 8 parameter bits, the id, 9.
    ASSERT_EQ(queuedOnceMessages().size(), 1u);
    EXPECT_EQ(queuedOnceMessages()[0].type, 70);
    EXPECT_EQ(queuedOnceMessages()[0].netId, 0);
    CBitStream& relayed = queuedOnceMessages()[0].payload;
    // The payload has just been written, so it is rewound before its fields are checked.
    relayed.ResetBitIndex();
    EXPECT_EQ(relayed.read_u16(), 0);
    EXPECT_EQ(relayed.read_u32(), 8u);
    EXPECT_EQ(relayed.read_u8(), 101 + 19);
    EXPECT_EQ(relayed.read_u8(), 9);
    // Without relay it runs here only.
    queuedOnceMessages().clear();
    rules->SendCommand(stream, false);
    EXPECT_TRUE(queuedOnceMessages().empty());
}

// An id counts as added only if, with the 19 taken off, it is one the scripts were given.
TEST_F(RulesScriptsTest, OnlyCommandsTheScriptsAddedAreTheClientsToSend)
{
    write("Cmd.as", "void onInit( CRules@ this ) { this.addCommandID(\"a\"); this.addCommandID(\"b\"); }");
    start();
    auto rules = load("Cmd.as");
    rules->Update();
    const struct
    {
        int wireId;
        // The scripts hold 101 and 102, so only 120 and 121 pass. 0 and 18 lie below the offset,
        // 122 is the next id not yet given out, and 255 stands for 236.
        bool added;
    } cases[] = {{0, false}, {18, false}, {101 + 19, true}, {102 + 19, true}, {103 + 19, false}, {255, false}};
    for (const auto& c : cases)
        EXPECT_EQ(rules->isAddedCommandWireId(static_cast<u8>(c.wireId)), c.added) << c.wireId;
}

TEST_F(RulesScriptsTest, ClientRunsARelayedCommandAndNeverEchoesIt)
{
    write("Cmd.as", "void onCommand( CRules@ this, u8 cmd, CBitStream @params ) { record(cmd); }");
    start();
    auto rules = load("Cmd.as");
    rules->Update();
    // The role changes only after the rules are loaded and initialised, so only the command
    // handling runs as a client.
    setServer(false);
    CBitStream stream;
    stream.write_u16(0);
    stream.write_u32(0);
    stream.write_u8(101 + 19);
    // Relaying is asked for, but on a client the command only runs locally. Sending it on would
    // return the server's own command to it.
    rules->SendCommand(stream, true);
    EXPECT_EQ(recorded(), (std::vector<long long>{101}));
    EXPECT_TRUE(queuedOnceMessages().empty());
    // A malformed one is dropped with a line.
    CBitStream cut;
    cut.write_u16(0);
    // Claims 500 parameter bits, but the stream ends after the command id.
    cut.write_u32(500);
    cut.write_u8(120);
    rules->SendCommand(cut, true);
    EXPECT_TRUE(console->has("Dropped a malformed rules command"));
    // The count has not moved, so the dropped command never reached the hook.
    EXPECT_EQ(recorded().size(), 1u);
}

TEST_F(RulesScriptsTest, StateStreamRoundTrip)
{
    write("S.as", "void onInit( CRules@ this ) {}");
    start();
    auto server = load("S.as");
    // A negative value shows that the sign survives the stream.
    server->death_points = -5;
    server->set_u16("prop", 77);
    CBitStream stream;
    ASSERT_TRUE(server->Serialize(stream));
    // The role must change before the stream is read, because only a client takes its teams from
    // it.
    setServer(false);
    CRules client;
    stream.ResetBitIndex();
    ASSERT_TRUE(client.Unserialize(stream));
    EXPECT_TRUE(client.loaded);
    EXPECT_EQ(client.death_points, -5);
    EXPECT_EQ(client.script_names, server->script_names);
    EXPECT_EQ(client.scripts.size(), 1u);
    ASSERT_EQ(client.getTeamsCount(), 2);
    EXPECT_EQ(client.getTeam(1)->getName(), "Blue");
    // Blue.cfg gives red 0, green 0 and blue 255. The top byte, the alpha, is filled in as 0xFF.
    EXPECT_EQ(client.getTeam(1)->color.color, 0xFF0000FFu);
    // The team's synced name carries the team's index as its net id, so team 1 has id 1.
    EXPECT_EQ(client.getTeam(1)->name_value.netId(), 1);
    EXPECT_EQ(client.get_u16("prop"), 77);
    EXPECT_EQ(client.teams_num, 0); // not in the stream
}

TEST_F(RulesScriptsTest, StateStreamFieldWidths)
{
    start();
    CRules rules;
    rules.gamemode_name = "";
    rules.gamemode_info = "";
    rules.daycycle_start = 0.5f;
    CBitStream stream;
    rules.Serialize(stream);
    stream.ResetBitIndex();
    EXPECT_EQ(stream.read_u16(), 0);
    EXPECT_EQ(stream.read_u16(), 0);
    EXPECT_EQ(stream.read_u16(), 30);
    // The float is written as its raw 32 bits; 0.5 is 0x3F000000 in IEEE 754 single precision.
    EXPECT_EQ(stream.read_u32(), 0x3F000000u);
}

TEST_F(RulesScriptsTest, TruncatedStateStreamsLeaveTheRulesUnloaded)
{
    start();
    auto server = load("");
    CBitStream whole;
    server->Serialize(whole);
    const u32 bits = whole.getBitsUsed();
    setServer(false);
    // Every cut before the property section fails; the cut right after the
    // team records (the property section missing) reads fine.
    const u32 propertyStart = bits - 16; // an empty property store is its u16 count
    // The cuts run from an empty stream to one that ends 17 bits before the property section, so
    // reading fails at different depths.
    for (u32 cut : {0u, 8u, 100u, 300u, propertyStart - 40, propertyStart - 17}) {
        SCOPED_TRACE(cut);
        CBitStream part;
        part.writeBitStream(&whole, 0, static_cast<s32>(cut));
        part.ResetBitIndex();
        // A fresh object for each cut, so nothing read from one cut can hide a failure in the
        // next.
        CRules client;
        EXPECT_FALSE(client.Unserialize(part));
        EXPECT_FALSE(client.loaded);
        // Reading is all or nothing for the teams: a cut late in the stream must not leave those
        // already read.
        EXPECT_EQ(client.getTeamsCount(), 0);
    }
    CBitStream noProperties;
    noProperties.writeBitStream(&whole, 0, static_cast<s32>(propertyStart));
    noProperties.ResetBitIndex();
    CRules client;
    EXPECT_TRUE(client.Unserialize(noProperties));
    EXPECT_TRUE(client.loaded);
    EXPECT_EQ(client.getTeamsCount(), 2);
}

// A server may send a client a rules stream cut short, or with a bad
// property, as often as it likes: each is refused, and its line (with the
// bad read's report) is said at once and then held back.
TEST_F(RulesScriptsTest, BadStateStreamsSentAgainAndAgainPrintABoundedLine)
{
    start();
    auto server = load("");
    CBitStream whole;
    server->Serialize(whole);
    const u32 propertyStart = whole.getBitsUsed() - 16; // an empty property store is its u16 count
    setServer(false);
    CBitStream cutShort;
    cutShort.writeBitStream(&whole, 0, 100);
    CBitStream badProperty;
    badProperty.writeBitStream(&whole, 0, static_cast<s32>(propertyStart));
    // Replaces the empty property section with one that claims a single property, whose type byte
    // is not a known one. All that comes before it is intact, so the failure lies in the property
    // alone.
    badProperty.write_u16(1);
    badProperty.write_u32(0x1234);
    badProperty.write_u8(0xEE); // no such type
    badProperty.write_u16(0);
    const auto printed = orvtest::lineTexts(console->lines);
    const auto refused = [](CBitStream& stream) {
        return [&stream] {
            // The same stream is read again on each repeat, so it has to be rewound or the next
            // try would start where the last one stopped.
            stream.ResetBitIndex();
            CRules client;
            EXPECT_FALSE(client.Unserialize(stream));
        };
    };
    const std::vector<orvtest::RepeatedRefusal> refusals = {
        {"a stream cut short", "Rules state stream is cut short; the rules stay unloaded", refused(cutShort)},
        {"a bad property", "Rules state stream has a bad property; the rules stay unloaded", refused(badProperty)},
    };
    for (const orvtest::RepeatedRefusal& refusal : refusals)
        orvtest::expectRateBounded(printed, refusal, 2000);
}

// The role is left as server here. The stream is still read through and accepted, but its two
// teams are not taken over, unlike on the client in StateStreamRoundTrip.
TEST_F(RulesScriptsTest, ServerKeepsItsTeamsWhenReadingAStream)
{
    start();
    auto server = load("");
    CBitStream stream;
    server->Serialize(stream);
    CRules other;
    stream.ResetBitIndex();
    EXPECT_TRUE(other.Unserialize(stream));
    EXPECT_EQ(other.getTeamsCount(), 0);
}

} // namespace
