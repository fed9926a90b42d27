// Players talking over the game connection, end to end on the real server:
// chat on every channel reaches our own clients and the server's chat log;
// a player logs in to the remote console with packet 10 and kicks another;
// a muted player's line becomes the mute notice; and the hostile inputs
// (a spoofed connection id, a login in mixed case whose password must show
// nowhere, control bytes in chat and names, overlong lines, the server's own
// notices sent by a client, a thousand wrong passwords).
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/TextUtils.h"
#include "data/BitStream.h"
#include "support/ChatLog.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/ProtocolClient.h"
#include "support/ServerWithClient.h"
#include "support/TcpLineClient.h"

using namespace orvtest;
using namespace std::chrono_literals;

namespace {

constexpr const char* kPassword = "Zebra4711Secret";

struct ChatLine
{
    uint8_t channel = 0;
    uint32_t connectId = 0;
    std::string text;
};

CBitStream chatPacket(uint8_t channel, const core::stringw& text)
{
    CBitStream stream;
    stream.write_u8(9);
    stream.write_u8(channel);
    stream.write_stringw(text);
    return stream;
}

CBitStream rconPacket(const std::string& line)
{
    CBitStream stream;
    stream.write_u8(10);
    stream.write_stringw(fromUtf8(line));
    return stream;
}

std::optional<ChatLine> nextChat(ProtocolClient& client, std::chrono::milliseconds timeout = 60s)
{
    auto packet = client.waitFor(9, timeout);
    if (!packet)
        return std::nullopt;
    ChatLine line;
    core::stringw text;
    if (!packet->saferead_u8(line.channel) || !packet->saferead_u32(line.connectId) || !packet->saferead_stringw(text))
        return std::nullopt;
    line.text = toUtf8(text);
    return line;
}

std::optional<std::string> nextRconText(ProtocolClient& client, std::chrono::milliseconds timeout = 60s)
{
    auto packet = client.waitFor(10, timeout);
    if (!packet)
        return std::nullopt;
    core::stringw text;
    if (!packet->saferead_stringw(text))
        return std::nullopt;
    return toUtf8(text);
}

// The next text that is one of the remote console's own answers to the
// client's lines: a player whose level may watch the console gets the
// console's lines as packet 10 too, in between.
std::string nextRconAnswer(ProtocolClient& client)
{
    while (auto text = nextRconText(client))
        if (text->rfind("Rcon ", 0) == 0 || text->rfind("You ", 0) == 0 || text->rfind("Unknown/inaccessible", 0) == 0)
            return *text;
    return "";
}

// Waits until a line of the process's output holds the text, servicing the
// speaker's connection meanwhile: a peer that leaves the server's snapshots
// unanswered for long is dropped.
bool shownServicing(ProtocolClient& speaker, OrvProcess& process, const std::string& text,
                    std::chrono::milliseconds timeout = 60s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!process.waitForLine(text, 200ms)) {
        if (speaker.ended || std::chrono::steady_clock::now() >= deadline)
            return false;
        speaker.service(50ms);
    }
    return true;
}

// The speaker says the line on channel 0 once a second until the process
// shows `shown`; false when it has not after a minute.
bool shownWhileSpeaking(ProtocolClient& speaker, OrvProcess& process, const core::stringw& line,
                        const std::string& shown)
{
    for (int i = 0; i < 60; ++i) {
        speaker.send(chatPacket(0, line));
        if (shownServicing(speaker, process, shown, 1s))
            return true;
    }
    return false;
}

// Every file below the folder's Logs, joined.
std::string allLogs(const TempDir& dir)
{
    std::string all;
    for (const std::string& name : listDir(dir.file("Logs")))
        if (auto text = readFile(dir.file("Logs/" + name)))
            all += *text;
    return all;
}

// BEL, C1 controls, and an ESC that is not one of the console's own colour
// sequences (it colours standard output with "ESC[38;2;...m" and "ESC[0m").
bool hasControlByte(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x07)
            return true;
        if (c == 0x1B && text.compare(i, 6, "\x1b[38;2") != 0 && text.compare(i, 4, "\x1b[0m") != 0)
            return true;
        if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80)
            return true;
    }
    return false;
}

class ServerWithPassword
{
public:
    explicit ServerWithPassword(const std::string& extraConfig = "") : port(prepare(extraConfig)),
        server(dir.path(), {"port", std::to_string(port)})
    {
    }
    int build() const { return buildFromServerOutput(server.output()); }
    bool join(ProtocolClient& client, const std::string& name)
    {
        return client.connect(port) && client.joinUntil(JoinStep::InGame, static_cast<uint32_t>(build()), name);
    }
    TempDir dir;
    const int port;
    OrvProcess server;

private:
    int prepare(const std::string& extraConfig)
    {
        prepareServerDir(dir.path());
        writeFile(dir.file("autoconfig.cfg"),
                  std::string("sv_compression = 1\nsv_rconpassword = ") + kPassword + "\n" + extraConfig);
        return freePort();
    }
};

} // namespace

