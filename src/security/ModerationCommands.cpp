/*
 * Turns typed console words into calls on the security manager and the player manager. The group
 * functions register their commands through add, which wraps a lambda in a console command object;
 * when the command runs, the lambda receives the typed words. Ban, mute and name commands go
 * mainly through byName or byId, which run passChecks and then hand the security object, the
 * target and the ticks to a small operation. Kicks meet in kickOrBan, while swap, freeze and
 * registercommand do their own checks. The lambdas outlive the function that registers them, so
 * what they capture at registration is held by value.
 */
#include "security/ModerationCommands.h"

#include <algorithm>
#include <cerrno>

#include <enet/enet.h>
#include <climits>
#include <cstdlib>
#include <memory>

#include "app/GameSettings.h"
#include "app/TextUtils.h"
#include "console/BuiltinCommands.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/GameProperty.h"
#include "data/ConfigFile.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/PlayerNames.h"
#include "security/AddressText.h"
#include "security/Seclev.h"
#include "security/Security.h"

namespace {
using Args = core::array<core::stringw>;

// Falls back to 30 ticks a second when there are no settings or the rate is not positive, so a
// duration is never multiplied by zero or a negative rate.
s64 tickRate()
{
    CGameSettings* settings = getGameSettings();
    return settings && settings->gameTicksPerSecond > 0 ? settings->gameTicksPerSecond : 30;
}

// A missing word reads as an empty string, so callers may ask for an index past the end.
std::string word(const Args& args, u32 i) { return i < args.size() ? toUtf8(args[i]) : std::string(); }

// Null when there is no player manager, no word, or no player with that ID; it prints nothing
// itself, so a caller that wants a message adds noPlayerWithId.
CPlayer* playerById(const Args& args)
{
    CPlayerManager* manager = getPlayerManager();
    if (!manager || args.size() == 0)
        return nullptr;
    const long id = std::wcstol(args[0].c_str(), nullptr, 10);
    // Checked before the cast to u16, which would otherwise wrap: 65536 would become 0 and pick
    // out another player.
    if (id < 0 || id > 0xFFFF)
        return nullptr;
    return manager->getPlayerByNetworkID(static_cast<u16>(id));
}

void noPlayerWithId() { printToAppConsole("No player with that ID present. Use /players to get IDs."); }

// The side (server or client), then one word at least.
bool sideWithWord(const Args& args, bool server)
{
    if (!(server ? requireServerSide() : requireClientSide()))
        return false;
    if (args.size() == 0) {
        printIncorrectArguments();
        return false;
    }
    return true;
}

bool serverWithWord(const Args& args) { return sideWithWord(args, true); }

// The duration of the second word; false (after a line) when it is no number.
bool durationOf(const Args& args, s64 defaultSeconds, s32& ticks)
{
    std::wstring second;
    if (args.size() > 1)
        second.assign(args[1].c_str());
    // A null pointer means that no second word was typed, which selects the default; a word that
    // is present but empty is passed on and refused. Both cases must stay distinct here.
    const auto result = moderationDurationTicks(args.size() > 1 ? &second : nullptr, defaultSeconds, tickRate());
    if (!result) {
        printToAppConsole("Minutes must be a whole number of minutes: " + stripControlCharacters(word(args, 1)));
        return false;
    }
    // Written only on success, so after a refusal the caller's value is what it was before.
    ticks = *result;
    return true;
}

// The duration word of the kick commands, read more loosely than moderationDurationTicks does it:
// no word gives 0 ticks, and text that is no number counts as 0 minutes instead of being refused.
s32 kickDurationTicks(const Args& args)
{
    if (args.size() < 2)
        return 0;
    std::string minutes = word(args, 1);
    // The length of the word decides, not its value: six characters or more, such as "999999", are
    // read as 36000 minutes, which also keeps very long numbers away from the conversion.
    if (args[1].size() >= 6)
        minutes = "36000";
    return minutesToTicks(std::strtoll(minutes.c_str(), nullptr, 10), tickRate());
}

// Removes a player for every kick command. A human is kicked through the security manager as a ban
// with the kicked reason and an empty text; a bot, or anyone when there is no security manager,
// goes straight to the player manager. A bot gets a fixed 300 ticks, whatever duration was typed.
void kickOrBan(CPlayer* player, s32 ticks)
{
    CSecurity* security = getSecurity();
    if (player->bot || !security) {
        if (CPlayerManager* manager = getPlayerManager())
            manager->KickPlayer(player, player->bot ? 300 : ticks, DISCONNECT_KICKED);
        return;
    }
    security->banPlayer(player, ticks, DISCONNECT_KICKED, "");
}

// Adapts a callable to the console's command interface. The callable is stored by value, so its
// captures live as long as the command object does, and its result becomes the result of Execute.
template <typename Fn>
struct LambdaCommand : CConsoleCommand
{
    LambdaCommand(const char* name, Fn fn) : CConsoleCommand(name), run(std::move(fn)) {}
    bool Execute(const Args& args, CConsole&, CConsoleOutput&) override { return run(args); }
    Fn run;
};

// Builds the command object and offers it to the console. Once accepted, the object belongs to the
// console and must not be freed here; when it is refused it is still ours, hence the delete.
template <typename Fn>
void add(const char* name, const char* usage, const char* help, Fn fn)
{
    auto* command = new LambdaCommand<Fn>(name, std::move(fn));
    command->usage = usage;
    command->addDescriptionLine(help);
    if (!addToApplicationConsole(command))
        delete command;
}

// What a moderation command checks before it acts, in this order: the side, one word at least, the
// duration in the second word (when it takes one), the security object (and the player list, for
// commands by ID), then that the list it works on is not empty.
struct Checks
{
    // True asks for the server side, false for the client side; there is no setting that accepts
    // both.
    bool server = true;
    s64 defaultSeconds = -1; // negative: the command takes no duration
    // Null skips the test for an empty list, as the timed commands do, since they add entries and
    // need none to exist.
    bool (*listEmpty)(const CSecurity&) = nullptr;
    const char* emptyText = "";
};

bool noMutes(const CSecurity& security) { return !security.ignoresExist(); }
bool noHiddenNames(const CSecurity& security) { return !security.hideNamesExist(); }
// An active whitelist counts as an empty ban list too, so unban and unbanhost then stop with the
// empty text whether or not bans are stored.
bool noBans(const CSecurity& security) { return security.getWhitelistActive() || !security.bansExist(); }

// The security object when every check passes; null (after the check's own line) when one fails.
CSecurity* passChecks(const Args& args, const Checks& checks, bool byId, s32& ticks)
{
    if (!sideWithWord(args, checks.server))
        return nullptr;
    // With a negative default the second word is not looked at and ticks keeps the caller's value,
    // which is 0 in byName and byId.
    if (checks.defaultSeconds >= 0 && !durationOf(args, checks.defaultSeconds, ticks))
        return nullptr;
    CSecurity* security = getSecurity();
    // This is the one check that ends the command without printing a line. The player manager
    // matters only for commands by ID, so commands by name work without it.
    if (!security || (byId && !getPlayerManager()))
        return nullptr;
    if (checks.listEmpty && checks.listEmpty(*security)) {
        printToAppConsole(checks.emptyText);
        return nullptr;
    }
    return security;
}

// A command on the name in the first word: op(security, name, ticks).
template <typename Fn>
bool byName(const Args& args, const Checks& checks, Fn op)
{
    s32 ticks = 0;
    // The operation runs only with a security object that passed the checks, so it can take a
    // reference and needs no null test of its own. The result is true even when a check stopped
    // the command.
    if (CSecurity* security = passChecks(args, checks, false, ticks))
        op(*security, word(args, 0), ticks);
    return true;
}

// A command on the player whose ID is the first word: op(security, player, ticks).
template <typename Fn>
bool byId(const Args& args, const Checks& checks, Fn op)
{
    s32 ticks = 0;
    CSecurity* security = passChecks(args, checks, true, ticks);
    if (!security)
        return true;
    // Looked up after the checks, so a wrong side or a bad duration is reported before an unknown
    // ID is.
    CPlayer* player = playerById(args);
    if (!player) {
        noPlayerWithId();
        return true;
    }
    op(*security, player, ticks);
    return true;
}

// A command that prints one of the lists, on the given side.
template <typename Fn>
auto printList(bool server, Fn print)
{
    // Captures by value because the returned lambda runs long after this call has ended; a
    // reference to server or print would dangle by then.
    return [server, print](const Args&) {
        if (server ? requireServerSide() : requireClientSide())
            if (CSecurity* security = getSecurity())
                print(*security);
        return true;
    };
}

// Kicks the last player the test picks out, by the number in the first word.
template <typename Pred>
bool kickMatching(const Args& args, Pred matches)
{
    if (!serverWithWord(args))
        return true;
    CPlayerManager* manager = getPlayerManager();
    if (!manager)
        return true;
    // The loop has no early exit, so among several matches the last one in the list wins. The kick
    // waits until the loop is over, so the list is not changed while it is being walked.
    CPlayer* found = nullptr;
    for (CPlayer* p : manager->players)
        if (p && matches(*p))
            found = p;
    if (found)
        kickOrBan(found, kickDurationTicks(args));
    return true;
}

void registerKicks()
{
    add("kick", "kick [player name]", "Kicks a player.", [](const Args& args) {
        if (!serverWithWord(args))
            return true;
        CPlayerManager* manager = getPlayerManager();
        if (!manager)
            return true;
        const std::string name = word(args, 0);
        // User names take precedence: the character name is tried only when no user name matches,
        // so a player cannot be hidden from a kick by another one's character name.
        CPlayer* player = manager->getPlayerByUsername(name);
        if (!player)
            player = manager->getPlayerByCharacterName(name);
        if (!player) {
            printToAppConsole("Player '" + stripControlCharacters(name) +
                                  "' not found. Use /kickid [id] to kick by ID. /players for list of ID's.",
                              ConsoleColour::ERROR);
            return true;
        }
        kickOrBan(player, kickDurationTicks(args));
        return true;
    });
    add("kickid", "kickid [player id]", "Kicks a player by ID. Use /players for ID's list.", [](const Args& args) {
        if (!serverWithWord(args))
            return true;
        // Unlike the commands that go through byId, an unknown ID ends this one without a message.
        if (CPlayer* player = playerById(args))
            kickOrBan(player, kickDurationTicks(args));
        return true;
    });
    add("kickhid", "kickhid [player hid]", "Kicks a player by HID.", [](const Args& args) {
        // Parsed before the checks because the test lambda needs the value; the 0 used for a
        // missing word never reaches a player, as kickMatching stops when there are no words.
        const u32 hid = args.size() > 0 ? static_cast<u32>(std::wcstol(args[0].c_str(), nullptr, 10)) : 0;
        return kickMatching(args, [hid](const CPlayer& p) { return p.hwid == hid; });
    });
    add("kickhost", "kickhost [player host]", "Kicks a player by host number.", [](const Args& args) {
        const u32 host = args.size() > 0 ? static_cast<u32>(std::wcstoll(args[0].c_str(), nullptr, 10)) : 0;
        // Players without a network peer are skipped, as there is no address to compare.
        return kickMatching(args, [host](const CPlayer& p) { return p.peer && p.peer->address.host == host; });
    });
}

void registerSeclevCommands()
{
    add("reloadsecurity", "reloadsecurity",
        "Reloads the security file, so bans and security levels added outside of the game can be loaded.",
        [](const Args&) {
            if (requireServerSide())
                if (CSecurity* security = getSecurity())
                    security->reloadSecurity();
            return true;
        });
    add("reloadseclevs", "reloadseclevs [file path]",
        "Reloads the specified security levels file, or the current one in use if no path is given.",
        [](const Args& args) {
            if (!requireServerSide())
                return true;
            CSecurity* security = getSecurity();
            if (!security)
                return true;
            if (args.size() > 0) {
                // The word is checked before anything is changed, so a refused name leaves both
                // the current file path and the loaded levels alone.
                const auto path = seclevsFileForWord(word(args, 0));
                if (!path) {
                    printToAppConsole("reloadseclevs reads a plain file name from the Security folder: " +
                                          stripControlCharacters(word(args, 0)) + " is not one",
                                      ConsoleColour::ERROR);
                    return true;
                }
                // The new path is kept, so a later reloadseclevs without a word reads this file
                // again.
                security->seclevsFile = *path;
            }
            security->loadSeclevs();
            return true;
        });
    add("printseclevs", "printseclevs", "Prints the security levels currently in effect.", [](const Args&) {
        if (!requireServerSide())
            return true;
        if (CSecurity* security = getSecurity()) {
            security->printSeclevs();
            security->printPlayerSeclevs();
        }
        return true;
    });
}

void registerBanCommands()
{
    add("listbans", "listbans", "List all currently active bans with reasons.",
        printList(true, [](CSecurity& s) { s.printBans(); }));
    // 900 seconds are the 15 minutes of the help text; at 30 ticks a second that makes 27000
    // ticks.
    const Checks timedBan{true, 900};
    add("ban", "ban [player name] [minutes]",
        "Bans player by username and host if they are currently ingame for 15 minutes, or the time specified.",
        [=](const Args& args) {
            return byName(args, timedBan, [&](CSecurity& s, const std::string& name, s32 ticks) {
                // Words 0 and 1 are the name and the minutes, so the reason starts at index 2. A
                // reason can therefore be given only after a duration. The lambda may capture args
                // by reference because byName calls it before returning.
                s.banUsername(name, ticks, DISCONNECT_BANNED, toUtf8(joinArgumentWords(args, 2)));
            });
        });
    add("banid", "banid [player id] [minutes]",
        "Bans player by username and host if they are currently ingame for 15 minutes, or the time specified. Use "
        "/players for ID's list.",
        [=](const Args& args) {
            return byId(args, timedBan, [&](CSecurity& s, CPlayer* p, s32 ticks) {
                s.banPlayer(p, ticks, DISCONNECT_BANNED, toUtf8(joinArgumentWords(args, 2)));
            });
        });
    // Does the steps of byName by hand because the address has to be checked between the duration
    // and the ban. Bad minutes are therefore reported before a bad address.
    add("banhost", "banhost [player host] [minutes]",
        "Bans player by host, and username if they are currently ingame for 15 minutes, or the time specified.",
        [](const Args& args) {
            s32 ticks = 0;
            if (!serverWithWord(args) || !durationOf(args, 900, ticks))
                return true;
            const std::string host = word(args, 0);
            if (!isDottedAddress(host)) {
                printToAppConsole("banhost takes an IPv4 address a.b.c.d: " + stripControlCharacters(host) +
                                  " is not one");
                return true;
            }
            if (CSecurity* security = getSecurity())
                security->banHost(stringToAddress(host), ticks, DISCONNECT_BANNED, toUtf8(joinArgumentWords(args, 2)));
            return true;
        });
    // The -1 says that these commands take no duration, so a second word is ignored instead of
    // being parsed as minutes.
    const Checks unbans{true, -1, noBans, "No users are banned."};
    add("unbanhost", "unbanhost [player host]", "Unbans player host/IP.", [=](const Args& args) {
        return byName(args, unbans, [](CSecurity& s, const std::string& host, s32) { s.unBanHost(host); });
    });
    add("unban", "unban [player name]", "Unbans player host/IP.", [=](const Args& args) {
        return byName(args, unbans, [](CSecurity& s, const std::string& name, s32) {
            // A name can hold several entries (a kick's and a ban's): all go.
            const s32 removed = s.unBanAll(name);
            // The count chooses the wording: 0 reports that nothing was found, 1 gives "1 ban" and
            // 2 gives "2 bans". The typed name is sanitized before it is echoed.
            printToAppConsole(removed == 0 ? "No ban of " + sanitizeForConsole(name) + " was found"
                                           : "Removed " + std::to_string(removed) + (removed == 1 ? " ban" : " bans") +
                                                 " of " + sanitizeForConsole(name));
        });
    });
}

// Mutes, hidden names and (on a client) ignores: timed by name or ID, and their undoing.
void registerMuteCommands()
{
    // Unmute and unignore work on the same list of the security object; their checks differ in the
    // side they require and in the text for an empty list.
    const Checks unmutes{true, -1, noMutes, "No users are muted."};
    const Checks shownames{true, -1, noHiddenNames, "No users have their names hidden."};
    const Checks unignores{false, -1, noMutes, "No users are ignored."};
    // Makes the handler of a timed command by name. The mute flag chooses the list: true adds to
    // the ignores, false to the hidden names. The outer lambda copies the three settings because
    // the console calls it after registration has ended.
    auto timedByName = [](bool server, s64 seconds, bool mute) {
        return [=](const Args& args) {
            return byName(args, Checks{server, seconds}, [mute](CSecurity& s, const std::string& name, s32 ticks) {
                if (mute)
                    s.ignore(name, ticks);
                else
                    s.hidename(name, ticks);
            });
        };
    };
    // The same for a player ID. The overloads called here take the player object itself, so the
    // player has to be present when the command runs.
    auto timedById = [](bool server, s64 seconds, bool mute) {
        return [=](const Args& args) {
            return byId(args, Checks{server, seconds}, [mute](CSecurity& s, CPlayer* p, s32 ticks) {
                if (mute)
                    s.ignore(p, ticks);
                else
                    s.hidename(p, ticks);
            });
        };
    };
    // Checks is copied into the handler, since the reference parameter points at a local of the
    // registering function.
    auto unIgnoreByName = [](const Checks& checks) {
        return [checks](const Args& args) {
            return byName(args, checks, [](CSecurity& s, const std::string& name, s32) { s.unIgnore(name); });
        };
    };
    auto unIgnoreById = [](const Checks& checks) {
        return [checks](const Args& args) {
            // The ID serves only to find the user name, and the entry is removed by that name. For
            // someone who has left, the command by name is the one to use.
            return byId(args, checks, [](CSecurity& s, CPlayer* p, s32) { s.unIgnore(p->getUsername()); });
        };
    };
    add("listmutes", "listmutes", "List all currently active mutes with reasons.",
        printList(true, [](CSecurity& s) { s.printIgnores(); }));
    add("mute", "mute [player name] [minutes]", "Mutes player by username for 15 minutes, or the time specified.",
        timedByName(true, 900, true));
    add("muteid", "muteid [player id] [minutes]",
        "Mutes player by id if they are currently ingame for 15 minutes, or the time specified. Use /players for "
        "ID's list.",
        timedById(true, 900, true));
    add("unmute", "unmute [player name]", "Unmutes player by username.", unIgnoreByName(unmutes));
    add("unmuteid", "unmuteid [player id]",
        "Unmutes player by id if they are currently ingame. Use /players for ID's list.", unIgnoreById(unmutes));
    // 86400 seconds are one day, or 2592000 ticks at 30 ticks a second.
    add("hidename", "hidename [player name] [minutes]",
        "Hides the name of the player by username for 1 day, or the time specified.", timedByName(true, 86400, false));
    add("hidenameid", "hidenameid [player id] [minutes]",
        "Hides the name of player by id if they are currently ingame for 1 day, or the time specified. Use /players "
        "for ID's list.",
        timedById(true, 86400, false));
    add("showname", "showname [player name]", "Shows the name of the player by username.", [=](const Args& args) {
        return byName(args, shownames, [](CSecurity& s, const std::string& name, s32) { s.showname(name); });
    });
    add("shownameid", "shownameid [player id]",
        "Shows the name of the player by id if they are currently ingame. Use /players for ID's list.",
        [=](const Args& args) {
            return byId(args, shownames, [](CSecurity& s, CPlayer* p, s32) { s.showname(p->getUsername()); });
        });
    // The ignore commands call the same security methods as the mute commands but ask for the
    // client side, so they act on the list of the client's own security object.
    add("listignores", "listignores", "List all currently active ignores with reasons.",
        printList(false, [](CSecurity& s) { s.printIgnores(); }));
    add("ignore", "ignore [player name] [minutes]", "ignores player by username for 15 minutes, or the time specified.",
        timedByName(false, 900, true));
    add("ignoreid", "ignoreid [player id] [minutes]",
        "ignores player by id if they are currently ingame for 15 minutes, or the time specified. Use /players for "
        "ID's list.",
        timedById(false, 900, true));
    add("unignore", "unignore [player name]", "Unignores player by username.", unIgnoreByName(unignores));
    add("unignoreid", "unignoreid [player id]",
        "Unignores player by id if they are currently ingame. Use /players for ID's list.", unIgnoreById(unignores));
}

// The checks of the swap, freeze and unfreeze commands. They print their own coloured lines, with
// the usage of the single command, in place of the general ones that sideWithWord gives.
bool playerCommandChecks(const Args& args, const char* usage)
{
    if (!isServerSide()) {
        printToAppConsole("Command must be executed serverside", ConsoleColour::ERROR);
        return false;
    }
    if (args.size() == 0) {
        printToAppConsole(std::string("Incorrect number of arguments, usage is: ") + usage, ConsoleColour::ERROR);
        return false;
    }
    return true;
}

void registerPlayerCommands()
{
    add("swapid", "swapid [player id]", "Swaps the players team. Use /players for ID's list.", [](const Args& args) {
        if (!playerCommandChecks(args, "swapid [player id]"))
            return true;
        // The next team of the rules, then the player's spawn request; without
        // rules in the world nothing happens.
        if (CPlayer* player = playerById(args))
            if (CPlayerManager* manager = getPlayerManager())
                manager->nextTeam(player);
        return true;
    });
    add("freezeid", "freezeid [player id]", "Freezes a player by ID. Use /players for ID's list.",
        [](const Args& args) {
            if (!playerCommandChecks(args, "freezeid [player id]"))
                return true;
            CPlayer* player = playerById(args);
            if (!player)
                return true;
            CSecurity* security = getSecurity();
            // Immunity can be tested only when there is a security manager; without one the freeze
            // goes ahead. Unfreezing asks for no such right, since it only lifts the restriction.
            if (security && security->checkAccess_Feature(player, "freeze_immunity")) {
                printToAppConsole("Cannot freeze a player with freeze immunity");
                return true;
            }
            player->freeze = true;
            return true;
        });
    add("unfreezeid", "unfreezeid [player id]", "Unfreezes a player by ID. Use /players for ID's list.",
        [](const Args& args) {
            if (!playerCommandChecks(args, "unfreezeid [player id]"))
                return true;
            if (CPlayer* player = playerById(args))
                player->freeze = false;
            return true;
        });
    // The console has already split the line into words, so signature and file name are put
    // together again. For "hello void f(string a) my file.as says hi" the name is "hello", the
    // signature "void f(string a)", the file "my file.as" and the usage "says hi " with a blank at
    // its end.
    add("registercommand", "registercommand [new command name] [function signature] [script filename] [usage]",
        "Registers a script command from a set file as a console command.", [](const Args& args) {
            const char* usage = "registercommand [new command name] [function signature] [script filename] [usage]";
            auto refuse = [&] {
                printToAppConsole(std::string("Incorrectly formatted arguments, usage is: ") + usage,
                                  ConsoleColour::ERROR);
                return false;
            };
            const bool server = isServerSide();
            if (!server)
                printToAppConsole("Command must be executed serverside", ConsoleColour::ERROR);
            // Off the server both lines appear, the one about the side and then the usage, because
            // refuse prints as well.
            if (args.size() < 3 || !server)
                return refuse();
            const std::string name = word(args, 0);
            u32 i = 1;
            std::string signature;
            for (; i < args.size(); ++i) {
                signature += (signature.empty() ? "" : " ") + word(args, i);
                // The signature ends at the first word after which both brackets have been seen,
                // so its parameters may contain blanks.
                if (signature.find('(') != std::string::npos && signature.find(')') != std::string::npos)
                    break;
            }
            // The words ran out before both brackets were seen, as the loop reaches the end only
            // without its break.
            if (i >= args.size())
                return refuse();
            ++i;
            std::string file;
            for (; i < args.size(); ++i) {
                file += (file.empty() ? "" : " ") + word(args, i);
                // The file name ends with the word that brings in ".as". When no word does, all
                // that is left becomes the file name and the usage stays empty.
                if (file.find(".as") != std::string::npos)
                    break;
            }
            ConfigFile::trim(file);
            std::string usageText;
            // The index still stands on the last word of the file name, so it is moved on before
            // the usage is collected.
            for (++i; i < args.size(); ++i)
                usageText += word(args, i) + " ";
            auto* command = new CScriptConsoleCommand(name, usageText, signature, file);
            if (!addToApplicationConsole(command)) {
                // The console did not take the command, so it is still owned here.
                delete command;
                return false;
            }
            return true;
        });
}
} // namespace

