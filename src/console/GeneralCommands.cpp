// The general built-in commands: help and listing of commands, echo,
// version, leaving, connecting, remote console, maps and messages.
//
// echo, help, list and cls (and get's first line) answer through the output
// of the console that runs them; every other text goes to the application
// console, whichever console ran the command.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/ApplicationState.h"
#include "app/Module.h"
#include "app/TextUtils.h"
#include "console/BuiltinCommandServices.h"
#include "console/BuiltinCommands.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"

// Joins all the words into one text and prints it to the calling console. Without arguments it
// prints nothing at all, not even an empty line.
bool CEchoCommand::Execute(const core::array<core::stringw>& args, CConsole&, CConsoleOutput& output)
{
    if (args.size() > 0)
        output.printDefault(toUtf8(joinArgumentWords(args, 0)));
    return true;
}

// Without arguments this makes the same listCommands call as CListCommand does when given an
// argument. Otherwise all the words together form one command name, so a second word is part of
// the name looked up and not a second request.
bool CHelpCommand::Execute(const core::array<core::stringw>& args, CConsole& console, CConsoleOutput& output)
{
    if (args.size() == 0) {
        console.listCommands(output, true);
        return true;
    }
    const std::string name = toUtf8(joinArgumentWords(args, 0));
    if (console.hasCommand(name))
        console.printCommandDescription(name, output);
    else
        output.printDefault(" No help available for command " + name);
    return true;
}

// Only the presence of an argument counts, as the flag passed to listCommands; its text is never
// read.
bool CListCommand::Execute(const core::array<core::stringw>& args, CConsole& console, CConsoleOutput& output)
{
    console.listCommands(output, args.size() > 0);
    return true;
}

// Reads one word from the version file, cuts it at its first two dashes and prints the parts with
// the build number. A file that cannot be opened gives false; one that opens but does not match
// the format prints an error and still gives true.
bool CVersionCommand::Execute(const core::array<core::stringw>&, CConsole&, CConsoleOutput&)
{
    std::FILE* file = std::fopen("../App/version.txt", "r");
    if (!file) {
        printToAppConsole("Failed to open version file.", ConsoleColour::ERROR);
        return false;
    }
    // The width 30 in the format below leaves the last of the 31 bytes for the terminating NUL, so
    // the two numbers must change together.
    char word[31] = {};
    const bool read = std::fscanf(file, "version_file %30s", word) == 1;
    // Closed before the result is tested, so that the early return below does not leak the file.
    std::fclose(file);
    if (!read) {
        printToAppConsole("fscanf read error: version file", ConsoleColour::ERROR);
        return true;
    }
    // "seconds-revision-changeset"; the changeset keeps any further dash.
    const std::string text = word;
    std::string parts[3];
    bool present[3] = {};
    size_t start = 0;
    // For example "100-7-a-b" gives "100", "7" and "a-b", as the third pass no longer looks for a
    // dash. "100" alone stops after the first pass and leaves the other two not present. "100-"
    // puts start at 4, equal to the size, so one more pass marks the revision present but empty.
    for (int i = 0; i < 3 && start <= text.size(); ++i) {
        const size_t dash = i < 2 ? text.find('-', start) : std::string::npos;
        const size_t end = dash == std::string::npos ? text.size() : dash;
        parts[i] = text.substr(start, end - start);
        present[i] = true;
        if (dash == std::string::npos)
            break;
        start = dash + 1;
    }
    // strtol gives 0 when the part does not start with a number, and the date shown is then that
    // of time 0.
    const std::time_t compiled = static_cast<std::time_t>(std::strtol(parts[0].c_str(), nullptr, 10));
    // ctime's text; a time it cannot show prints "(null)".
    char stamp[64] = {};
    // ctime_r needs at least 26 bytes and ends its text with a line end, which therefore also ends
    // the printed message.
    const bool shown = ctime_r(&compiled, stamp) != nullptr;
    // Keeps a part that was missing, shown as "(null)", apart from one that was there but empty.
    auto orNull = [](bool has, const std::string& part) { return has ? part : std::string("(null)"); };
    const s32 build = builtinCommandServices().gameVersion ? builtinCommandServices().gameVersion() : 0;
    if (CConsole* app = getConsole())
        app->printfDefault("Build number: %d, revision: %s, changeset: %s. Compiled on %s", build,
                           orNull(present[1], parts[1]), orNull(present[2], parts[2]),
                           shown ? std::string(stamp) : std::string("(null)"));
    return true;
}

// Asks the running module to shut down; without an application state or a running module it does
// nothing and still returns true.
bool CQuitCommand::Execute(const core::array<core::stringw>&, CConsole&, CConsoleOutput&)
{
    if (CApplicationState* app = getApplicationState(); app && app->runningModule)
        app->runningModule->Shutdown();
    return true;
}

bool CClsCommand::Execute(const core::array<core::stringw>&, CConsole&, CConsoleOutput& output)
{
    output.clearLines();
    return true;
}

// The words are joined and sent as one remote command. With no server connection, or with a
// service not set, the text is dropped without a message.
bool CRconCommand::Execute(const core::array<core::stringw>& args, CConsole&, CConsoleOutput&)
{
    if (!requireClientSide())
        return true;
    if (args.size() == 0) {
        printIncorrectArguments();
        return true;
    }
    const BuiltinCommandServices& services = builtinCommandServices();
    if (services.hasServerConnection && services.hasServerConnection() && services.sendRcon)
        services.sendRcon(toUtf8(joinArgumentWords(args, 0)));
    return true;
}

