// The listing built-in commands: players, their network figures, net
// objects, the map's and the rules' scripts and the profiler's report. They
// print to the application console, whichever console ran them, and change
// nothing except performanceflush.
#include <vector>

#include "app/Profiler.h"
#include "console/BuiltinCommandServices.h"
#include "console/BuiltinCommands.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/ProfilerReport.h"

namespace {
// The hardware id as the listings show it.
u32 shownHwid(const PlayerListing& player) { return player.hwid + 100u; }

// False covers both an unset player source and a source that reports failure; callers treat the
// two alike and list nobody.
bool collectPlayers(std::vector<PlayerListing>& players)
{
    const auto& list = builtinCommandServices().players;
    return list && list(players);
}

// The heading goes out before the source is asked, so a heading with nothing under it means an
// unset source, a failed one or an empty list. File names are passed as an argument to "%s", so a
// percent sign in a name prints as it stands.
void printScripts(const char* heading, const std::function<bool(std::vector<std::string>&)>& scripts)
{
    CConsole* app = getConsole();
    if (!app)
        return;
    app->printDefault(heading);
    std::vector<std::string> fileNames;
    if (scripts && scripts(fileNames))
        for (const std::string& fileName : fileNames)
            app->printfDefault("%s", fileName);
}
} // namespace

bool CNetobjectsCommand::Execute(const core::array<core::stringw>&, CConsole&, CConsoleOutput&)
{
    const auto& list = builtinCommandServices().netObjects;
    CConsole* app = getConsole();
    // Both are checked before list() is called; lacking either one, the command still counts as
    // handled and gives true.
    if (!list || !app)
        return true;
    for (const NetObjectListing& object : list())
        app->printf(ConsoleColour::CRAZY, "'%s' [id %i] [type %i] [killed %i]", object.factoryName, int(object.netId),
                    int(object.netClass), object.removed ? 1 : 0);
    return true;
}

// Accepted and reported as handled, but prints nothing.
bool CNetobjects2Command::Execute(const core::array<core::stringw>&, CConsole&, CConsoleOutput&) { return true; }

bool CPlayersCommand::Execute(const core::array<core::stringw>&, CConsole&, CConsoleOutput&)
{
    std::vector<PlayerListing> players;
    CConsole* app = getConsole();
    if (!app || !collectPlayers(players))
        return true;
    const bool server = isServerSide();
    app->printDefault("List of Players ------ use RCON to get IP and hwid info");
    for (const PlayerListing& p : players) {
        const int id = p.netId;
        // The order of the tests decides the label: a local player is LOCAL even with its bot flag
        // set, and a row with neither flag nor a peer ends as BOT. The address and hardware id are
        // shown only for a peer listed on the server; on a client the same row reads REMOTE.
        if (p.local)
            app->printfDefault("LOCAL  [%s] (id %i)", p.username, id);
        else if (p.bot)
            app->printfDefault("BOT    [%s] (id %i)", p.username, id);
        else if (p.hasPeer && server)
            app->printfDefault("       [%s] (id %i) (ip %s) (hwid %u)", p.username, id, p.address, shownHwid(p));
        else if (p.hasPeer)
            app->printfDefault("REMOTE [%s] (id %i)", p.username, id);
        else
            app->printfDefault("BOT    [%s] (id %i)", p.username, id);
    }
    return true;
}

bool CPerformanceCommand::Execute(const core::array<core::stringw>&, CConsole&, CConsoleOutput&)
{
    printProfilerReport(getProfiler());
    return true;
}

bool CPerformanceflushCommand::Execute(const core::array<core::stringw>&, CConsole&, CConsoleOutput&)
{
    // Runs without looking for a console, so the reset happens even when nothing could be printed.
    getProfiler().reset();
    return true;
}

// Gives false only when run off the server; a missing console or player list still gives true.
bool CNetperfCommand::Execute(const core::array<core::stringw>&, CConsole&, CConsoleOutput&)
{
    if (!isServerSide()) {
        printToAppConsole("Command works only on server, use /rcon");
        return false;
    }
    std::vector<PlayerListing> players;
    CConsole* app = getConsole();
    if (!app || !collectPlayers(players))
        return true;
    app->printDefault("Listing players with network performance information");
    float lossSum = 0.0f;
    int counted = 0;
    for (const PlayerListing& p : players) {
        // Bots, local players and rows without a peer are listed but stay out of the sums: losses
        // of 2 and 4 beside one bot average 6 / 2 = 3, not 6 / 3 = 2.
        if (p.bot || p.local || !p.hasPeer) {
            app->printfDefault("[local] %s (charname '%s')", p.username, p.characterName);
            continue;
        }
        app->printfDefault("[ net ] %s (charname '%s'): id %d, ip %s, hwid %d, packet loss %d (var %d)", p.username,
                           p.characterName, int(p.netId), p.address, static_cast<s32>(shownHwid(p)),
                           static_cast<s32>(p.packetLoss), static_cast<s32>(p.packetLossVariance));
        lossSum += static_cast<float>(p.packetLoss);
        ++counted;
    }
    // With no counted row the average line is left out, which also keeps the divisor from being
    // zero.
    if (counted > 0)
        app->printfDefault("Average packet loss is %f", static_cast<double>(lossSum / static_cast<float>(counted)));
    return true;
}

bool CMapscriptsCommand::Execute(const core::array<core::stringw>&, CConsole&, CConsoleOutput&)
{
    printScripts("Current map scripts:", builtinCommandServices().mapScripts);
    return true;
}

bool CRulesscriptsCommand::Execute(const core::array<core::stringw>&, CConsole&, CConsoleOutput&)
{
    printScripts("Current rules scripts:", builtinCommandServices().rulesScripts);
    return true;
}