TEST(ChatE2E, LinesOnEveryChannelReachOurClientsAndTheServersChatLog)
{
    // Rules that place nobody on a team: the three players share the
    // teamless "team", so every channel reaches all of them.
    ServerWithClient game(true, [](const TempDir& dir) {
        const std::string mode = dir.file("Base/Rules/Base/gamemode.cfg");
        std::string text = readFile(mode).value_or("");
        const std::string scripts = "scripts = BaseRules.as; BaseSky.as";
        const auto at = text.find(scripts);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, scripts.size(), "scripts = BaseSky.as");
        writeFile(mode, text);
    });
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output();
    OrvProcess& first = game.startClient();
    ASSERT_TRUE(first.waitForLine("Client: joined the server's game")) << first.output() << game.server.output();
    // The second client joins after the first, so both are in game before
    // Alice speaks.
    TempDir secondDir;
    prepareServerDir(secondDir.path());
    OrvProcess second(secondDir.path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(game.port)}));
    ASSERT_TRUE(second.waitForLine("Client: joined the server's game")) << second.output();

    ProtocolClient alice;
    ASSERT_TRUE(alice.connect(game.port));
    ASSERT_TRUE(alice.joinUntil(JoinStep::InGame, static_cast<uint32_t>(buildFromServerOutput(game.server.output())),
                                "Alice"));
    for (uint8_t channel : {0, 1, 2})
        alice.send(chatPacket(channel, fromUtf8("line on channel " + std::to_string(channel))));

    for (uint8_t channel : {0, 1, 2}) {
        const auto line = nextChat(alice);
        ASSERT_TRUE(line.has_value()) << game.server.output();
        EXPECT_EQ(line->channel, channel);
        EXPECT_EQ(line->connectId, alice.connectId());
        EXPECT_EQ(line->text, "line on channel " + std::to_string(channel));
    }
    ASSERT_TRUE(game.server.waitForLine("<Alice> * line on channel 2 *")) << game.server.output();
    const std::string log = chatLog(game.serverDir);
    EXPECT_NE(log.find("<Alice> line on channel 0"), std::string::npos) << log;
    EXPECT_NE(log.find("<Alice> * line on channel 1 *"), std::string::npos) << log;
    EXPECT_NE(log.find("<Alice> * line on channel 2 *"), std::string::npos) << log;
    // A client shows a line only from a player its copy of the world holds.
    // Under load the server may take Alice's map answer and her lines in
    // the tick in which she joined: the lines it relays then reach our
    // clients before the snapshot that brings them her player, and are
    // dropped there. So she speaks until each client shows her line under
    // her name: the client holds her player then, and its copy of her name
    // (names replicate separately).
    for (OrvProcess* client : {&first, &second})
        EXPECT_TRUE(shownWhileSpeaking(alice, *client, L"who is speaking", "<Alice> who is speaking"))
            << client->output();
    // Then her lines on every channel reach both, under her name. Each
    // client's own player is bound to it, and none of the three has a team,
    // so the team line is theirs too.
    for (uint8_t channel : {0, 1, 2})
        alice.send(chatPacket(channel, fromUtf8("heard on channel " + std::to_string(channel))));
    for (OrvProcess* client : {&first, &second}) {
        EXPECT_TRUE(shownServicing(alice, *client, "<Alice> heard on channel 0")) << client->output();
        EXPECT_TRUE(shownServicing(alice, *client, "<Alice> * heard on channel 1 *")) << client->output();
        EXPECT_TRUE(shownServicing(alice, *client, "<Alice> * heard on channel 2 *")) << client->output();
    }
}

TEST(ChatE2E, APlayerInGameInTheTickOfItsJoinIsNamedOnOurClients)
{
    // Alice sends her name and her map answer at once, before the map has
    // come (as a client may whose answers queue up behind a busy server's
    // tick): the server takes both in one tick, in which her player is new
    // and her peer comes in game together. Our client, in game before her,
    // must learn her name all the same.
    ServerWithClient game(true);
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output();
    OrvProcess& first = game.startClient();
    ASSERT_TRUE(first.waitForLine("Client: joined the server's game")) << first.output() << game.server.output();
    ProtocolClient alice;
    ASSERT_TRUE(alice.connect(game.port));
    ASSERT_TRUE(alice.joinUntil(JoinStep::CachesSent, static_cast<uint32_t>(buildFromServerOutput(game.server.output())),
                                "Alice"));
    ASSERT_TRUE(alice.waitFor(5).has_value()) << game.server.output();
    CBitStream scripts;
    scripts.write_u8(5);
    scripts.write_u32(alice.key);
    scripts.write_string("Alice");
    CBitStream mapAnswer;
    mapAnswer.write_u8(11);
    mapAnswer.write_u32(12345);
    alice.send(scripts);
    alice.send(mapAnswer);
    EXPECT_TRUE(shownWhileSpeaking(alice, first, L"who is speaking", "<Alice> who is speaking"))
        << first.output() << game.server.output();
}

