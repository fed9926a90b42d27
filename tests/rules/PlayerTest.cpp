/*
 * Checks how a CPlayer travels through bit streams, who may change it, and what its update does as
 * ticks go by. The stream cases write a player's state or a message, rewind the stream and hand it
 * to the reading side, so the two ends of the format are held to each other. The fixture supplies
 * a network object and the player manager that other code finds through a global. Whether code
 * acts as server or client depends on processRole() or on CreateServer(), so a case sets that
 * before the calls it checks. Timed cases build a CTaskScheduler and set tickCount by hand before
 * calling Update.
 */
#include <gtest/gtest.h>
#include <enet/enet.h>

#include <chrono>
#include <memory>
#include <string>

#include "console/RateBoundedLine.h"
#include "data/BitStream.h"
#include "data/ConsoleCapture.h"
#include "net/DeltaMode.h"
#include "net/session/Net.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/PlayerSecurity.h"
#include "rules/PlayerView.h"
#include "app/ApplicationState.h"
#include "app/TaskScheduler.h"
#include "app/TextUtils.h"
#include "console/ChatConsole.h"
#include "console/ConsoleColour.h"
#include "app/ProcessRole.h"

namespace {

// Each case gets a fresh network object and manager. The manager is also published through a
// global pointer, so it has to be withdrawn again when the case ends.
class PlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        net = std::make_unique<CNet>();
        manager = std::make_unique<CPlayerManager>();
        setPlayerManager(manager.get());
        // Delta mode is a process-wide switch that changes the stream format. It is cleared before
        // and after each case, so a case that wants one bit per unchanged value turns it on
        // itself.
        g_deltaMode = false;
    }
    void TearDown() override
    {
        manager.reset();
        setPlayerManager(nullptr);
        // Cases install hooks that capture their own local variables by reference. Assigning a
        // default object drops those hooks before another case could call into a dead stack frame.
        playerSecurity() = PlayerSecurity{};
        g_deltaMode = false;
    }
    // A client-side copy of a player: it has an owned peer record.
    CPlayer* clientPlayer()
    {
        // The player is added with a null peer argument because its peer record was already given
        // to the constructor. Callers use the returned pointer without deleting it.
        auto* p = new CPlayer(new ENetPeer{});
        manager->AddPlayer(nullptr, p);
        return p;
    }
    // Declared first and so destroyed last: output is still captured while the network object and
    // the manager go away.
    ConsoleCapture console;
    std::unique_ptr<CNet> net;
    std::unique_ptr<CPlayerManager> manager;
};

TEST_F(PlayerTest, NewPlayerStartsUnnamedWithoutTeam)
{
    CPlayer p;
    EXPECT_EQ(p.username, "Unnamed player");
    EXPECT_EQ(p.characterName, "Unnamed player");
    EXPECT_EQ(p.clantag, "");
    // 255 stands for no team. It is the same value that the delta carries as the team byte 0xFF in
    // the next case.
    EXPECT_EQ(p.team, 255);
    EXPECT_EQ(p.head, 255);
    for (s16 stat : p.stats)
        EXPECT_EQ(stat, 0);
}

TEST_F(PlayerTest, FreshPlayerDeltaWithoutDeltaModeIsTwoHundredBits)
{
    CPlayer p;
    CBitStream out, next;
    p.WriteDelta(out, nullptr, next);
    // Without delta mode each value is written at full width: seven 16-bit values (112), team and
    // one more byte (16), 32 bits, three bytes (24) and a last 16-bit value, together 200.
    ASSERT_EQ(out.getBitsUsed(), 200u);
    // Writing leaves the index at the end of the data, so the stream has to be rewound before it
    // can be read back.
    out.ResetBitIndex();
    EXPECT_EQ(out.read_u16(), 0); // blob
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out.read_u16(), 0);
    EXPECT_EQ(out.read_u8(), 0xFF); // team
    EXPECT_EQ(out.read_u8(), 0);
    EXPECT_EQ(out.read_u32(), 0u);
    EXPECT_EQ(out.read_u8(), 0);
    EXPECT_EQ(out.read_u8(), 0);
    EXPECT_EQ(out.read_u8(), 0); // flags
    EXPECT_EQ(out.read_u16(), 0);
}

