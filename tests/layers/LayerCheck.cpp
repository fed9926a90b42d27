/*
 * Checks that source files include only files of their own layer or a lower one. The table gives
 * each folder a rank by its line, the first line lowest. The tree is walked into a sorted set of
 * relative paths, then each quoted include is resolved against that set and the two folders' ranks
 * are compared. Table faults and upward includes gather in one report, so a bad table does not
 * stop the check.
 */
#include "LayerCheck.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {
// The name of a `#include "name"` line, or empty.
std::string includedName(const std::string& line)
{
    // Works on one line at a time with no preprocessor, so an include in a disabled #if block
    // still counts.
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#')
        return {};
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0)
        return {};
    // The next character must be a quote, so <vector> gives an empty name, and so does
    // include_next.
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || line[at] != '"')
        return {};
    const size_t end = line.find('"', at + 1);
    return end == std::string::npos ? std::string() : line.substr(at + 1, end - at - 1);
}

} // namespace

std::string folderOf(const std::string& relative)
{
    const size_t slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::map<std::string, int> readLayerTable(const std::string& tablePath, std::vector<std::string>& errors)
{
    std::map<std::string, int> ranks;
    std::ifstream in(tablePath);
    if (!in) {
        errors.push_back("cannot read " + tablePath);
        return ranks;
    }
    std::string line;
    int rank = 0;
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string folder;
        bool any = false;
        while (words >> folder) {
            any = true;
            // emplace leaves the first entry in place: a folder listed at ranks 0 and 2 keeps rank
            // 0.
            if (!ranks.emplace(folder, rank).second)
                errors.push_back("folder listed twice: " + folder);
        }
        // Blank and comment-only lines take no rank; folders sharing a line share one.
        if (any)
            ++rank;
    }
    return ranks;
}

LayerReport checkLayers(const std::string& sourceDir)
{
    LayerReport report;
    const fs::path root = fs::path(sourceDir);
    const std::map<std::string, int> ranks = readLayerTable((root / "layers.txt").string(), report.tableErrors);

    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        const std::string extension = entry.path().extension().string();
        if (extension == ".h" || extension == ".cpp")
            files.insert(fs::relative(entry.path(), root).generic_string());
    }

    std::set<std::string> unlisted;
    for (const std::string& file : files) {
        const std::string folder = folderOf(file);
        // The folder must be listed by its exact path: a listed parent does not cover it. The set
        // makes each missing folder one error, however many files it holds.
        if (!ranks.count(folder) && unlisted.insert(folder).second)
            report.tableErrors.push_back("folder not in the layer table: " + (folder.empty() ? "." : folder));
    }

    for (const std::string& file : files) {
        const std::string folder = folderOf(file);
        const auto own = ranks.find(folder);
        std::ifstream in(root / file);
        std::string text;
        int lineNumber = 0;
        while (std::getline(in, text)) {
            ++lineNumber;
            std::string target = includedName(text);
            if (target.empty())
                continue;
            // Includes name a path from the source folder, or one beside the file.
            if (!files.count(target)) {
                // From low/Low.cpp, ../high/High.h joins to low/../high/High.h and is normalised
                // to high/High.h, the form the set holds.
                const std::string besides = (fs::path(folder) / target).lexically_normal().generic_string();
                if (!files.count(besides))
                    continue; // a system or library header
                target = besides;
            }
            ++report.includesChecked;
            const std::string targetFolder = folderOf(target);
            const auto theirs = ranks.find(targetFolder);
            if (own == ranks.end() || theirs == ranks.end())
                continue; // reported as a table error
            // Equal ranks pass; a file at rank 0 including one at rank 1 is a violation.
            if (theirs->second > own->second)
                report.violations.push_back({file, lineNumber, target, folder, targetFolder});
        }
    }
    return report;
}

std::string describe(const LayerReport& report)
{
    std::ostringstream out;
    for (const std::string& error : report.tableErrors)
        out << error << "\n";
    for (const LayerViolation& v : report.violations)
        out << v.file << ":" << v.line << ": includes " << v.included << ", but " << v.fromLayer
            << " is a lower layer than " << v.toLayer << "\n";
    return out.str();
}
