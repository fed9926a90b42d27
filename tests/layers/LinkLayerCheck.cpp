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
        return true;
    }
    return false;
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
