/*
 * Finds links from a lower layer into a higher one in the compiled objects, by matching the
 * undefined symbols of each ELF object with the objects that define them. checkLinkLayers gathers
 * single objects and batch objects as units, gives each the layer of its sources and reads its
 * symbols. The definitions of all units go into one map before any need is looked up, since a
 * symbol may be defined by a unit read later. Needs that lead to a higher rank become violations.
 */
#include "LinkLayerCheck.h"
#include "LayerCheck.h"

#include <cxxabi.h>
#include <elf.h>
#include <algorithm>
#include <cstring>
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
    // For a/b/c.cpp this tries a/b, then a, then the empty name of the top folder, and gives null
    // if none is listed. The pointer leads into ranks, so the map must outlive it; the caller also
    // compares these pointers to tell whether files share an entry.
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

// The external symbols of one relocatable ELF object, read from its symbol
// table: defined (strong or weak, any section) and needed (undefined). Only
// the section headers, the symbol table and its string table are read: the
// sanitizer build's objects are large, and a tool that reads them whole (nm)
// made this check one of the slowest tests.
bool readSymbols(const fs::path& object, std::vector<std::string>& defined, std::vector<std::string>& needed)
{
    std::ifstream in(object, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // Offsets and lengths come from the file itself, so each read is held within its size.
    // Comparing length with size - offset avoids the overflow that offset + length could give.
    auto readAt = [&](std::streamoff offset, void* into, std::streamoff length) {
        if (offset < 0 || length < 0 || offset > size || length > size - offset)
            return false;
        in.seekg(offset);
        return static_cast<bool>(in.read(static_cast<char*>(into), length));
    };
    Elf64_Ehdr header{};
    if (!readAt(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0)
        return false;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!readAt(static_cast<std::streamoff>(header.e_shoff), sections.data(),
                static_cast<std::streamoff>(sections.size() * sizeof(Elf64_Shdr))))
        return false;
    for (const Elf64_Shdr& table : sections) {
        if (table.sh_type != SHT_SYMTAB || table.sh_entsize != sizeof(Elf64_Sym) || table.sh_link >= sections.size())
            continue;
        // In a symbol table's header, sh_link is the index of the section that holds its names;
        // the check above keeps it in range.
        const Elf64_Shdr& stringSection = sections[table.sh_link];
        std::vector<Elf64_Sym> symbols(table.sh_size / sizeof(Elf64_Sym));
        std::string strings(stringSection.sh_size, '\0');
        if (!readAt(static_cast<std::streamoff>(table.sh_offset), symbols.data(),
                    static_cast<std::streamoff>(symbols.size() * sizeof(Elf64_Sym))) ||
            !readAt(static_cast<std::streamoff>(stringSection.sh_offset), strings.data(),
                    static_cast<std::streamoff>(strings.size())))
            return false;
        // The local symbols come first; sh_info is the index of the first global one.
        for (size_t i = std::min<size_t>(table.sh_info, symbols.size()); i < symbols.size(); ++i) {
            const Elf64_Sym& symbol = symbols[i];
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            if ((binding != STB_GLOBAL && binding != STB_WEAK) || symbol.st_name >= strings.size())
                continue;
            // c_str() ends in a null, so a name that runs to the end of the table still stops
            // there.
            const char* name = strings.c_str() + symbol.st_name;
            if (!*name)
                continue;
            // A weak reference may stay unresolved: it ties nothing.
            if (symbol.st_shndx == SHN_UNDEF) {
                if (binding == STB_GLOBAL)
                    needed.emplace_back(name);
            } else if (symbol.st_shndx != SHN_COMMON) {
                defined.emplace_back(name);
            }
            continue;
        }
        // One table is enough, as a relocatable object has at most one SHT_SYMTAB. An object
        // without one ends in false, which checkLinkLayers records as an error.
        return true;
    }
    return false;
}

std::string demangle(const std::string& name)
{
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so free must release it. A name it cannot
    // decode comes back as it stands.
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}
} // namespace

