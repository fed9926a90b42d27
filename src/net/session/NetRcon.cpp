// The remote console over the game connection (packet 10) and the client's
// warning (packet 27). The sending player is the one of the peer the packet
// came from. Password guesses are limited per address (LoginThrottle), and
// no login argument is ever printed, logged or sent on, in any letter case.
#include <angelscript.h>
#include <enet/enet.h>

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>

#include "app/TextUtils.h"
#include "console/CommandLineTokenizer.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/ConsoleCommand.h"
#include "console/RateBoundedLine.h"
#include "data/BitStream.h"
#include "net/session/Net.h"
#include "net/session/NetMessages.h"
#include "net/session/NetPrint.h"
#include "net/session/PacketType.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "script/ScriptTrace.h"
#include "security/LoginThrottle.h"
#include "security/Seclev.h"
#include "security/Security.h"

namespace {
// Carries console lines from client to server and answers back, with the same packet type both
// ways. On the server a line goes from the peer to its admitted player, then through the login,
// logout and security level commands handled right here, then to the log and the viewers, and what
// is left runs on the server's console if the player's role allows it. The player's rconFlag and
// the login throttle hold the state between packets. This limit, in string units, is tested before
// sending and again on receipt.
constexpr u32 kMaxLineUnits = 300;

// Reads leading digits and ignores what follows: "12abc" gives 12, and text without a number gives
// 0, so callers cannot tell a bad number from a zero.
s32 decimal(const std::string& text) { return static_cast<s32>(std::strtol(text.c_str(), nullptr, 10)); }

void printOnServer(const std::string& text)
{
    // The text goes in as an argument, not as the format, so a percent sign typed by a player is
    // printed as it is.
    if (CConsole* console = getConsole())
        console->printfDefault("%s", text.c_str());
}

void printErrorOnServer(const std::string& text)
{
    if (CConsole* console = getConsole())
        console->print(text, ConsoleColour::ERROR);
}

// The clock of the login throttle, held as a replaceable function pointer: the server reads time
// for logins through it alone.
LoginThrottle::Clock::time_point (*g_rconClock)() = [] { return LoginThrottle::Clock::now(); };
} // namespace

std::string RconLogLoggedIn(const std::string& name) { return fmt::format("[RCON {}] (successfully logged in)", name); }
// Takes no password argument, so the attempted text cannot reach the log through it.
std::string RconLogWrongPassword(const std::string& name)
{
    return fmt::format("[RCON {}] (trying to login, but has the wrong password)", name);
}
std::string RconLogNoAccess(const std::string& name)
{
    return fmt::format("[RCON {}] (trying to login, but does not have access to /login)", name);
}
// Puts the line in unchanged: masking a password is up to the caller. The name Bob with the line
// "/players" gives "[RCON Bob] /players".
std::string RconLogCommand(const std::string& name, const std::string& line)
{
    return fmt::format("[RCON {}] {}", name, line);
}

LoginThrottle& CNet::rconLogins()
{
    // One throttle for the whole process, built at the first call: the counts do not belong to a
    // CNet object and outlast it.
    static LoginThrottle throttle;
    return throttle;
}

void CNet::client_SendRcon(const core::stringw& line)
{
    // The same length limits as in server_RecdRcon, so a line the server would drop unread is not
    // sent at all.
    if (line.size() < 2 || line.size() > kMaxLineUnits || !serverPeer)
        return;
    CBitStream stream;
    stream.write_u8(PACKET_GAME_RCON);
    stream.write_stringw(line);
    SendToPeer(stream, serverPeer);
}

// Has no length test of its own: client_RecdRcon drops a text longer than kMaxLineUnits.
void CNet::server_SendRconText(const core::stringw& text, _ENetPeer* peer)
{
    CBitStream stream;
    stream.write_u8(PACKET_GAME_RCON);
    stream.write_stringw(text);
    SendToPeer(stream, peer);
}