TEST_F(PlayerTest, DeltaModeSendsOnlyChangesAndPingBeyondTwo)
{
    g_deltaMode = true;
    CPlayer p;
    p.stats[PS_PING] = 100;
    CBitStream first, reference;
    // With no earlier state to compare against, this call serves to fill the reference, the full
    // state with ping 100 that the cases below are measured from.
    p.WriteDelta(first, nullptr, reference);
    EXPECT_TRUE(p.changed);

    struct Case { s16 ping; u32 bits; s16 kept; };
    // The record has 14 values, and each costs one bit when unchanged. Ping 102 is only 2 away
    // from 100, so it counts as unchanged and costs nothing more; 103 is 3 away and adds its 16
    // bits, giving 30.
    for (Case c : {Case{100, 14, 100}, Case{102, 14, 100}, Case{103, 14 + 16, 103}}) {
        SCOPED_TRACE(c.ping);
        p.stats[PS_PING] = c.ping;
        CBitStream out, next;
        // WriteDelta reads the old state from the reference's current position, so the reference
        // is rewound before each pass. It is never rewritten, which keeps every case measured
        // against 100.
        reference.ResetBitIndex();
        p.WriteDelta(out, &reference, next);
        EXPECT_EQ(out.getBitsUsed(), c.bits);
        // The new state holds values at full width, also those that were not sent. Bit 80 lies
        // behind the blob and four stats, where the ping starts.
        next.SetBitIndex(16 * 5);
        // For ping 102 the state must keep 100, the value the other side really has. Storing 102
        // would let a ping creep up by 2 at a time without ever being sent.
        EXPECT_EQ(static_cast<s16>(next.read_u16()), c.kept);
    }
}

TEST_F(PlayerTest, FlagsByteNamesTheRoles)
{
    CPlayer p;
    p.bot = true;
    p.freeze = true;
    // 0x60 is 0x40 plus 0x20, one bit each for bot and freeze. The case fixes the pair, not which
    // of the two has which bit.
    EXPECT_EQ(playerFlagsByte(p), 0x60);
    CPlayer g;
    g.guardFlag = true;
    EXPECT_EQ(playerFlagsByte(g), 0x02);
    CPlayer r;
    r.rconFlag = r.premiumFlag = true;
    // 0x05 is 0x01 plus 0x04. With the guard bit 0x02 between them, the three roles fill the low
    // three bits of the byte.
    EXPECT_EQ(playerFlagsByte(r), 0x05);
}

TEST_F(PlayerTest, ClientAppliesDeltaAndAsksForSecurityLevelOnlyOnRoleChange)
{
    int seclevUpdates = 0;
    // Counts the requests for a security level, so the case can tell a delta that changes a role
    // from one that changes other values.
    playerSecurity().updatePlayerSeclev = [&](CPlayer*) { ++seclevUpdates; };
    CPlayer sender;
    // A negative score shows that the sign survives the trip through an unsigned 16-bit field.
    sender.stats[PS_SCORE] = -1;
    sender.team = 1;
    sender.freeze = true;
    CPlayer* receiver = clientPlayer();
    CBitStream out, next;
    sender.WriteDelta(out, nullptr, next);
    out.ResetBitIndex();
    ASSERT_TRUE(receiver->ReadDelta(out, nullptr, nullptr, false));
    EXPECT_EQ(receiver->stats[PS_SCORE], -1);
    EXPECT_EQ(receiver->team, 1);
    EXPECT_TRUE(receiver->freeze);
    // Freeze shares the flags byte with the roles, yet its change must not ask for a security
    // level. Comparing the whole byte would fail here.
    EXPECT_EQ(seclevUpdates, 0);

    sender.guardFlag = true;
    CBitStream out2, next2;
    sender.WriteDelta(out2, nullptr, next2);
    out2.ResetBitIndex();
    ASSERT_TRUE(receiver->ReadDelta(out2, nullptr, nullptr, false));
    EXPECT_TRUE(receiver->guardFlag);
    EXPECT_EQ(seclevUpdates, 1);
}

TEST_F(PlayerTest, ShortDeltaAppliesNothing)
{
    CPlayer sender;
    sender.team = 3;
    CBitStream out, next;
    sender.WriteDelta(out, nullptr, next);
    CBitStream cut;
    cut.writeBitStream(&out, 0, 150);
    CPlayer* receiver = clientPlayer();
    EXPECT_FALSE(receiver->ReadDelta(cut, nullptr, nullptr, false));
    // A failed read must leave the receiver as it was: 255 is the starting value, so the sender's
    // team 3 has not come through.
    EXPECT_EQ(receiver->team, 255);
}

