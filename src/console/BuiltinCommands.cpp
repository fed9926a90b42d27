// The registration of the built-in commands and the helpers they share.
#include "console/BuiltinCommands.h"

#include <initializer_list>
#include <memory>

#include "console/BuiltinCommandServices.h"
#include "console/Console.h"

// Holds the table of built-in commands, registers them on a console, and gives their Execute code
// shared helpers for arguments, side checks and output. AddBuiltinCommands walks the table, has
// each entry create its command, fills in the help texts and offers the command to the console.
// The side checks ask the one services object that builtinCommandServices returns, so what
// start-up stores there decides their answer on each call. Refusals and helper output go through
// getConsole, not through the console that runs the command.
BuiltinCommandServices& builtinCommandServices()
{
    // Built on the first call and shared by all callers; the reference lets start-up code assign
    // the services in place.
    static BuiltinCommandServices services;
    return services;
}

// With first at or past the end the result is empty. For the words "a", "b", "", "c" and first = 1
// it is "b  c", with two blanks, because the empty word still brings its own.
core::stringw joinArgumentWords(const core::array<core::stringw>& args, u32 first)
{
    core::stringw joined;
    for (u32 i = first; i < args.size(); ++i) {
        // Tests the index, not whether joined is empty, so an empty first word is still followed
        // by a blank.
        if (i > first)
            joined += L" ";
        joined += args[i];
    }
    return joined;
}

// Lossy, and not a UTF-8 conversion: U+0141 becomes 0x41, the letter "A", so different wide texts
// can give the same result.
std::string narrowToLow8(const core::stringw& text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (u32 i = 0; i < text.size(); ++i)
        narrow += static_cast<char>(static_cast<u32>(text[i]) & 0xFF);
    return narrow;
}

bool isServerSide()
{
    const auto& isServer = builtinCommandServices().isServer;
    // Calling an empty std::function throws, so the test comes first; an unset service counts as
    // "not a server".
    return isServer && isServer();
}

bool isClientSide()
{
    const auto& isClient = builtinCommandServices().isClient;
    // The same guard as in isServerSide; the two answers are independent of each other.
    return isClient && isClient();
}

void printToAppConsole(std::string_view text)
{
    // While no console is set the line is dropped silently.
    if (CConsole* app = getConsole())
        app->printDefault(text);
}

void printToAppConsole(std::string_view text, SColor colour)
{
    if (CConsole* app = getConsole())
        app->print(text, colour);
}

// Meant as an early exit: the refusal is already printed, so a caller only has to stop on false.
bool requireServerSide()
{
    if (isServerSide())
        return true;
    printToAppConsole("Command must be executed serverside");
    return false;
}

bool requireClientSide()
{
    if (isClientSide())
        return true;
    printToAppConsole("Command must be executed clientside");
    return false;
}

void printIncorrectArguments() { printToAppConsole("Incorrect number of arguments"); }