// On the server: players whose character name begins with Blue go to team
// 1, everybody else to team 0. On each client (its own copy of the script):
// its own team and, sorted, the teams of the other players it knows (their
// names do not reach the clients' copies yet).
const char* const kTeamsScript =
    "string shown = \"\";\n"
    "void onTick(CRules@ this) {\n"
    "  if (isServer()) {\n"
    "    for (int i = 0; i < getPlayerCount(); i++) {\n"
    "      CPlayer@ p = getPlayer(i);\n"
    "      if (p is null || p.isBot()) continue;\n"
    "      u8 team = p.getCharacterName().find(\"Blue\") == 0 ? 1 : 0;\n"
    "      if (p.getTeamNum() != team) p.server_setTeamNum(team);\n"
    "    }\n"
    "    return;\n"
    "  }\n"
    "  CPlayer@ me = getLocalPlayer();\n"
    "  if (me is null) return;\n"
    "  int[] others;\n"
    "  for (int i = 0; i < getPlayerCount(); i++) {\n"
    "    CPlayer@ p = getPlayer(i);\n"
    "    if (p !is null && p !is me) others.push_back(p.getTeamNum());\n"
    "  }\n"
    "  others.sortAsc();\n"
    "  string now = \"own team \" + me.getTeamNum() + \" others\";\n"
    "  for (uint i = 0; i < others.length(); i++) now += \" \" + others[i];\n"
    "  if (now != shown) {\n"
    "    shown = now;\n"
    "    print(now);\n"
    "  }\n"
    "}\n";

TEST(ChatE2E, TeamChatReachesTheSendersTeamAndStaysHiddenFromTheOther)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) { added = addBaseRulesScript(dir.path(), "Teams.as", kTeamsScript); });
    ASSERT_TRUE(added);
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output();
    // Two clients of our own, on the two teams.
    auto startNamed = [&](TempDir& dir, const std::string& name) {
        prepareServerDir(dir.path());
        // The client runs the rules' scripts from its own copy of the game.
        EXPECT_TRUE(addBaseRulesScript(dir.path(), "Teams.as", kTeamsScript));
        writeFile(dir.file("autoconfig.cfg"), "cl_name = " + name + "\n");
        return std::make_unique<OrvProcess>(dir.path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(game.port)}));
    };
    TempDir redDir, blueDir;
    auto red = startNamed(redDir, "RedOne");
    ASSERT_TRUE(red->waitForLine("Client: joined the server's game")) << red->output() << game.server.output();
    auto blue = startNamed(blueDir, "BlueOne");
    ASSERT_TRUE(blue->waitForLine("Client: joined the server's game")) << blue->output();

    ProtocolClient alice;
    ASSERT_TRUE(alice.connect(game.port));
    ASSERT_TRUE(alice.joinUntil(JoinStep::InGame, static_cast<uint32_t>(buildFromServerOutput(game.server.output())),
                                "Alice"));
    // Each client knows the three players' teams: its own, the other
    // client's and Alice's (team 0).
    ASSERT_TRUE(red->waitForLine("own team 0 others 0 1")) << red->output() << game.server.output();
    ASSERT_TRUE(blue->waitForLine("own team 1 others 0 0")) << blue->output();

    // Alice's team line, then a line for everybody: reliable and in order,
    // so once the second is shown the first has come too.
    alice.send(chatPacket(1, L"red team meets at the tent"));
    alice.send(chatPacket(0, L"hello everybody"));
    ASSERT_TRUE(red->waitForLine("> * red team meets at the tent *")) << red->output();
    ASSERT_TRUE(red->waitForLine("> hello everybody")) << red->output();
    ASSERT_TRUE(blue->waitForLine("> hello everybody")) << blue->output();
    EXPECT_EQ(blue->output().find("red team meets"), std::string::npos) << blue->output();
    EXPECT_EQ(allLogs(blueDir).find("red team meets"), std::string::npos);
    // The server shows and logs every line.
    ASSERT_TRUE(game.server.waitForLine("<Alice> * red team meets at the tent *")) << game.server.output();
    EXPECT_NE(chatLog(game.serverDir).find("<Alice> * red team meets at the tent *"), std::string::npos);
}