// A record cut short after values it leaves unchanged, against no state:
// each such value says so on standard output, and a record that fails keeps
// no state for the next to be read against. A peer sending such records
// again and again gets the line a few times a second, not once a value.
TEST_F(PlayerTest, RecordsCutShortAgainstNoStateSayTheirLineAFewTimesASecond)
{
    // Delta mode makes the reader take a single clear bit as an unchanged value, which is what
    // sends it looking for the state that is not there.
    g_deltaMode = true;
    CPlayer* receiver = clientPlayer();
    constexpr int kRecords = 300;
    int refused = 0;
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < kRecords; ++r) {
        CBitStream cut;
        // One bit fewer than the 14 values of a record: 13 are found unchanged, then the stream
        // ends and the record fails. Unlimited printing could give up to 13 lines for each of the
        // 300 records.
        for (int i = 0; i < 13; ++i)
            cut.write_bool(false);
        cut.ResetBitIndex();
        refused += receiver->ReadDelta(cut, nullptr, nullptr, false) ? 0 : 1;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(refused, kRecords);
    long lines = 0;
    const std::string text = "lastcorrectstate default: The thing that should not be";
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
        ++lines;
    // The cast drops the fraction of a second, and the added two cover partial seconds at both
    // ends. A run of 0.4 seconds is allowed 0 + 2 seconds' worth of lines.
    const long seconds = long(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()) + 2;
    EXPECT_LE(lines, seconds * long(LinesASecond::kLinesPerSecond));
}

TEST_F(PlayerTest, ServerNeverTakesRoleFlagsFromAPeer)
{
    processRole().hostsServer = true;
    ENetPeer clientPeer{};
    clientPeer.address.host = 0x0100007F;
    clientPeer.address.port = 5000;
    clientPeer.connectID = 9;
    CPlayer* own = manager->AddPlayer(&clientPeer);
    CPlayer forged;
    forged.rconFlag = forged.staffFlag = true;
    forged.team = 1;
    forged.stats[PS_SCORE] = 999;
    // The forged record is tried as coming from the player's own peer and with no peer at all.
    // Neither sender may change a server's player.
    for (_ENetPeer* from : {static_cast<_ENetPeer*>(&clientPeer), static_cast<_ENetPeer*>(nullptr)}) {
        CBitStream out, next;
        forged.WriteDelta(out, nullptr, next);
        out.ResetBitIndex();
        EXPECT_TRUE(own->ReadDelta(out, nullptr, from, false));
        // The values are ignored but still have to be read past; otherwise whatever follows in the
        // same message would be read from the wrong position.
        EXPECT_EQ(out.getBitIndex(), out.getBitsUsed()); // consumed
        EXPECT_FALSE(own->rconFlag);
        EXPECT_FALSE(own->staffFlag);
        // Not only the roles are refused: the forged team and score are dropped as well, so the
        // player keeps its starting values.
        EXPECT_EQ(own->team, 255);
        EXPECT_EQ(own->stats[PS_SCORE], 0);
    }
}

TEST_F(PlayerTest, CreateDataCarriesTheConnectId)
{
    ENetPeer peer{};
    peer.connectID = 0xABCDEF01;
    peer.address.host = 1;
    CPlayer p(&peer);
    CBitStream out;
    p.WriteCreateData(out);
    // The connect id is the last 32 bits of the creation data. Seeking from the end keeps the
    // check independent of how much is written before it.
    out.SetBitIndex(out.getBitsUsed() - 32);
    EXPECT_EQ(out.read_u32(), 0xABCDEF01u);

    CBitStream four;
    four.write_u32(77);
    four.ResetBitIndex();
    CPlayer* made = new CPlayer();
    EXPECT_TRUE(made->ReadCreateData(four, true));
    EXPECT_EQ(made->getConnectID(), 77u);
    // No AddPlayer was called for this player, so the count of 1 shows that ReadCreateData itself
    // entered it in the manager. That is also why the case does not delete it.
    EXPECT_EQ(manager->getPlayersCount(), 1);
    CBitStream three;
    // 16 + 8 bits make three bytes, one short of the 32-bit id, so the read has to report failure.
    three.write_u16(1);
    three.write_u8(1);
    three.ResetBitIndex();
    EXPECT_FALSE(made->ReadCreateData(three, false));
}