namespace {
// Gives every command class a plain function of one signature, so the table can store it as a
// pointer. The caller owns the returned object.
template <typename Command>
CConsoleCommand* make(const char* name)
{
    return new Command(name);
}

struct BuiltinEntry
{
    const char* name;
    const char* usage;
    // Does not own its lines. The braces in the namespace-scope table keep them alive as long as
    // the table; an entry assigned from a temporary list would be left dangling.
    std::initializer_list<const char*> description;
    // Takes the name because one class can serve several words, as CRconSessionCommand does for
    // login and logout.
    CConsoleCommand* (*create)(const char* name);
};

// In registration order. The moderation commands (kick, ban, mute and the
// rest) join this table where their numbers fall when they are built.
const BuiltinEntry kBuiltinCommands[] = {
    {"echo", "echo [string]. Ex. echo echo!", {"This command echoes the given string to console."}, make<CEchoCommand>},
    {"help",
     "help [cmd-name]. Ex. help cls",
     {"If cmd-name is not supplied a list of commands is printed with usage",
      "any command has to be preceded with the backslash character to execute", "ex. /help"},
     make<CHelpCommand>},
    {"list", "list [command]. Ex. list cls", {"Return the list of available commands."}, make<CListCommand>},
    {"version", "version", {"Show info about game version."}, make<CVersionCommand>},
    {"quit", "quit", {"Quit the game."}, make<CQuitCommand>},
    {"cls", "cls", {"Clears the console messages."}, make<CClsCommand>},
    {"rcon",
     "rcon [console_command]",
     {"Remote console to game server. Dispatch server console commands with /rcon prefix."},
     make<CRconCommand>},
    {"login", "login [password]", {"Login to remote console."}, make<CRconSessionCommand>},
    {"logout", "logout", {"Logout of remote console."}, make<CRconSessionCommand>},
    {"connect", "connect [host_or_ip:port]", {"Connect directly to remote server."}, make<CConnectCommand>},
    {"netobjects", "netobjects", {"Prints all netobjects."}, make<CNetobjectsCommand>},
    {"netobjects2", "netobjects2", {"Prints all historical netobjects."}, make<CNetobjects2Command>},
    {"get", "get [filename]", {"Downloads file from server (located in from /Base)."}, make<CGetCommand>},
    {"restartmap",
     "restartmap",
     {"Restarts the current map or generates a new map."},
     make<CRestartmapCommand>},
    {"nextmap", "nextmap", {"Starts the next map in mapcycle."}, make<CNextmapCommand>},
    {"loadbitmap", "loadbitmap [name]", {"LOADBITMAP IS REMOVED, USE LOADMAP INSTEAD."}, make<CLoadbitmapCommand>},
    {"loadmap", "loadmap [name]", {"Loads the map , eg /loadmap Maps/[name].png "}, make<CLoadmapCommand>},
    {"players", "players", {"Lists all players with ID's."}, make<CPlayersCommand>},
    {"assignseclev",
     "assignseclev [player name] [seclev ID]",
     {"Assign a seclev to a player by name. Use /printseclevs to see seclev IDs."},
     make<CRconSessionCommand>},
    {"assignseclevid",
     "assignseclevid [player ID] [seclev ID]",
     {"Assign a seclev to a player by ID. Use /printseclevs to see seclev IDs."},
     make<CRconSessionCommand>},
    {"msg", "msg [text]", {"Send message to all players."}, make<CMsgCommand>},
    // The map saves below "Saves/" in its own format (see map/MapCommands.h).
    {"savemap", "savemap [name]", {"Saves the map into a file in the folder Saves/[name].orv."}, make<CSavemapCommand>},
    {"restartserver", "restartserver", {"Shuts down and runs dedicatedserver again."}, make<CRestartserverCommand>},
    {"performance",
     "performance",
     {"Shows a list of script functions and their execution times."},
     make<CPerformanceCommand>},
    {"performanceflush", "performanceflush", {"Flushes collected performance data."}, make<CPerformanceflushCommand>},
    {"netperf",
     "netperf",
     {"Displays network performance information, e.g. player latencies."},
     make<CNetperfCommand>},
    {"mapscripts", "mapscripts", {"Shows the current used map scripts."}, make<CMapscriptsCommand>},
    {"rulesscripts", "rulesscripts", {"Shows the current used rules scripts."}, make<CRulesscriptsCommand>},
};
} // namespace

void CConsole::AddBuiltinCommands()
{
    for (const BuiltinEntry& entry : kBuiltinCommands) {
        // Owns the command until AddCommand accepts it; after a refusal it is deleted at the end
        // of this pass.
        std::unique_ptr<CConsoleCommand> command(entry.create(entry.name));
        // Usage and description are set before AddCommand, so the command is complete once
        // registered.
        command->usage = entry.usage;
        for (const char* line : entry.description)
            command->addDescriptionLine(line);
        // A name already taken keeps its command; this one is not kept.
        if (AddCommand(command.get()))
            command.release();
    }
}