namespace {
// What one object was compiled from: a file, or the files of a batch.
struct CompiledUnit
{
    fs::path object;
    std::vector<std::string> sources; // relative to the source folder
};

std::string nameOf(const std::vector<std::string>& sources)
{
    if (sources.size() == 1)
        return sources[0];
    // Symbols belong to the whole object, so the source behind one cannot be told: two files give
    // "one of a.cpp, b.cpp".
    std::string name = "one of ";
    for (size_t i = 0; i < sources.size(); ++i)
        name += (i ? ", " : "") + sources[i];
    return name;
}

// The files a batch source includes, relative to the source folder, in its
// order. False when it cannot be read or includes a file from elsewhere.
bool readBatch(const fs::path& batch, const fs::path& sources, std::vector<std::string>& files, std::string& error)
{
    std::ifstream in(batch);
    if (!in) {
        error = "cannot read the batch list " + batch.generic_string();
        return false;
    }
    // The root and each included path are both made canonical, so a symbolic link in either does
    // not make a file of the tree look foreign.
    const fs::path root = fs::weakly_canonical(sources);
    std::string line;
    while (std::getline(in, line)) {
        static const std::string kInclude = "#include \"";
        if (line.compare(0, kInclude.size(), kInclude) != 0)
            continue;
        const size_t end = line.find('"', kInclude.size());
        if (end == std::string::npos) {
            error = "cannot read the batch list " + batch.generic_string() + ": " + line;
            return false;
        }
        const fs::path file = fs::weakly_canonical(fs::path(line.substr(kInclude.size(), end - kInclude.size())));
        const std::string relative = file.lexically_relative(root).generic_string();
        // With root /p/src, /p/src/a/b.cpp gives a/b.cpp and is kept, while /p/gen/x.cpp gives
        // ../gen/x.cpp and is refused. A path still relative after canonicalising is refused too.
        if (relative.empty() || relative.compare(0, 2, "..") == 0 || file.is_relative()) {
            error = "the batch " + batch.generic_string() + " includes " + file.generic_string() + ", outside " +
                    root.generic_string();
            return false;
        }
        files.push_back(relative);
    }
    return true;
}
} // namespace