void CNet::server_SendConsoleLineToViewers(const core::stringw& text)
{
    // A line printed while the lines are being sent (a send that reports
    // something) is not sent again: that would never end.
    static bool sending = false;
    CPlayerManager* manager = getPlayerManager();
    CSecurity* security = getSecurity();
    if (sending || !serverHost || !manager || !security || playingRecording)
        return;
    // Set for the whole loop and cleared after it. An early return added in between would leave it
    // set and silence the viewers for good.
    sending = true;
    for (CPlayer* player : manager->players) {
        // Bots and players of this process have no connection to send on;
        // a player whose connection is not its admitted one gets nothing.
        if (!player || player->local || player->bot || !player->peer || admittedPlayerOf(player->peer) != player)
            continue;
        // Asked again for each line, so a player whose access changes starts or stops getting
        // lines without any list to keep up to date.
        if (security->checkAccess_Feature(player, "view_console"))
            server_SendRconText(text, player->peer);
    }
    sending = false;
}

bool client_RecdRcon(CNet&, _ENetPeer*, CBitStream& stream)
{
    core::stringw text;
    if (!stream.saferead_stringw(text))
        return false;
    // Too long is dropped but still answered with true: false is kept for a packet whose string
    // cannot be read.
    if (text.size() > kMaxLineUnits)
        return true;
    removeControlUnits(text);
    if (CConsole* console = getConsole())
        console->print("<RCON> " + toUtf8(text), ConsoleColour::RCON);
    return true;
}

