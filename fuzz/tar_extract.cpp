// Fuzzes the tar.gz extraction: every input is unpacked into a fresh folder;
// nothing may be written outside it, and the process must go on.
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "data/TarGzExtract.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "orv-fuzz-tar-XXXXXX").string();
        return fs::path(mkdtemp(pattern.data()));
    }();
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
    std::error_code ec;
    fs::remove_all(target, ec);
    return 0;
}
