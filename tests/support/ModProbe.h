#pragma once
// A server whose one mod brings a rules script of its own (a probe that calls
// script declarations and prints what they answer), run until a line shows.
#include <string>
#include <utility>
#include <vector>

#include "support/OrvProcess.h"

namespace orvtest {

// The start of a probe script: "check(what, ok)" counts its calls in
// `checks` and its failures in `failures`, printing "<tag>: FAIL <what>"
// for each failure.
std::string probeChecks(const std::string& tag);

// Makes dir a server directory whose mod `mod` holds "Rules/<mod>.as" (the
// script) and the other files given (paths relative to the mod's folder);
// the Base game mode names the script, and mods.cfg the mod. False when the
// game mode's script list is not where it is expected.
bool prepareModProbeServer(const TempDir& dir, const std::string& mod, const std::string& script,
                           const std::vector<std::pair<std::string, std::string>>& files = {});

struct ProbeRun
{
    bool sawLine = false;      // the awaited line showed
    bool exitedCleanly = false; // the interrupted server ended with status 0
    std::string output;
    std::string errorOutput;
    std::vector<std::string> lines;
};
// Starts the server of dir on a port of its own, waits for the line, then
// interrupts it and waits for its end.
ProbeRun runServerUntilLine(const TempDir& dir, const std::string& line);

// The number of lines between the first line holding `begin` and the next
// holding `end`; -1 when either is missing.
long linesBetween(const std::vector<std::string>& lines, const std::string& begin, const std::string& end);

} // namespace orvtest