LinkReport checkLinkLayers(const std::string& sourceDir, const std::string& objectsDir, const std::string& batchesDir)
{
    LinkReport report;
    const fs::path sources(sourceDir), objects(objectsDir);
    const std::map<std::string, int> ranks = readLayerTable((sources / "layers.txt").string(), report.errors);
    std::error_code ec;
    const bool haveBatches = !batchesDir.empty() && fs::is_directory(batchesDir, ec);
    // Either kind of object will do. With neither folder there is nothing to read, and without an
    // error the empty report would look like a pass.
    if (!fs::is_directory(objects, ec) && !haveBatches) {
        report.errors.push_back("no objects in " + objects.string());
        return report;
    }

    std::vector<CompiledUnit> units;
    auto endsWith = [](const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (fs::is_directory(objects, ec)) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(objects, ec)) {
            const std::string path = entry.path().generic_string();
            if (!entry.is_regular_file() || !endsWith(path, ".cpp.o"))
                continue;
            const std::string object = fs::relative(entry.path(), objects).generic_string();
            // Dropping .o gives the source: low/Low.cpp.o stands for low/Low.cpp, so the object
            // tree must mirror the source tree.
            const std::string source = object.substr(0, object.size() - 2);
            if (fs::exists(sources / source)) // else left over from a file that has gone
                units.push_back({entry.path(), {source}});
        }
    }
    if (haveBatches) {
        for (const fs::directory_entry& entry : fs::directory_iterator(batchesDir, ec)) {
            const std::string path = entry.path().generic_string();
            if (!entry.is_regular_file() || !endsWith(path, ".cxx.o"))
                continue;
            std::vector<std::string> files;
            std::string error;
            // The batch source is read from beside its object, under the same name without .o. On
            // failure files may be partly filled, so the whole batch is dropped.
            if (!readBatch(path.substr(0, path.size() - 2), sources, files, error)) {
                report.errors.push_back(error);
                continue;
            }
            CompiledUnit unit{entry.path(), {}};
            // Files that have gone are left out. A batch with none left makes no unit, which keeps
            // sources[0] valid further down.
            for (const std::string& file : files)
                if (fs::exists(sources / file))
                    unit.sources.push_back(file);
            if (!unit.sources.empty())
                units.push_back(std::move(unit));
        }
    }
    // The same order on every file system.
    std::sort(units.begin(), units.end(),
              [](const CompiledUnit& a, const CompiledUnit& b) { return a.sources < b.sources; });

    // symbol -> the unit of its lowest-ranked definition (an inline function
    // or a template is emitted by every object that uses it).
    using Layer = const std::pair<const std::string, int>*;
    struct Definer
    {
        int rank;
        std::string name;
        Layer layer;
    };
    std::map<std::string, Definer> definedBy;
    struct Needs
    {
        std::string name;
        Layer layer;
        std::vector<std::string> symbols;
    };
    std::vector<Needs> needs;
    for (const CompiledUnit& unit : units) {
        const auto* layer = layerOf(ranks, unit.sources[0]);
        // Table entries are compared, not ranks: two folders on one table line count as two here,
        // while files with no listed folder are all null and count as one.
        bool oneLayer = true;
        for (const std::string& source : unit.sources)
            oneLayer = oneLayer && layerOf(ranks, source) == layer;
        if (!oneLayer) {
            // A call between its files is resolved inside the object, where
            // this check cannot see it.
            report.errors.push_back("the batch " + unit.object.generic_string() + " holds files of more than one layer: " +
                                    nameOf(unit.sources));
            continue;
        }
        std::vector<std::string> defined, needed;
        if (!readSymbols(unit.object, defined, needed)) {
            report.errors.push_back("cannot read the symbols of " + unit.object.generic_string());
            continue;
        }
        ++report.objectsRead;
        report.sourcesRead.insert(unit.sources.begin(), unit.sources.end());
        const std::string name = nameOf(unit.sources);
        // -1 is below every table rank, so a definition without a layer wins its symbol, and links
        // to it are then skipped.
        const int rank = layer ? layer->second : -1;
        for (const std::string& symbol : defined) {
            const auto [at, added] = definedBy.emplace(symbol, Definer{rank, name, layer});
            // If an inline function is emitted at ranks 0 and 3, keeping rank 3 would report a
            // user at rank 0 that has its own copy. On equal ranks the first unit in sorted order
            // stays, so the file named does not depend on directory order.
            if (!added && rank < at->second.rank)
                at->second = {rank, name, layer};
        }
        needs.push_back({name, layer, std::move(needed)});
    }

    // Keyed by the raw symbol. A file found both as its own object and as a batch of one has the
    // same name in both, and would otherwise be reported twice.
    std::set<std::tuple<std::string, std::string, std::string>> seen;
    for (const Needs& unit : needs) {
        const auto* from = unit.layer;
        for (const std::string& symbol : unit.symbols) {
            const auto found = definedBy.find(symbol);
            if (found == definedBy.end())
                continue; // a library's
            ++report.linksChecked;
            const Definer& definer = found->second;
            const Layer to = definer.layer;
            // From rank 1, a definition at rank 0 or 1 passes and one at rank 2 is a violation. A
            // link with no layer at either end cannot be judged.
            if (!from || !to || to->second <= from->second)
                continue;
            if (seen.emplace(unit.name, definer.name, symbol).second)
                report.violations.push_back({unit.name, definer.name, demangle(symbol), from->first, to->first});
        }
    }
    return report;
}

std::string describe(const LinkReport& report)
{
    // A report with neither errors nor violations gives an empty text.
    std::ostringstream out;
    for (const std::string& error : report.errors)
        out << error << "\n";
    for (const LinkViolation& v : report.violations)
        out << v.fromFile << " calls " << v.symbol << " of " << v.toFile << ", but " << v.fromLayer
            << " is a lower layer than " << v.toLayer << "\n";
    return out.str();
}