std::optional<s32> moderationDurationTicks(const std::wstring* word, s64 defaultSeconds, s64 ticksPerSecond)
{
    // Computed in 64 bits and capped before the cast, so a large default or tick rate cannot wrap
    // into a negative number, which would read as permanent.
    if (!word)
        return static_cast<s32>(std::min<s64>(defaultSeconds * ticksPerSecond, INT32_MAX));
    const std::string text = toUtf8(core::stringw(word->c_str()));
    if (text.empty())
        return std::nullopt;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a short ban permanent.
    errno = 0;
    char* end = nullptr;
    const long long minutes = std::strtoll(text.c_str(), &end, 10);
    // The whole word has to be the number: "abc" stops at its start and "15m" stops at the "m",
    // and both are refused.
    if (end == text.c_str() || *end != '\0')
        return std::nullopt;
    // A number too long for 64 bits is still a number, so it counts as permanent and is not
    // refused: 999999 is the last timed value and 1000000 gives -1.
    if (errno == ERANGE || minutes < 0 || minutes >= kPermanentMinutes)
        return -1;
    return minutesToTicks(minutes, ticksPerSecond);
}

std::optional<std::string> seclevsFileForWord(const std::string& word)
{
    // Both kinds of slash are refused on every platform, and the colon rules out drive prefixes.
    // Two dots are refused anywhere, so "a..b" is no valid name either.
    if (word.empty() || word == "." || word == ".." || word.find('/') != std::string::npos ||
        word.find('\\') != std::string::npos || word.find("..") != std::string::npos || hasControlCharacters(word) ||
        word.find('\t') != std::string::npos || word.find('\n') != std::string::npos || word.find(':') != std::string::npos)
        return std::nullopt;
    std::string path = "Security/" + word;
    // The ending is looked for anywhere in the path: "staff" becomes "Security/staff.cfg", while
    // "staff.cfg" and "staff.cfg.old" stay as typed.
    if (path.find(".cfg") == std::string::npos)
        path += ".cfg";
    return path;
}

// The order of the groups is free, since no name is registered by two of them.
void registerModerationCommands()
{
    registerKicks();
    registerSeclevCommands();
    registerBanCommands();
    registerMuteCommands();
    registerPlayerCommands();
}
