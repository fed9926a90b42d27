/*
 * Builds a server directory around one mod's script, runs the server until an awaited line shows,
 * and collects what it printed. A test calls prepareModProbeServer first, then runServerUntilLine
 * on the same directory, and may measure the result with linesBetween.
 */
#include "support/ModProbe.h"

#include <filesystem>

#include "support/FreePort.h"
#include "support/OutputLines.h"

namespace orvtest {

std::string probeChecks(const std::string& tag)
{
    // The tag is pasted unescaped into a script string, so it must hold no quote or backslash.
    return "int checks = 0;\n"
           "int failures = 0;\n"
           "void check(const string &in what, bool ok)\n"
           "{\n"
           "    checks++;\n"
           "    if (!ok) { failures++; print(\"" + tag + ": FAIL \" + what); }\n"
           "}\n";
}

bool prepareModProbeServer(const TempDir& dir, const std::string& mod, const std::string& script,
                           const std::vector<std::pair<std::string, std::string>>& files)
{
    prepareServerDir(dir.path());
    // The game mode names the script; the mod's copy is the one found.
    if (!addBaseRulesScript(dir.path(), mod + ".as", "// replaced by the mod's\n"))
        return false;
    // Only the entry in the game mode's script list is wanted; with this file gone, the mod's copy
    // is the one left under that name.
    std::filesystem::remove(dir.file("Base/Rules/Base/" + mod + ".as"));
    const std::string root = "Mods/" + mod + "/";
    std::filesystem::create_directories(dir.file(root + "Rules"));
    writeFile(dir.file(root + "Rules/" + mod + ".as"), script);
    for (const auto& [path, content] : files) {
        std::filesystem::create_directories(std::filesystem::path(dir.file(root + path)).parent_path());
        writeFile(dir.file(root + path), content);
    }
    writeFile(dir.file("mods.cfg"), mod + " = orv:" + mod + "\n");
    return true;
}

ProbeRun runServerUntilLine(const TempDir& dir, const std::string& line)
{
    ProbeRun run;
    OrvProcess orv(dir.path(), withOwnPort());
    run.sawLine = orv.waitForLine(line);
    // The server is interrupted even when the line never showed. The output is read after
    // waitForExit because that call, when the process has ended, has also collected its last
    // output.
    orv.interrupt();
    const auto status = orv.waitForExit();
    run.exitedCleanly = status.has_value() && status->exitedWith(0);
    run.output = orv.output();
    run.errorOutput = orv.errorOutput();
    run.lines = orv.outputLines();
    return run;
}

long linesBetween(const std::vector<std::string>& lines, const std::string& begin, const std::string& end)
{
    const long from = findLine(lines, begin);
    const long to = findLine(lines, end, from);
    // With begin at index 3 and end at 7 the answer is 3; neighbouring lines give 0, which stays
    // distinct from the -1 for a missing line.
    return from < 0 || to < 0 ? -1 : to - from - 1;
}

} // namespace orvtest