// On a client: once its own player is there, it asks for team 1, head 7
// and a spawn. On the server: the rules hear the asks.
const char* const kAskScript =
    "bool asked = false;\n"
    "void onTick(CRules@ this) {\n"
    "  if (isServer()) {\n"
    "    for (int i = 0; i < getPlayerCount(); i++) {\n"
    "      CPlayer@ p = getPlayer(i);\n"
    "      if (p !is null && !p.isBot() && p.getHead() == 7 && !p.hasTag(\"head seen\")) {\n"
    "        p.Tag(\"head seen\");\n"
    "        print(\"head of \" + p.getCharacterName() + \" is 7\");\n"
    "      }\n"
    "    }\n"
    "    return;\n"
    "  }\n"
    "  CPlayer@ me = getLocalPlayer();\n"
    "  if (asked || me is null) return;\n"
    "  asked = true;\n"
    "  me.client_ChangeTeam(1);\n"
    "  me.client_ChangeHead(7);\n"
    "  me.client_RequestSpawn();\n"
    "  print(\"asked for team, head and spawn\");\n"
    "}\n"
    "void onPlayerRequestTeamChange(CRules@ this, CPlayer@ player, u8 newteam) {\n"
    "  print(\"team change asked by \" + player.getCharacterName() + \" for \" + newteam);\n"
    "}\n";

TEST(PlayerInfoE2E, AClientsScriptAsksItsServerForATeamAHeadAndASpawn)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) { added = addBaseRulesScript(dir.path(), "Ask.as", kAskScript); });
    ASSERT_TRUE(added);
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output();
    // The client runs the rules' scripts from its own copy of the game.
    ASSERT_TRUE(addBaseRulesScript(game.clientDir.path(), "Ask.as", kAskScript));
    writeFile(game.clientDir.file("autoconfig.cfg"), "cl_name = Asker\n");
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("asked for team, head and spawn")) << client.output() << game.server.output();
    // Packet 21 twice (team, then head), then packet 7: the rules hear the
    // team change, the head arrives, and the first spawn request makes the
    // player join a team and spawn (the Base rules).
    EXPECT_TRUE(game.server.waitForLine("team change asked by Asker for 1")) << game.server.output();
    EXPECT_TRUE(game.server.waitForLine("head of Asker is 7")) << game.server.output();
    EXPECT_TRUE(game.server.waitForLine("Asker joined ")) << game.server.output();
    EXPECT_EQ(game.server.output().find("Player not found server_RecdPlayerInfo"), std::string::npos);
}

TEST(ChatE2E, ControlBytesLeaveNoTraceAndOverlongLinesAreDropped)
{
    ServerWithPassword game;
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output();
    ProtocolClient alice;
    ASSERT_TRUE(game.join(alice, "Alice"));

    // ESC with a colour sequence, BEL, and the C1 controls NEL and CSI.
    core::stringw hostile = L"red";
    hostile.append(wchar_t(0x1B));
    hostile += L"[31mtext";
    hostile.append(wchar_t(0x07));
    hostile.append(wchar_t(0x85));
    hostile.append(wchar_t(0x9B));
    hostile += L"end";
    alice.send(chatPacket(0, hostile));
    const auto cleaned = nextChat(alice);
    ASSERT_TRUE(cleaned.has_value()) << game.server.output();
    EXPECT_EQ(cleaned->text, "red[31mtextend");

    // A name with the same bytes, sent as the player's info.
    CBitStream info;
    info.write_u8(21);
    info.write_u32(alice.connectId());
    info.write_string("Ev\x1b[1mil\xc2\x85");
    info.write_string("");
    info.write_u8(255);
    info.write_u16(255);
    info.write_u8(0);
    info.write_u16(255);
    info.write_u8(0);
    info.write_u8(0);
    info.write_u8(0);
    alice.send(info);

    core::stringw longest;
    for (int i = 0; i < 300; ++i)
        longest.append(L'x');
    core::stringw tooLong = longest;
    tooLong.append(L'y');
    alice.send(chatPacket(0, tooLong));
    alice.send(chatPacket(0, longest));
    const auto kept = nextChat(alice);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->text, std::string(300, 'x'));

    alice.send(chatPacket(0, L"after the name"));
    const auto after = nextChat(alice);
    ASSERT_TRUE(after.has_value());
    ASSERT_TRUE(game.server.waitForLine("after the name")) << game.server.output();

    const std::string log = chatLog(game.dir);
    EXPECT_NE(log.find("red[31mtextend"), std::string::npos) << log;
    EXPECT_EQ(log.find(std::string(300, 'x') + "y"), std::string::npos);
    EXPECT_NE(log.find(std::string(300, 'x')), std::string::npos);
    EXPECT_FALSE(hasControlByte(log)) << log;
    EXPECT_FALSE(hasControlByte(allLogs(game.dir)));
    EXPECT_FALSE(hasControlByte(game.server.output()));
}

