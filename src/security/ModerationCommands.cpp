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
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "security/AddressText.h"
#include "security/Seclev.h"
#include "security/Security.h"

namespace {
using Args = core::array<core::stringw>;

s64 tickRate()
{
    CGameSettings* settings = getGameSettings();
    return settings && settings->gameTicksPerSecond > 0 ? settings->gameTicksPerSecond : 30;
}

std::string word(const Args& args, u32 i) { return i < args.size() ? toUtf8(args[i]) : std::string(); }

CPlayer* playerById(const Args& args)
{
    CPlayerManager* manager = getPlayerManager();
    if (!manager || args.size() == 0)
        return nullptr;
    const long id = std::wcstol(args[0].c_str(), nullptr, 10);
    if (id < 0 || id > 0xFFFF)
        return nullptr;
    return manager->getPlayerByNetworkID(static_cast<u16>(id));
}

void noPlayerWithId() { printToAppConsole("No player with that ID present. Use /players to get IDs."); }

// The side, then one word at least.
bool serverWithWord(const Args& args)
{
    if (!requireServerSide())
        return false;
    if (args.size() == 0) {
        printIncorrectArguments();
        return false;
    }
    return true;
}

bool clientWithWord(const Args& args)
{
    if (!requireClientSide())
        return false;
    if (args.size() == 0) {
        printIncorrectArguments();
        return false;
    }
    return true;
}

// The duration of the second word; false (after a line) when it is no number.
bool durationOf(const Args& args, s64 defaultSeconds, s32& ticks)
{
    std::wstring second;
    if (args.size() > 1)
        second.assign(args[1].c_str());
    const auto result = moderationDurationTicks(args.size() > 1 ? &second : nullptr, defaultSeconds, tickRate());
    if (!result) {
        printToAppConsole("Minutes must be a whole number of minutes: " + stripControlCharacters(word(args, 1)));
        return false;
    }
    ticks = *result;
    return true;
}

s32 kickDurationTicks(const Args& args)
{
    if (args.size() < 2)
        return 0;
    std::string minutes = word(args, 1);
    if (args[1].size() >= 6)
        minutes = "36000";
    return minutesToTicks(std::strtoll(minutes.c_str(), nullptr, 10), tickRate());
}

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

template <typename Fn>
struct LambdaCommand : CConsoleCommand
{
    LambdaCommand(const char* name, Fn fn) : CConsoleCommand(name), run(std::move(fn)) {}
    bool Execute(const Args& args, CConsole&, CConsoleOutput&) override { return run(args); }
    Fn run;
};

template <typename Fn>
void add(const char* name, const char* usage, const char* help, Fn fn)
{
    auto* command = new LambdaCommand<Fn>(name, std::move(fn));
    command->usage = usage;
    command->addDescriptionLine(help);
    if (!addToApplicationConsole(command))
        delete command;
}

// A list operation by name: side, word, the list's check, the operation.
template <typename Fn>
bool byName(const Args& args, bool server, bool (CSecurity::*exists)() const, const char* emptyText, Fn op)
{
    if (!(server ? serverWithWord(args) : clientWithWord(args)))
        return true;
    CSecurity* security = getSecurity();
    if (!security)
        return true;
    if (exists && !(security->*exists)()) {
        printToAppConsole(emptyText);
        return true;
    }
    op(*security, word(args, 0));
    return true;
}

template <typename Fn>
bool byId(const Args& args, bool server, bool (CSecurity::*exists)() const, const char* emptyText, Fn op)
{
    if (!(server ? serverWithWord(args) : clientWithWord(args)))
        return true;
    CSecurity* security = getSecurity();
    if (!security || !getPlayerManager())
        return true;
    if (exists && !(security->*exists)()) {
        printToAppConsole(emptyText);
        return true;
    }
    CPlayer* player = playerById(args);
    if (!player) {
        noPlayerWithId();
        return true;
    }
    op(*security, player);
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
        if (CPlayer* player = playerById(args))
            kickOrBan(player, kickDurationTicks(args));
        return true;
    });
    add("kickhid", "kickhid [player hid]", "Kicks a player by HID.", [](const Args& args) {
        if (!serverWithWord(args))
            return true;
        CPlayerManager* manager = getPlayerManager();
        if (!manager)
            return true;
        const u32 hid = static_cast<u32>(std::wcstol(args[0].c_str(), nullptr, 10));
        CPlayer* found = nullptr;
        for (CPlayer* p : manager->players)
            if (p && p->hwid == hid)
                found = p;
        if (found)
            kickOrBan(found, kickDurationTicks(args));
        return true;
    });
    add("kickhost", "kickhost [player host]", "Kicks a player by host number.", [](const Args& args) {
        if (!serverWithWord(args))
            return true;
        CPlayerManager* manager = getPlayerManager();
        if (!manager)
            return true;
        const u32 host = static_cast<u32>(std::wcstoll(args[0].c_str(), nullptr, 10));
        CPlayer* found = nullptr;
        for (CPlayer* p : manager->players)
            if (p && p->peer && p->peer->address.host == host)
                found = p;
        if (found)
            kickOrBan(found, kickDurationTicks(args));
        return true;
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
                const auto path = seclevsFileForWord(word(args, 0));
                if (!path) {
                    printToAppConsole("reloadseclevs reads a plain file name from the Security folder: " +
                                          stripControlCharacters(word(args, 0)) + " is not one",
                                      ConsoleColour::ERROR);
                    return true;
                }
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
    add("listbans", "listbans", "List all currently active bans with reasons.", [](const Args&) {
        if (requireServerSide())
            if (CSecurity* security = getSecurity())
                security->printBans();
        return true;
    });
    add("ban", "ban [player name] [minutes]",
        "Bans player by username and host if they are currently ingame for 15 minutes, or the time specified.",
        [](const Args& args) {
            s32 ticks = 0;
            if (!serverWithWord(args) || !durationOf(args, 900, ticks))
                return true;
            if (CSecurity* security = getSecurity())
                security->banUsername(word(args, 0), ticks, DISCONNECT_BANNED, toUtf8(joinArgumentWords(args, 2)));
            return true;
        });
    add("banid", "banid [player id] [minutes]",
        "Bans player by username and host if they are currently ingame for 15 minutes, or the time specified. Use "
        "/players for ID's list.",
        [](const Args& args) {
            s32 ticks = 0;
            if (!serverWithWord(args) || !durationOf(args, 900, ticks))
                return true;
            CSecurity* security = getSecurity();
            if (!security || !getPlayerManager())
                return true;
            CPlayer* player = playerById(args);
            if (!player) {
                noPlayerWithId();
                return true;
            }
            security->banPlayer(player, ticks, DISCONNECT_BANNED, toUtf8(joinArgumentWords(args, 2)));
            return true;
        });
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
    auto unbanWith = [](bool host) {
        return [host](const Args& args) {
            if (!serverWithWord(args))
                return true;
            CSecurity* security = getSecurity();
            if (!security)
                return true;
            if (security->getWhitelistActive() || !security->bansExist()) {
                printToAppConsole("No users are banned.");
                return true;
            }
            if (host)
                security->unBanHost(word(args, 0));
            else
                security->unBan(word(args, 0));
            return true;
        };
    };
    add("unbanhost", "unbanhost [player host]", "Unbans player host/IP.", unbanWith(true));
    add("unban", "unban [player name]", "Unbans player host/IP.", unbanWith(false));
}

void registerMuteCommands()
{
    const auto exists = &CSecurity::ignoresExist;
    const auto hidden = &CSecurity::hideNamesExist;
    add("listmutes", "listmutes", "List all currently active mutes with reasons.", [](const Args&) {
        if (requireServerSide())
            if (CSecurity* security = getSecurity())
                security->printIgnores();
        return true;
    });
    auto timedByName = [](bool server, s64 seconds, bool mute) {
        return [=](const Args& args) {
            s32 ticks = 0;
            if (!(server ? serverWithWord(args) : clientWithWord(args)) || !durationOf(args, seconds, ticks))
                return true;
            if (CSecurity* security = getSecurity()) {
                if (mute)
                    security->ignore(word(args, 0), ticks);
                else
                    security->hidename(word(args, 0), ticks);
            }
            return true;
        };
    };
    auto timedById = [](bool server, s64 seconds, bool mute) {
        return [=](const Args& args) {
            s32 ticks = 0;
            if (!(server ? serverWithWord(args) : clientWithWord(args)) || !durationOf(args, seconds, ticks))
                return true;
            CSecurity* security = getSecurity();
            if (!security || !getPlayerManager())
                return true;
            CPlayer* player = playerById(args);
            if (!player) {
                noPlayerWithId();
                return true;
            }
            if (mute)
                security->ignore(player, ticks);
            else
                security->hidename(player, ticks);
            return true;
        };
    };
    add("mute", "mute [player name] [minutes]", "Mutes player by username for 15 minutes, or the time specified.",
        timedByName(true, 900, true));
    add("muteid", "muteid [player id] [minutes]",
        "Mutes player by id if they are currently ingame for 15 minutes, or the time specified. Use /players for "
        "ID's list.",
        timedById(true, 900, true));
    add("unmute", "unmute [player name]", "Unmutes player by username.", [=](const Args& args) {
        return byName(args, true, exists, "No users are muted.",
                      [](CSecurity& s, const std::string& name) { s.unIgnore(name); });
    });
    add("unmuteid", "unmuteid [player id]",
        "Unmutes player by id if they are currently ingame. Use /players for ID's list.", [=](const Args& args) {
            return byId(args, true, exists, "No users are muted.",
                        [](CSecurity& s, CPlayer* p) { s.unIgnore(p->getUsername()); });
        });
    add("hidename", "hidename [player name] [minutes]",
        "Hides the name of the player by username for 1 day, or the time specified.", timedByName(true, 86400, false));
    add("hidenameid", "hidenameid [player id] [minutes]",
        "Hides the name of player by id if they are currently ingame for 1 day, or the time specified. Use /players "
        "for ID's list.",
        timedById(true, 86400, false));
    add("showname", "showname [player name]", "Shows the name of the player by username.", [=](const Args& args) {
        return byName(args, true, hidden, "No users have their names hidden.",
                      [](CSecurity& s, const std::string& name) { s.showname(name); });
    });
    add("shownameid", "shownameid [player id]",
        "Shows the name of the player by id if they are currently ingame. Use /players for ID's list.",
        [=](const Args& args) {
            return byId(args, true, hidden, "No users have their names hidden.",
                        [](CSecurity& s, CPlayer* p) { s.showname(p->getUsername()); });
        });
    add("listignores", "listignores", "List all currently active ignores with reasons.", [](const Args&) {
        if (requireClientSide())
            if (CSecurity* security = getSecurity())
                security->printIgnores();
        return true;
    });
    add("ignore", "ignore [player name] [minutes]", "ignores player by username for 15 minutes, or the time specified.",
        timedByName(false, 900, true));
    add("ignoreid", "ignoreid [player id] [minutes]",
        "ignores player by id if they are currently ingame for 15 minutes, or the time specified. Use /players for "
        "ID's list.",
        timedById(false, 900, true));
    add("unignore", "unignore [player name]", "Unignores player by username.", [=](const Args& args) {
        return byName(args, false, exists, "No users are ignored.",
                      [](CSecurity& s, const std::string& name) { s.unIgnore(name); });
    });
    add("unignoreid", "unignoreid [player id]",
        "Unignores player by id if they are currently ingame. Use /players for ID's list.", [=](const Args& args) {
            return byId(args, false, exists, "No users are ignored.",
                        [](CSecurity& s, CPlayer* p) { s.unIgnore(p->getUsername()); });
        });
}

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
        CPlayer* player = playerById(args);
        CWorldState* world = getWorldState();
        CRules* rules = world ? world->rules : nullptr;
        if (!player || !rules)
            return true;
        const s32 n = rules->getTeamsCount();
        if (n > 0) {
            const s32 next = s32(player->team) + 1;
            player->team = static_cast<u8>(next < n ? next : next % n);
        }
        rules->OnPlayerRequestSpawn(player);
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
            if (args.size() < 3 || !server)
                return refuse();
            const std::string name = word(args, 0);
            u32 i = 1;
            std::string signature;
            for (; i < args.size(); ++i) {
                signature += (signature.empty() ? "" : " ") + word(args, i);
                if (signature.find('(') != std::string::npos && signature.find(')') != std::string::npos)
                    break;
            }
            if (i >= args.size())
                return refuse();
            ++i;
            std::string file;
            for (; i < args.size(); ++i) {
                file += (file.empty() ? "" : " ") + word(args, i);
                if (file.find(".as") != std::string::npos)
                    break;
            }
            ConfigFile::trim(file);
            std::string usageText;
            for (++i; i < args.size(); ++i)
                usageText += word(args, i) + " ";
            auto* command = new CScriptConsoleCommand(name, usageText, signature, file);
            if (!addToApplicationConsole(command)) {
                delete command;
                return false;
            }
            return true;
        });
}
} // namespace

std::optional<s32> moderationDurationTicks(const std::wstring* word, s64 defaultSeconds, s64 ticksPerSecond)
{
    if (!word)
        return static_cast<s32>(std::min<s64>(defaultSeconds * ticksPerSecond, INT32_MAX));
    const std::string text = toUtf8(core::stringw(word->c_str()));
    if (text.empty())
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long minutes = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0')
        return std::nullopt;
    if (errno == ERANGE)
        return minutes < 0 ? -1 : INT32_MAX;
    return minutesToTicks(minutes, ticksPerSecond);
}

std::optional<std::string> seclevsFileForWord(const std::string& word)
{
    if (word.empty() || word == "." || word == ".." || word.find('/') != std::string::npos ||
        word.find('\\') != std::string::npos || word.find("..") != std::string::npos || hasControlCharacters(word) ||
        word.find('\t') != std::string::npos || word.find('\n') != std::string::npos || word.find(':') != std::string::npos)
        return std::nullopt;
    std::string path = "Security/" + word;
    if (path.find(".cfg") == std::string::npos)
        path += ".cfg";
    return path;
}

void registerModerationCommands()
{
    registerKicks();
    registerSeclevCommands();
    registerBanCommands();
    registerMuteCommands();
    registerPlayerCommands();
}