TEST_F(PlayerTest, SetNetworkIdRefusesIdsAboveTheTable)
{
    CPlayer p;
    p.SetNetworkID(40);
    // 65530 still fits in 16 bits, so nothing but the check against the table size stops it. The
    // refused call must leave 40 in place, in the player and in its name variables alike.
    p.SetNetworkID(65530);
    EXPECT_EQ(p.netId, 40);
    EXPECT_EQ(p.usernameVar.netId(), 40);
    EXPECT_EQ(p.characterNameVar.netId(), 40);
}

// A client learns the other players' names from its server's net variables
// 12 to 14; a server's text is cleaned as a player's own is, and a server
// takes no name from a peer.
TEST_F(PlayerTest, ReceivedNameVariablesReachThePlayersFieldsOnAClientOnly)
{
    // Builds a message as the receiver reads it: variable number, network id of the owner, then
    // the text. It comes back rewound, ready to read.
    auto message = [](u16 variable, u16 netId, const std::string& value) {
        CBitStream stream;
        stream.write_u16(variable);
        stream.write_u16(netId);
        stream.write_string(value);
        stream.ResetBitIndex();
        return stream;
    };
    CPlayer* other = clientPlayer();
    other->SetNetworkID(77);
    // The third row loses its line break and the whole colour sequence, including the printable
    // "[31m", while the brackets in the second row stay because no escape byte precedes them. The
    // last row is cut from 300 characters to 128.
    const struct
    {
        u16 variable;
        std::string sent;
        std::string expected;
    } cases[] = {
        {12, "bob", "bob"},
        {13, "[ABC]", "[ABC]"},
        {14, "Bob\nthe\x1b[31mBuilder", "BobtheBuilder"},
        {14, std::string(300, 'x'), std::string(128, 'x')},
    };
    for (const auto& c : cases) {
        CBitStream in = message(c.variable, 77, c.sent);
        ASSERT_TRUE(Receive_NetVariable(in));
        const std::string& field = c.variable == 12   ? other->getUsername()
                                   : c.variable == 13 ? other->getClantag()
                                                      : other->getCharacterName();
        EXPECT_EQ(field, c.expected) << c.variable;
    }

    // From here on the process is a server. The message is still accepted as read, but the name
    // must stay the 128 letters that the last row left.
    net->CreateServer();
    CBitStream fromPeer = message(14, 77, "Impostor");
    EXPECT_TRUE(Receive_NetVariable(fromPeer));
    EXPECT_EQ(other->getCharacterName(), std::string(128, 'x'));
    net->DisconnectServer();
}

TEST_F(PlayerTest, TrackedPointersEmptyWhenThePlayerGoes)
{
    // Both pointers are declared outside the player's block because the player writes null into
    // the tracked ones as it is destroyed, so they have to outlive it.
    CPlayer* slot = nullptr;
    CPlayer* other = nullptr;
    {
        CPlayer p;
        setPlayerRef(slot, &p);
        setPlayerRef(other, &p);
        // Pointing the variable elsewhere takes its address off the player's list. The
        // RemoveReference below therefore finds nothing and prints its line.
        setPlayerRef(other, nullptr);
        testing::internal::CaptureStdout();
        p.RemoveReference(&other);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("PLAYER BADASS NOT FOUND"), std::string::npos);
    }
    EXPECT_EQ(slot, nullptr);
}

TEST_F(PlayerTest, ServerSettersActOnlyOnAServer)
{
    CPlayer p;
    // Before the role is set both setters must do nothing, not even set infoChanged.
    p.server_setTeamNum(1);
    p.server_setCoins(100);
    EXPECT_EQ(p.team, 255);
    EXPECT_EQ(p.coins, 0);
    EXPECT_FALSE(p.infoChanged);
    processRole().hostsServer = true;
    p.server_setTeamNum(1);
    EXPECT_EQ(p.team, 1);
    EXPECT_TRUE(p.infoChanged);
    struct Case { s32 in; s16 out; };
    // The input is 32 bits wide but the stat only 16, so the value is limited before it is stored:
    // 40000 becomes 32765, where a plain cast would wrap to -25536. Negative amounts become 0.
    for (Case c : {Case{40000, 32765}, Case{-5, 0}, Case{12, 12}}) {
        p.server_setCoins(c.in);
        EXPECT_EQ(p.stats[PS_COINS], c.out);
    }
}