TEST(ChatE2E, AMutedPlayersLineBecomesTheMuteNotice)
{
    ServerWithPassword game;
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output();
    ProtocolClient admin;
    ProtocolClient noisy;
    ASSERT_TRUE(game.join(admin, "Admin"));
    ASSERT_TRUE(game.join(noisy, "Noisy"));
    admin.send(rconPacket(std::string("/login ") + kPassword));
    ASSERT_EQ(nextRconText(admin).value_or(""), "Rcon authentication passed");
    // The remote-console level does everything silently: no log line, the command runs.
    admin.send(rconPacket("/mute Noisy 5"));
    ASSERT_TRUE(game.server.waitForLine("Player: Noisy; Muted for 5 minutes")) << game.server.output();
    EXPECT_EQ(game.server.output().find("[RCON Admin] /mute"), std::string::npos);

    noisy.send(chatPacket(0, L"buy cheap gold"));
    const auto notice = nextChat(admin);
    ASSERT_TRUE(notice.has_value()) << game.server.output();
    EXPECT_EQ(notice->text, "[Player muted on this server]");
    EXPECT_EQ(notice->connectId, noisy.connectId());
    // The next line within the hour goes nowhere; an unmuted player's does.
    noisy.send(chatPacket(0, L"buy more gold"));
    admin.send(chatPacket(0, L"still here"));
    const auto next = nextChat(admin);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->text, "still here");
    EXPECT_EQ(game.server.output().find("gold"), std::string::npos);
}

TEST(RconE2E, ALoginInMixedCaseRunsKickidAndThePasswordShowsNowhere)
{
    ServerWithPassword game("sv_tcpr = 1\n");
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output();
    TempDir clientDir;
    prepareServerDir(clientDir.path());
    OrvProcess victim(clientDir.path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(game.port)}));
    ASSERT_TRUE(victim.waitForLine("Client: joined the server's game")) << victim.output();

    ProtocolClient admin;
    ASSERT_TRUE(game.join(admin, "Admin"));
    // Before logging in, the command is refused.
    admin.send(rconPacket("/players"));
    EXPECT_EQ(nextRconText(admin).value_or(""), "Unknown/inaccessible rcon command : /players for role Normal");
    admin.send(rconPacket(std::string("/LoGiN ") + kPassword));
    ASSERT_EQ(nextRconText(admin).value_or(""), "Rcon authentication passed") << game.server.output();
    // Refused before the login: the line was logged under the player's name.
    EXPECT_TRUE(game.server.waitForLine("[RCON Admin] /players")) << game.server.output();
    admin.send(rconPacket("/players"));
    ASSERT_TRUE(game.server.waitForLine("(ip 127.0.0.1)")) << game.server.output();
    std::optional<int> victimId;
    const std::regex listed(R"(\[([^\]]+)\] \(id (\d+)\) \(ip)");
    for (const std::string& line : game.server.outputLines()) {
        std::smatch match;
        if (std::regex_search(line, match, listed) && match[1].str() != "Admin")
            victimId = std::stoi(match[2].str());
    }
    ASSERT_TRUE(victimId.has_value()) << game.server.output();
    admin.send(rconPacket("/kickid " + std::to_string(*victimId)));
    ASSERT_TRUE(game.server.waitForLine("/kickid " + std::to_string(*victimId))) << game.server.output();
    EXPECT_TRUE(game.server.waitForLine("left the game")) << game.server.output();

    // A wrong login in another case, and one with the other prefix and a word after the password.
    // Logged in, the admin may watch the console: its lines come in between.
    admin.send(rconPacket("/logout"));
    EXPECT_EQ(nextRconAnswer(admin), "Rcon logout successful");
    admin.send(rconPacket(std::string("/LOGIN x") + kPassword));
    EXPECT_EQ(nextRconAnswer(admin), "Rcon authentication failed");
    admin.send(rconPacket(std::string("\\login ") + kPassword + " extra"));
    EXPECT_EQ(nextRconAnswer(admin), "Rcon authentication passed");
    admin.send(rconPacket("/logout"));
    EXPECT_EQ(nextRconAnswer(admin), "Rcon logout successful");

    // A second player takes over nothing of the first one's login.
    ProtocolClient other;
    ASSERT_TRUE(game.join(other, "Other"));
    other.send(rconPacket("/kickid 1"));
    EXPECT_EQ(nextRconText(other).value_or(""), "Unknown/inaccessible rcon command : /kickid 1 for role Normal");
    ASSERT_TRUE(game.server.waitForLine("[RCON Other] /kickid 1")) << game.server.output();

    // The TCP remote console: an operator types the login in another case.
    TcpLineClient operatorConsole(game.port);
    ASSERT_TRUE(operatorConsole.connected);
    operatorConsole.send(std::string(kPassword) + "\r\n");
    ASSERT_TRUE(game.server.waitForLine("TCPR: client " + operatorConsole.name() + " is now authenticated."))
        << game.server.output();
    operatorConsole.send(std::string("/LoGiN ") + kPassword + "\r\n/echo after the login\r\n");
    ASSERT_TRUE(operatorConsole.waitFor("after the login", defaultTimeout)) << operatorConsole.received;
    EXPECT_NE(operatorConsole.received.find("/LoGiN ********"), std::string::npos) << operatorConsole.received;

    game.server.interrupt();
    ASSERT_TRUE(game.server.waitForExit().has_value());
    const std::string secret = kPassword;
    operatorConsole.drain();
    EXPECT_EQ(operatorConsole.received.find(secret), std::string::npos);
    EXPECT_EQ(game.server.output().find(secret), std::string::npos);
    EXPECT_EQ(game.server.errorOutput().find(secret), std::string::npos);
    EXPECT_EQ(victim.output().find(secret), std::string::npos);
    EXPECT_EQ(allLogs(game.dir).find(secret), std::string::npos);
    EXPECT_EQ(allLogs(clientDir).find(secret), std::string::npos);
}