// Runs only the server-side check and ignores its result, so the command returns true on either
// side.
bool CRconSessionCommand::Execute(const core::array<core::stringw>&, CConsole&, CConsoleOutput&)
{
    requireServerSide();
    return true;
}

// Needs exactly one argument. A wrong count returns false here, while the other commands that
// print the same usage error return true.
bool CConnectCommand::Execute(const core::array<core::stringw>& args, CConsole&, CConsoleOutput&)
{
    if (args.size() != 1) {
        printIncorrectArguments();
        return false;
    }
    if (const auto& connect = builtinCommandServices().connect)
        connect(toUtf8(args[0]));
    return true;
}

bool CGetCommand::Execute(const core::array<core::stringw>& args, CConsole&, CConsoleOutput& output)
{
    CApplicationState* app = getApplicationState();
    // A missing file name gets the same answer as debug mode being off, so the message does not
    // tell the two apart.
    if (!app || app->g_debug <= 0 || args.size() == 0) {
        printToAppConsole("/get is disabled for security reasons");
        return true;
    }
    // The file transfer sends only files below "../Mods/" and no executables.
    const std::string fileName = narrowToLow8(joinArgumentWords(args, 0));
    output.printDefault("Requested file download: " + fileName);
    if (const auto& send = builtinCommandServices().sendFileToModerators)
        send(fileName);
    return true;
}

namespace {
// The services are optional callbacks, so these helpers test each one before calling it. An unset
// hasMap counts as no map, which makes the map commands stop early.
bool worldHasMap()
{
    const auto& hasMap = builtinCommandServices().hasMap;
    return hasMap && hasMap();
}

// An empty result means that no file was found, or that the lookup service is not set.
std::string findMapFile(const std::string& name)
{
    const auto& find = builtinCommandServices().findMapFile;
    return find ? find(name) : std::string();
}

void loadMap(const std::string& name)
{
    if (const auto& load = builtinCommandServices().loadMap)
        load(name);
}

void dropPendingMapCommand()
{
    if (const auto& drop = builtinCommandServices().dropPendingMapCommand)
        drop();
}
} // namespace

bool CRestartmapCommand::Execute(const core::array<core::stringw>&, CConsole&, CConsoleOutput&)
{
    if (!requireServerSide() || !worldHasMap())
        return true;
    // Auto cycle is switched off only while the map loads. Its earlier state must be read before
    // the first setMapAutoCycle call, or the restore after loadMap would always write false.
    const BuiltinCommandServices& services = builtinCommandServices();
    const bool autoCycle = services.mapAutoCycle ? services.mapAutoCycle() : false;
    if (services.setMapAutoCycle)
        services.setMapAutoCycle(false);
    loadMap(findMapFile(services.mapName ? services.mapName() : std::string()));
    if (services.setMapAutoCycle)
        services.setMapAutoCycle(autoCycle);
    return true;
}

bool CNextmapCommand::Execute(const core::array<core::stringw>&, CConsole&, CConsoleOutput&)
{
    if (!requireServerSide() || !worldHasMap())
        return true;
    dropPendingMapCommand();
    // The empty name names no map, so the choice is left to the load service.
    loadMap(std::string());
    return true;
}

bool CLoadbitmapCommand::Execute(const core::array<core::stringw>&, CConsole&, CConsoleOutput&)
{
    printToAppConsole("Do NOT use loadbitmap, use loadmap and provide the proper path.");
    return true;
}

// Takes the map from the first argument only; further words are ignored. The usage error also
// answers a missing map and a caller that is not on the server side.
bool CLoadmapCommand::Execute(const core::array<core::stringw>& args, CConsole&, CConsoleOutput&)
{
    if (args.size() == 0 || !worldHasMap() || !isServerSide()) {
        printIncorrectArguments();
        return true;
    }
    // Only files of the data index match, so the map loaded is always one of them.
    const std::string found = findMapFile(narrowToLow8(args[0]));
    if (found.empty()) {
        printToAppConsole("Could not load map from file!", ConsoleColour::ERROR);
        return true;
    }
    // Done only once the file is found, so a mistyped name leaves the pending map command in
    // place.
    dropPendingMapCommand();
    loadMap(found);
    return true;
}

// All the words go out as one message. Being off the server side gives the same usage error as an
// empty message.
bool CMsgCommand::Execute(const core::array<core::stringw>& args, CConsole&, CConsoleOutput&)
{
    if (args.size() == 0 || !isServerSide()) {
        printIncorrectArguments();
        return true;
    }
    if (const auto& send = builtinCommandServices().sendMessageToAll)
        send(toUtf8(joinArgumentWords(args, 0)));
    return true;
}

bool CSavemapCommand::Execute(const core::array<core::stringw>& args, CConsole&, CConsoleOutput&)
{
    // An argument can be present and still be empty, so both are tested before it is used as a
    // file name.
    if (args.size() == 0 || args[0].empty() || !worldHasMap()) {
        printIncorrectArguments();
        return true;
    }
    if (const auto& save = builtinCommandServices().saveMap)
        save(narrowToLow8(args[0]));
    return true;
}

bool CRestartserverCommand::Execute(const core::array<core::stringw>&, CConsole&, CConsoleOutput&)
{
    if (!requireServerSide())
        return true;
    if (CApplicationState* app = getApplicationState()) {
        // Set before Shutdown, so that code run by the shutdown already sees the reason. It is
        // also set when no module is running.
        app->restartReason = "restart";
        if (app->runningModule)
            app->runningModule->Shutdown();
    }
    return true;
}