// Returns false only when the string cannot be read. Lines of the wrong length and peers without
// an admitted player are ignored with true.
bool server_RecdRcon(CNet& net, _ENetPeer* peer, CBitStream& stream)
{
    core::stringw wide;
    if (!stream.saferead_stringw(wide))
        return false;
    CPlayerManager* manager = getPlayerManager();
    if (wide.size() < 2 || wide.size() > kMaxLineUnits || !manager || manager->players.empty())
        return true;
    // A console line holds no control characters, whatever the client sent.
    removeControlUnits(wide);
    CPlayer* player = net.admittedPlayerOf(peer);
    if (!player)
        return true;
    CSecurity* security = getSecurity();
    // The UTF-8 form serves access checks and logs, while the wide form is what gets run. Both
    // come from the text after its control characters are removed, so what is checked is what is
    // executed.
    const std::string line = toUtf8(wide);
    auto reply = [&](const char* text) { net.server_SendRconText(core::stringw(text), peer); };

    // A player of this process is granted rcon without a password, and skips the login commands
    // and the log. The flag is set before the security level is updated, as after a login.
    if (player->local) {
        player->rconFlag = true;
        if (security)
            security->updatePlayerSeclev(player);
    } else {
        std::string logLine;
        // Marks a command dealt with here: it is logged, but does not go on to the console.
        bool special = false;
        bool refusedUnread = false;
        // The length was tested before control characters were removed, so the line may be empty
        // by now.
        if (!wide.empty() && (wide[0] == L'/' || wide[0] == L'\\')) {
            core::stringw commandWord;
            core::array<core::stringw> args;
            // The tokenizer gets the line without its slash: "/login abc" becomes the command
            // "login" with one argument, "abc".
            CCommandLineTokenizer tokenizer(wide.subString(1, wide.size() - 1));
            if (tokenizer.tokenize(commandWord, args) && !commandWord.empty()) {
                const std::string command = toUtf8(commandWord);
                const std::string& name = player->getCharacterName();
                // Without a security object every one of these commands is refused.
                auto allowed = [&](const char* what) {
                    return security && security->checkAccess_CommandLine(player, what, false);
                };
                // A login in any letter case is a login: its argument is
                // never run as a console line, shown or logged.
                if (lowerAscii(command) == "login") {
                    // Set before the outcome is known, so a refused login is kept from the console
                    // just as a successful one is.
                    special = true;
                    // Only the host part, without the port: reconnecting from another port does
                    // not give a fresh set of guesses.
                    const std::string address = CNet::AddressToString(peer->address.host);
                    LoginThrottle& logins = net.rconLogins();
                    const auto now = g_rconClock();
                    // The order matters. Missing access, an existing login, an unset server
                    // password and a missing argument are all answered before the throttle is
                    // asked, so none of them counts as a wrong guess.
                    if (!allowed("login")) {
                        reply("You do not have have sufficient permissions to login to rcon");
                        logLine = RconLogNoAccess(name);
                    } else if (player->rconFlag) {
                        reply("You are already logged into rcon");
                        logLine = RconLogWrongPassword(name);
                    } else if (net.sv_rconpassword.empty()) {
                        // With no password set on the server nobody can log in, and the answer is
                        // the same as for a wrong password.
                        reply("Rcon authentication failed");
                        logLine = RconLogWrongPassword(name);
                    } else if (args.size() == 0) {
                        reply("You must enter a password");
                        logLine = RconLogWrongPassword(name);
                    } else if (!logins.mayTry(address, now)) {
                        // Not compared: this address guessed wrong too often of late.
                        reply("Rcon authentication failed: too many wrong passwords, try again later");
                        logLine = RconLogWrongPassword(name);
                        // Even the right password is refused at this point, since it is not
                        // compared. The flag makes the log below hold back repeats.
                        refusedUnread = true;
                    } else if (fromUtf8(net.sv_rconpassword) == args[0]) {
                        logins.succeeded(address);
                        player->rconFlag = true;
                        reply("Rcon authentication passed");
                        if (security)
                            security->updatePlayerSeclev(player);
                        logLine = RconLogLoggedIn(name);
                    } else {
                        // Counted at the same time reading that mayTry was given, so both judge
                        // one moment.
                        logins.failed(address, now);
                        reply("Rcon authentication failed");
                        logLine = RconLogWrongPassword(name);
                    }
                } else if (command == "logout") {
                    special = true;
                    if (!player->rconFlag) {
                        reply("You are not currently logged into rcon");
                    } else if (!allowed("logout")) {
                        reply("You do not have have sufficient permissions to logout of rcon");
                    } else {
                        player->rconFlag = false;
                        reply("Rcon logout successful");
                        if (security)
                            security->updatePlayerSeclev(player);
                    }
                    logLine = RconLogCommand(name, line);
                } else if (command == "assignseclev" || command == "assignseclevid") {
                    special = true;
                    const bool byId = command == "assignseclevid";
                    // A refusal names only the command, not its arguments. The line still counts
                    // as handled and is logged.
                    if (!allowed(command.c_str())) {
                        net.server_SendRconText(fromUtf8("Unknown/inaccessible rcon command " + command), peer);
                    } else if (args.size() != 2) {
                        printErrorOnServer("Incorrect number of arguments");
                    } else {
                        const std::string who = toUtf8(args[0]);
                        CPlayer* target = nullptr;
                        if (byId) {
                            // Only players with a connection can be found by ID; the name lookup
                            // below has no such test.
                            const s32 id = decimal(who);
                            for (CPlayer* p : manager->players)
                                if (p && p->peer && s32(p->netId) == id) {
                                    target = p;
                                    break;
                                }
                        } else {
                            // The username is tried first, so it wins when another player's
                            // character bears the same name.
                            target = manager->getPlayerByUsername(who);
                            if (!target)
                                target = manager->getPlayerByCharacterName(who);
                        }
                        CSeclev* level = security ? security->getSeclev(decimal(toUtf8(args[1]))) : nullptr;
                        if (!target) {
                            printErrorOnServer(byId ? std::string("No player with that ID present. Use /players to get IDs.")
                                                    : fmt::format("Player '{}' not found. Use /assignseclevid [id] to "
                                                                  "assign by ID. /players for list of ID's.",
                                                                  who));
                        } else if (level && security) {
                            security->assignSeclev(player, target, level);
                        }
                    }
                    logLine = RconLogCommand(name, line);
                }
            }
        }
        // Still empty for an ordinary line, or one the tokenizer could not split. Such a line may
        // hold a password anywhere, so it is masked before it is logged.
        if (logLine.empty())
            logLine = RconLogCommand(player->getCharacterName(), maskCommandLinePasswords(line));
        // This access hides the log line from both the console and the viewers; the command itself
        // runs as usual.
        if (!(security && security->checkAccess_Feature(player, "silent_rcon"))) {
            // Guesses refused unread come as fast as a client sends them: their
            // line goes out every few seconds, with the count held back.
            static RateBoundedLine refusedGuesses;
            // The limiter is shared by all senders. Its answer tells whether the line was printed,
            // and the viewers are sent a refused guess only then.
            CConsole* console = getConsole();
            if (!refusedUnread) {
                printOnServer(logLine);
                net.server_SendMsgToRconViewers(fromUtf8(logLine));
            } else if (console && refusedGuesses.printAt(netNowMs(), console->defaultColour, logLine)) {
                net.server_SendMsgToRconViewers(fromUtf8(logLine));
            }
        }
        if (special)
            return true;
    }

    // Reached by local players and by lines not handled above. The access check covers the whole
    // line, and without a security object nothing is run.
    if (security && security->checkAccess_CommandLine(player, line, true)) {
        if (CConsole* console = getConsole()) {
            // Kept as the console's echo shows it: a password in it masked.
            console->addHistory(fromUtf8(maskCommandLinePasswords(line)));
            console->Execute(wide);
        }
    } else {
        // Looked up only to name the role in the reply; without a level the name is left blank.
        // The unmasked line goes back to its sender alone.
        CSeclev* level = security ? security->getPlayerSeclev(player) : nullptr;
        net.server_SendRconText(
            fromUtf8("Unknown/inaccessible rcon command : " + line + " for role " + (level ? level->name : "")), peer);
    }
    return true;
}