TEST_F(PlayerTest, UpdateKeepsAHumansSelfReferenceOnTheServer)
{
    processRole().hostsServer = true;
    CPlayer* human = manager->AddPlayer(nullptr, new CPlayer());
    CPlayer* bot = manager->AddPlayer(nullptr, new CPlayer());
    bot->bot = true;
    manager->Update();
    // The two players differ only in the bot flag, so that flag alone decides whether the
    // reference is there after the manager's update.
    EXPECT_EQ(human->selfRef, human);
    EXPECT_EQ(bot->selfRef, nullptr);
}

// The name lines of the chat: the first chosen name and later renames, with
// the user name where the security settings hide the player's name (except
// to the player itself).
TEST_F(PlayerTest, NameLinesTellTheFirstNameAndRenamesAndHideAHiddenName)
{
    CTaskScheduler scheduler(30);
    // Tick 1 is not a multiple of 30, which keeps the once-a-second work of Update out of the way.
    scheduler.tickCount = 1;
    const ProcessRole role = processRole();
    processRole() = ProcessRole{};
    CChatConsole chat;
    playerSecurity().isPlayerNameHidden = [](CPlayer* p) { return p->username == "hidden"; };
    CPlayer* const slot0 = CPlayer::localPlayers[0];
    // "Unnamed player" and "Peasant" both count as no name chosen yet, so they give "connected"
    // and not "is now known as". The "as" part is left out only when the real new name equals the
    // user name; a hidden Ghost still differs from it, hence "hidden connected as hidden".
    struct Case
    {
        const char* username;
        const char* before; // the name announced before
        const char* after;
        bool ownPlayer; // entry 0 of the local players
        const char* line;
    } cases[] = {
        {"bob", "Unnamed player", "bob", false, "bob connected"},
        {"bob", "Unnamed player", "Bobby", false, "bob connected as Bobby"},
        {"bob", "Peasant", "Bobby", false, "bob connected as Bobby"},
        {"bob", "Bobby", "Rob", false, "bob is now known as Rob"},
        {"hidden", "Unnamed player", "Ghost", false, "hidden connected as hidden"},
        {"hidden", "Unnamed player", "Ghost", true, "hidden connected as Ghost"},
        {"hidden", "Ghost", "Spook", false, "hidden is now known as hidden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CPlayer* player = manager->AddPlayer(nullptr, new CPlayer());
        player->username = c.username;
        player->announcedName = c.before;
        player->characterName = c.after;
        CPlayer::localPlayers[0] = c.ownPlayer ? player : nullptr;
        const u32 before = chat.getLines().size();
        player->Update();
        ASSERT_EQ(chat.getLines().size(), before + 1);
        EXPECT_EQ(toUtf8(chat.getLines()[before].text), c.line);
        EXPECT_EQ(chat.getLines()[before].colour, ConsoleColour::INFO);
        // The real name is remembered even when the line showed the user name instead. Remembering
        // the shown one would make the next update see a rename again.
        EXPECT_EQ(player->announcedName, c.after);
        player->Update();
        EXPECT_EQ(chat.getLines().size(), before + 1) << "told once";
        manager->RemovePlayer(player);
    }
    CPlayer::localPlayers[0] = slot0;
    processRole() = role;
}

// A client's own player without moderator rights finds a debug level it set
// back at 0 within a second, unless a feature or a flag grants it.
TEST_F(PlayerTest, AClientsOwnPlayerLosesTheDebugLevelWithoutTheRightToIt)
{
    CTaskScheduler scheduler(30);
    CApplicationState app;
    const ProcessRole role = processRole();
    // Static, so that the hook below can read it without a capture while the loop changes it from
    // row to row.
    static std::string granted;
    playerSecurity().checkAccessFeature = [](CPlayer*, const std::string& feature) { return feature == granted; };
    struct Case
    {
        const char* name;
        bool server;
        bool local;
        bool rcon;
        const char* feature;
        int after;
    } cases[] = {
        {"plain client player", false, true, false, "", 0},
        {"with debug_mode", false, true, false, "debug_mode", 1},
        {"with admin_color", false, true, false, "admin_color", 1},
        {"with the rcon flag", false, true, true, "", 1},
        {"not local", false, false, false, "", 1},
        {"on a server", true, true, false, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        processRole().hostsServer = c.server;
        granted = c.feature;
        CPlayer* player = manager->AddPlayer(nullptr, new CPlayer());
        player->local = c.local;
        player->rconFlag = c.rcon;
        app.g_debug = 1;
        // At 30 ticks a second, 31 is no whole second and 60 is, so the first update must leave
        // the level alone and the second one decides.
        scheduler.tickCount = 31;
        player->Update();
        EXPECT_EQ(app.g_debug, 1) << "only on whole seconds";
        scheduler.tickCount = 60;
        player->Update();
        EXPECT_EQ(app.g_debug, c.after);
        manager->RemovePlayer(player);
    }
    processRole() = role;
}

} // namespace

namespace {

// The camera the report reads and the packets it sends, for the case below.
Vec2f g_camera;
bool g_hasCamera = true;
// Counted by a hook without captures, so it has to live outside the case and is set back to 0 at
// its start.
int g_sent = 0;

TEST_F(PlayerTest, ALocalPlayerWithoutABlobReportsWhereTheCameraLooksOnceASecond)
{
    CTaskScheduler scheduler(30);
    PlayerViewServices& view = playerViewServices();
    // The services are shared by the whole process, and view is a reference to them, so a copy is
    // kept to write back at the end.
    const PlayerViewServices saved = view;
    view.cameraPosition = [](Vec2f& at) {
        at = g_camera;
        return g_hasCamera;
    };
    view.sendSpectatorPosition = [] { ++g_sent; };
    g_sent = 0;
    g_hasCamera = true;
    CPlayer* player = clientPlayer();
    CPlayer* const before = CPlayer::localPlayer;
    CPlayer::localPlayer = player;
    // Moves the clock and the camera, then runs exactly one update, so each check below looks at
    // the effect of a single tick.
    auto at = [&](u64 tick, Vec2f camera) {
        scheduler.tickCount = tick;
        g_camera = camera;
        player->Update();
    };
    at(30, Vec2f(25, 0));
    EXPECT_EQ(g_sent, 0) << "25 pixels from the last report";
    // The position follows the camera on each whole second even when the move is too small to be
    // sent.
    EXPECT_EQ(player->viewPosition, Vec2f(25, 0));
    at(31, Vec2f(100, 0));
    EXPECT_EQ(g_sent, 0) << "only on whole seconds";
    EXPECT_EQ(player->viewPosition, Vec2f(25, 0));
    // Distance is measured from the last position sent, still (0, 0), and not from the last one
    // seen: from (25, 0) this would be a move of only 6 pixels.
    at(60, Vec2f(31, 0));
    EXPECT_EQ(g_sent, 1) << "31 pixels";
    EXPECT_EQ(player->sentViewPosition, Vec2f(31, 0));
    at(90, Vec2f(31, 30));
    EXPECT_EQ(g_sent, 1) << "30 pixels from the last report is not more than 30";
    at(120, Vec2f(31, 62));
    // 62 pixels from the last report at (31, 0).
    EXPECT_EQ(g_sent, 2);
    // Without a camera the position stays where it was (where the blob died).
    g_hasCamera = false;
    player->viewPosition = Vec2f(400, 62);
    at(150, Vec2f(0, 0));
    // The blob's last position is 369 pixels from the last report, so it is sent although no
    // camera answers.
    EXPECT_EQ(g_sent, 3);
    EXPECT_EQ(player->sentViewPosition, Vec2f(400, 62));
    // A player with a blob, or one that is not the local player, reports nothing.
    g_hasCamera = true;
    CPlayer::localPlayer = nullptr;
    at(180, Vec2f(900, 900));
    EXPECT_EQ(g_sent, 3);
    EXPECT_EQ(player->viewPosition, Vec2f(400, 62));
    CPlayer::localPlayer = before;
    view = saved;
}

TEST(SpectatorDistance, TheFastSquareRootIsCloseAndZeroStaysZero)
{
    // Zero has to come out exactly. The other lengths may be off by 0.2 percent, which is 0.06 for
    // 30.
    EXPECT_EQ(spectatorDistance(Vec2f(5, 5), Vec2f(5, 5)), 0.0f);
    for (f32 d : {1.0f, 30.0f, 31.0f, 1000.0f})
        EXPECT_NEAR(spectatorDistance(Vec2f(0, 0), Vec2f(d, 0)), d, d * 0.002f) << d;
}

} // namespace
