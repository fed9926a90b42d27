#include "LinkLayerCheck.h"
#include "LayerCheck.h"

#include <cxxabi.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>

namespace fs = std::filesystem;

namespace {
// The folder's rank: the longest listed folder that holds the file.
const std::pair<const std::string, int>* layerOf(const std::map<std::string, int>& ranks, const std::string& file)
{
    std::string folder = folderOf(file);
    while (true) {
        const auto found = ranks.find(folder);
        if (found != ranks.end())
            return &*found;
        if (folder.empty())
            return nullptr;
        folder = folderOf(folder);
    }
}

// `nm -P` lines of one object: name, type, and (for defined ones) value and size.
bool readSymbols(const fs::path& object, std::vector<std::string>& defined, std::vector<std::string>& needed)
{
    // Object paths come from our own build tree; quote them for the shell all the same.
    std::string quoted = "'";
    for (char c : object.string()) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += "'";
    // Only external symbols can tie two objects: -g leaves out the many local
    // ones (sanitizer and coverage tables among them), -p the sorting.
    const std::string command = "nm -P -g -p " + quoted + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return false;
    char buffer[4096];
    std::string pending;
    while (fgets(buffer, sizeof buffer, pipe.get())) {
        pending += buffer;
        if (pending.empty() || pending.back() != '\n')
            continue;
        std::istringstream words(pending);
        pending.clear();
        std::string name, type;
        if (!(words >> name >> type) || type.size() != 1)
            continue;
        // Strong and weak global definitions: a vtable, a typeinfo or an
        // inline function that a lower object needs but does not emit
        // itself may be defined weakly by the higher one only.
        switch (type[0]) {
        case 'T': case 'D': case 'B': case 'R': case 'V': case 'W':
            defined.push_back(name);
            break;
        case 'U':
            needed.push_back(name);
            break;
        default:
            break;
        }
    }
    return true;
}

std::string demangle(const std::string& name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}
} // namespace

LinkReport checkLinkLayers(const std::string& sourceDir, const std::string& objectsDir)
{
    LinkReport report;
    const fs::path sources(sourceDir), objects(objectsDir);
    const std::map<std::string, int> ranks = readLayerTable((sources / "layers.txt").string(), report.errors);
    std::error_code ec;
    if (!fs::is_directory(objects, ec)) {
        report.errors.push_back("no objects in " + objects.string());
        return report;
    }

    // symbol -> the source file of its lowest-ranked definition (an inline
    // function or a template is emitted by every object that uses it).
    std::map<std::string, std::pair<int, std::string>> definedBy;
    std::vector<std::pair<std::string, std::vector<std::string>>> needs; // source file -> symbols
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(objects, ec)) {
        const std::string path = entry.path().generic_string();
        if (!entry.is_regular_file() || path.size() < 6 || path.compare(path.size() - 6, 6, ".cpp.o") != 0)
            continue;
        const std::string object = fs::relative(entry.path(), objects).generic_string();
        const std::string source = object.substr(0, object.size() - 2);
        if (!fs::exists(sources / source))
            continue; // left over from a file that has gone
        std::vector<std::string> defined, needed;
        if (!readSymbols(entry.path(), defined, needed)) {
            report.errors.push_back("cannot read the symbols of " + path);
            continue;
        }
        ++report.objectsRead;
        const auto* layer = layerOf(ranks, source);
        const int rank = layer ? layer->second : -1;
        for (const std::string& name : defined) {
            const auto [at, added] = definedBy.emplace(name, std::make_pair(rank, source));
            if (!added && rank < at->second.first)
                at->second = {rank, source};
        }
        needs.emplace_back(source, std::move(needed));
    }

    std::set<std::tuple<std::string, std::string, std::string>> seen;
    for (const auto& [source, needed] : needs) {
        const auto* from = layerOf(ranks, source);
        for (const std::string& name : needed) {
            const auto found = definedBy.find(name);
            if (found == definedBy.end())
                continue; // a library's
            ++report.linksChecked;
            const std::string& definer = found->second.second;
            const auto* to = layerOf(ranks, definer);
            if (!from || !to || to->second <= from->second)
                continue;
            if (seen.emplace(source, definer, name).second)
                report.violations.push_back({source, definer, demangle(name), from->first, to->first});
        }
    }
    return report;
}

std::string describe(const LinkReport& report)
{
    std::ostringstream out;
    for (const std::string& error : report.errors)
        out << error << "\n";
    for (const LinkViolation& v : report.violations)
        out << v.fromFile << " calls " << v.symbol << " of " << v.toFile << ", but " << v.fromLayer
            << " is a lower layer than " << v.toLayer << "\n";
    return out.str();
}