// Every packet 10 text that came within the wait, in order.
std::vector<std::string> rconTextsUntil(ProtocolClient& client, const std::string& marker)
{
    std::vector<std::string> texts;
    while (auto text = nextRconText(client)) {
        texts.push_back(*text);
        if (text->find(marker) != std::string::npos)
            break;
    }
    return texts;
}

bool anyHas(const std::vector<std::string>& texts, const std::string& part)
{
    for (const std::string& text : texts)
        if (text.find(part) != std::string::npos)
            return true;
    return false;
}

TEST(RconE2E, PlayersWhoMayWatchTheConsoleGetItsLinesAndNoPasswordAmongThem)
{
    ServerWithPassword game;
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output();
    ProtocolClient watcher;
    ASSERT_TRUE(game.join(watcher, "Watcher"));
    // The remote-console level may watch the console.
    watcher.send(rconPacket(std::string("/login ") + kPassword));
    ASSERT_EQ(nextRconText(watcher).value_or(""), "Rcon authentication passed") << game.server.output();

    ProtocolClient bob;
    ASSERT_TRUE(game.join(bob, "Bob"));
    bob.send(chatPacket(0, L"hello from bob"));
    ASSERT_TRUE(nextChat(bob).has_value());
    // A refused line that names the password property, and a wrong login
    // whose guess holds the password.
    const std::string otherSecret = "Quagga0815Other";
    bob.send(rconPacket("/sv_rconpassword " + otherSecret));
    EXPECT_EQ(nextRconText(bob).value_or("").rfind("Unknown/inaccessible rcon command : /sv_rconpassword", 0), 0u);
    bob.send(rconPacket(std::string("/LoGiN x") + kPassword));
    EXPECT_EQ(nextRconText(bob).value_or(""), "Rcon authentication failed");
    // The watcher changes the password and prints a marker.
    watcher.send(rconPacket("/sv_rconpassword " + otherSecret));
    watcher.send(rconPacket("/echo end of the watch"));
    const std::vector<std::string> watched = rconTextsUntil(watcher, "end of the watch");
    ASSERT_TRUE(anyHas(watched, "end of the watch")) << ::testing::PrintToString(watched) << game.server.output();

    // The console's lines, the chat console's too, as the server printed them.
    EXPECT_TRUE(anyHas(watched, "Bob")) << ::testing::PrintToString(watched);
    EXPECT_TRUE(anyHas(watched, "<Bob> hello from bob")) << ::testing::PrintToString(watched);
    EXPECT_TRUE(anyHas(watched, "[RCON Bob] /sv_rconpassword")) << ::testing::PrintToString(watched);
    EXPECT_TRUE(anyHas(watched, "[RCON Bob] (trying to login, but has the wrong password)"))
        << ::testing::PrintToString(watched);
    EXPECT_TRUE(anyHas(watched, "/echo end of the watch")) << ::testing::PrintToString(watched);
    // Sent as printed: no time stamp in front.
    const std::regex stamped(R"(^\[\d\d:\d\d:\d\d\])");
    for (const std::string& text : watched)
        EXPECT_FALSE(std::regex_search(text, stamped)) << text;

    // Bob's level may not watch: the only packet 10 texts he got are the
    // answers to his own lines.
    bob.send(chatPacket(0, L"bob again"));
    ASSERT_TRUE(nextChat(bob).has_value());
    std::vector<std::string> bobsTexts;
    while (auto text = nextRconText(bob, 200ms))
        bobsTexts.push_back(*text);
    EXPECT_TRUE(bobsTexts.empty()) << ::testing::PrintToString(bobsTexts);
    int bobsPackets = 0;
    for (uint8_t type : bob.receivedTypes)
        bobsPackets += type == 10;
    EXPECT_EQ(bobsPackets, 2);

    for (const std::string& secret : {std::string(kPassword), otherSecret}) {
        EXPECT_FALSE(anyHas(watched, secret)) << ::testing::PrintToString(watched);
        EXPECT_EQ(game.server.output().find(secret), std::string::npos) << secret;
        EXPECT_EQ(allLogs(game.dir).find(secret), std::string::npos) << secret;
    }
}

