// Fuzzes the tar.gz extraction: every input is unpacked into a fresh folder;
// nothing may be written outside it, no link in the extracted tree may lead
// outside it or back to a folder of its own path (a loop for every listing),
// and the process must go on. Each input's scratch folder is removed.
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "data/TarGzExtract.h"

namespace fs = std::filesystem;

namespace {

bool isWithin(const fs::path& path, const fs::path& folder)
{
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// Every symbolic link of the tree, followed to the end of its chain, stays
// inside the tree and names neither its own folder nor a folder above it.
void checkLinks(const fs::path& tree)
{
    std::error_code ec;
    const fs::path realTree = fs::canonical(tree, ec);
    if (ec)
        return; // nothing was extracted
    for (auto it = fs::recursive_directory_iterator(tree, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    {
        if (!it->is_symlink(ec))
            continue;
        const fs::path link = it->path();
        const fs::path written = fs::read_symlink(link, ec);
        if (ec || written.is_absolute() || !isWithin((link.parent_path() / written).lexically_normal(), tree))
            __builtin_trap();
        std::error_code resolveError;
        const fs::path resolved = fs::canonical(link, resolveError);
        if (resolveError)
            continue; // dangling or a loop of links: nothing a listing enters
        const fs::path realFolder = fs::canonical(link.parent_path(), ec);
        if (ec || !isWithin(resolved, realTree) || realFolder == resolved || isWithin(realFolder, resolved))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string pattern = (fs::temp_directory_path() / "orv-fuzz-tar-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 0;
    const fs::path root(pattern);
    const fs::path archive = root / "input.tar.gz";
    const fs::path target = root / "out";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    ExtractTarGz(archive.c_str(), (target.string() + "/").c_str());

    // Only the archive and the target folder may exist beside each other.
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path() != archive && entry.path() != target)
            __builtin_trap();
    checkLinks(target);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