bool server_RecdWarning(CNet& net, _ENetPeer* peer, CBitStream& stream)
{
    // The byte must be present for the packet to be valid, but its value plays no part in what
    // follows.
    u8 code = 0;
    if (!stream.saferead_u8(code))
        return false;
    // The player of the peer that sent it: no id the packet could name.
    CPlayer* player = net.admittedPlayerOf(peer);
    if (!player)
        return true;
    const std::string text =
        "Disconnecting player \"" + player->getUsername() + "\" based on client detecting Speed Hacking.";
    netPrintWarning(text);
    net.server_SendMsgToRconViewers(fromUtf8(text));
    // Thirty minutes of ticks, counted in 64 bits and held to what a ban keeps.
    const s64 ticks = std::min<s64>(s64(netTicksPerSecond()) * 1800, INT32_MAX);
    // The client's own packet asks for the ban: a name it merely claimed is
    // not banned (see banPlayerForConduct).
    if (CSecurity* security = getSecurity())
        security->banPlayerForConduct(player, static_cast<s32>(ticks), DISCONNECT_HACK, std::string());
    // Comes last: the ban and the messages above need the player, which is not used after this.
    net.server_DisconnectPlayer(peer, DISCONNECT_HACK, std::string());
    return true;
}

void CNet::client_SendWarning(u8 code)
{
    CBitStream stream;
    stream.write_u8(PACKET_GAME_WARNING);
    stream.write_u8(code);
    SendToPeer(stream, serverPeer);
}

// Gives the player whose command is being handled. Outside a handler it warns and returns null, so
// callers must be ready for null.
CPlayer* CNet::getActiveCommandPlayer()
{
    if (activeCommandPlayer)
        return activeCommandPlayer;
    netPrintWarning("getCommandSender returns null; make sure you are calling in a command handler");
    // Where the script asked from (only the header when no script runs).
    PrintScriptTrace(AngelScript::asGetActiveContext());
    return nullptr;
}