TEST(RconE2E, AThousandWrongPasswordsFromOneAddressLeaveAnotherAddressFree)
{
    ServerWithPassword game;
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output();
    ProtocolClient guesser;
    ASSERT_TRUE(game.join(guesser, "Guesser"));
    for (int i = 0; i < 1000; ++i)
        guesser.send(rconPacket("/login guess" + std::to_string(i)));
    // The right password from the guessing address, right behind its guesses:
    // it meets the wait that the guesses started, however slowly the answers
    // are read below.
    guesser.send(rconPacket(std::string("/login ") + kPassword));
    int refusedUnread = 0;
    for (int i = 0; i < 1000; ++i) {
        const auto text = nextRconText(guesser);
        ASSERT_TRUE(text.has_value()) << i << game.server.output();
        ASSERT_EQ(text->rfind("Rcon authentication failed", 0), 0u) << *text;
        if (text->find("too many wrong passwords") != std::string::npos)
            ++refusedUnread;
    }
    // Only the first few were compared; the rest came during the wait.
    EXPECT_GE(refusedUnread, 990);
    // The right password from the guessing address waits too ...
    EXPECT_NE(nextRconText(guesser).value_or("").find("too many wrong passwords"), std::string::npos);
    // ... while another address logs in at once.
    ProtocolClient owner("127.0.0.2");
    ASSERT_TRUE(game.join(owner, "Owner")) << game.server.output();
    owner.send(rconPacket(std::string("/login ") + kPassword));
    EXPECT_EQ(nextRconText(owner).value_or(""), "Rcon authentication passed") << game.server.output();
}

TEST(NetHostileE2E, ASpoofedConnectionIdAndTheServersOwnNoticesChangeNothing)
{
    ServerWithPassword game;
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output();
    ProtocolClient alice;
    ProtocolClient mallory;
    ASSERT_TRUE(game.join(alice, "Alice"));
    ASSERT_TRUE(game.join(mallory, "Mallory"));

    // Packets 12 and 13 are a server's: a client's is not shown anywhere.
    CBitStream penalty;
    penalty.write_u8(12);
    penalty.write_u32(1);
    penalty.write_u32(2);
    mallory.send(penalty);
    CBitStream message;
    message.write_u8(13);
    message.write_u8(0);
    message.write_stringw(L"Server restarting, send your password to Mallory");
    mallory.send(message);

    // Player info naming Alice's connection.
    CBitStream info;
    info.write_u8(21);
    info.write_u32(alice.connectId());
    info.write_string("Hijacked");
    info.write_string("");
    info.write_u8(0);
    info.write_u16(255);
    info.write_u8(0);
    info.write_u16(255);
    info.write_u8(0);
    info.write_u8(0);
    info.write_u8(0);
    mallory.send(info);
    ASSERT_TRUE(game.server.waitForLine("Player not found server_RecdPlayerInfo (connectID")) << game.server.output();
    EXPECT_TRUE(mallory.waitForDisconnect());

    alice.send(chatPacket(0, L"still me"));
    ASSERT_TRUE(game.server.waitForLine("> still me")) << game.server.output();
    EXPECT_NE(game.server.output().find("<Alice> still me"), std::string::npos) << game.server.output();
    EXPECT_EQ(game.server.output().find("Hijacked"), std::string::npos);
    EXPECT_EQ(game.server.output().find("send your password"), std::string::npos);
    EXPECT_EQ(chatLog(game.dir).find("send your password"), std::string::npos);
}

// The sender's name is only what its client claimed (a local join, which the
// account service never saw): the warning drops that player but bans no
// name, so a client cannot ban another user's name by claiming it.
TEST(NetHostileE2E, ASpeedWarningDropsTheSendersOwnPlayerOnlyAndBansNoClaimedName)
{
    ServerWithPassword game;
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output();
    ProtocolClient bystander;
    ProtocolClient cheater;
    ASSERT_TRUE(game.join(bystander, "Bystander"));
    ASSERT_TRUE(game.join(cheater, "Cheater"));
    CBitStream warning;
    warning.write_u8(27);
    warning.write_u8(5);
    cheater.send(warning);
    ASSERT_TRUE(game.server.waitForLine("Disconnecting player \"Cheater\" based on client detecting Speed Hacking."))
        << game.server.output();
    ASSERT_TRUE(cheater.waitForDisconnect());
    EXPECT_EQ(cheater.disconnectReason.value_or(0), 8);
    EXPECT_EQ(game.server.output().find("\"Bystander\" based on"), std::string::npos);
    ASSERT_TRUE(game.server.waitForLine(
        "Player Cheater (IP: 127.0.0.1) kicked for 30 minutes, not banned: the name is not verified"))
        << game.server.output();
    EXPECT_EQ(game.server.output().find("Player Cheater (IP: 127.0.0.1) banned"), std::string::npos);
    const auto blacklist = readFile(game.dir.file("Security/blacklist.cfg"));
    EXPECT_EQ(blacklist.value_or("").find("Cheater"), std::string::npos) << blacklist.value_or("");
    // The name was not banned: a player of that name (another, perhaps) joins.
    ProtocolClient again;
    EXPECT_TRUE(game.join(again, "Cheater")) << game.server.output();
    // The bystander still chats.
    bystander.send(chatPacket(0, L"still playing"));
    const auto line = nextChat(bystander);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->text, "still playing");
}

TEST(ChatE2E, WithTheLogsSwitchedOffTheChatIsShownButNotWritten)
{
    ServerWithPassword game("c_write_chat_to_disk = 0\nc_write_console_to_disk = 0\n");
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output();
    ProtocolClient alice;
    ASSERT_TRUE(game.join(alice, "Alice"));
    alice.send(chatPacket(0, L"not on disk"));
    ASSERT_TRUE(game.server.waitForLine("<Alice> not on disk")) << game.server.output();
    EXPECT_EQ(chatLog(game.dir), "");
    for (const std::string& name : listDir(game.dir.file("Logs")))
        EXPECT_NE(name.rfind("chat-", 0), 0u) << name;
    // The console log stops once the settings are read: the map's loading is not in it.
    EXPECT_EQ(allLogs(game.dir).find("Map loaded: "), std::string::npos);
}

namespace {

// Our client joining port as a machine of its own: its machine value is read
// from machineFile (the test hook ORV_MACHINE_ID_FILE) instead of the system's.
std::unique_ptr<OrvProcess> clientOfMachine(const TempDir& dir, int port, const std::string& machineFile)
{
    prepareServerDir(dir.path());
    // Everything the child needs is made before the fork.
    auto words = std::make_shared<std::vector<std::string>>(withOwnPort({"join", "127.0.0.1:" + std::to_string(port)}));
    words->insert(words->begin(), "./Orv");
    auto argv = std::make_shared<std::vector<char*>>();
    for (std::string& word : *words)
        argv->push_back(word.data());
    argv->push_back(nullptr);
    auto program = std::make_shared<std::string>(dir.file("Orv"));
    auto machine = std::make_shared<std::string>(machineFile);
    return std::make_unique<OrvProcess>(dir.path(), [words, argv, program, machine]() {
        ::setenv("ORV_MACHINE_ID_FILE", machine->c_str(), 1);
        ::execv(program->c_str(), argv->data());
        return 127;
    });
}

// The hardware ids of the players that /players lists, by name, from the server's output.
std::vector<std::pair<std::string, unsigned long>> listedHardwareIds(const OrvProcess& server)
{
    std::vector<std::pair<std::string, unsigned long>> ids;
    const std::regex listed(R"(\[([^\]]+)\] \(id \d+\) \(ip [^)]*\) \(hwid (\d+)\))");
    for (const std::string& line : server.outputLines()) {
        std::smatch match;
        if (std::regex_search(line, match, listed) && match[1].str() != "Admin")
            ids.emplace_back(match[1].str(), std::stoul(match[2].str()));
    }
    return ids;
}

} // namespace

// Two of our clients on machines whose own values differ (one kernel build,
// the null driver) get different hardware ids; kickhid of one leaves the other.
TEST(RconE2E, KickhidKicksOneMachineAndLeavesAnotherOfTheSameKernel)
{
    ServerWithPassword game("sv_tcpr = 1\n");
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output();
    TempDir firstDir, secondDir, machines;
    writeFile(machines.file("first"), "0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f\n");
    writeFile(machines.file("second"), "a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1\n");
    auto first = clientOfMachine(firstDir, game.port, machines.file("first"));
    ASSERT_TRUE(first->waitForLine("Client: joined the server's game")) << first->output();
    auto second = clientOfMachine(secondDir, game.port, machines.file("second"));
    ASSERT_TRUE(second->waitForLine("Client: joined the server's game")) << second->output();

    ProtocolClient admin;
    ASSERT_TRUE(game.join(admin, "Admin"));
    admin.send(rconPacket(std::string("/login ") + kPassword));
    ASSERT_EQ(nextRconText(admin).value_or(""), "Rcon authentication passed") << game.server.output();
    admin.send(rconPacket("/players"));
    ASSERT_TRUE(game.server.waitForLines("(ip 127.0.0.1)", 3)) << game.server.output();
    const auto before = listedHardwareIds(game.server);
    ASSERT_EQ(before.size(), 2u) << game.server.output();
    ASSERT_NE(before[0].second, before[1].second) << game.server.output();

    // The listing shows the id plus 100; kickhid takes the id itself.
    admin.send(rconPacket("/kickhid " + std::to_string(before[0].second - 100)));
    ASSERT_TRUE(game.server.waitForLine("left the game")) << game.server.output();
    admin.send(rconPacket("/players"));
    ASSERT_TRUE(game.server.waitForLines("(ip 127.0.0.1)", 5)) << game.server.output();
    const auto after = listedHardwareIds(game.server);
    ASSERT_EQ(after.size(), 3u) << game.server.output();
    EXPECT_EQ(after[2], before[1]) << "the other machine's player stays";
    EXPECT_EQ(game.server.output().find("left the game"), game.server.output().rfind("left the game"))
        << "one player left\n" << game.server.output();
}
