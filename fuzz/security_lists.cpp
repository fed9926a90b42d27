// Fuzzes the readers of the black list and the ignore list: whatever a file
// holds, what the server writes of it reads back as the same file, so no
// entry shifts on a save and a reload.
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "app/ProcessRole.h"
#include "support/ScratchFolder.h"
#include "security/Security.h"

namespace {
std::string scratchFolder()
{
    static std::string folder = makeScratchFolder("orv-fuzz-security-");
    return folder;
}

void put(const std::string& path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

CSecurity& manager()
{
    static CSecurity* security = [] {
        processRole().hostsServer = false;
        auto* made = new CSecurity([](const std::string& name) { return scratchFolder() + "/" + name; });
        made->blacklistFile = "black.cfg";
        made->ignorelistFile = "ignore.cfg";
        return made;
    }();
    return *security;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSecurity& security = manager();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string black = scratchFolder() + "/black.cfg";
    const std::string ignore = scratchFolder() + "/ignore.cfg";

    put(black, text);
    security.loadBlacklist();
    const std::string first = security.blacklistText();
    put(black, first);
    security.loadBlacklist();
    if (security.blacklistText() != first)
        __builtin_trap(); // a list the server wrote read back differently

    put(ignore, text);
    security.loadIgnorelist();
    const std::string firstIgnores = security.ignorelistText();
    put(ignore, firstIgnores);
    security.loadIgnorelist();
    if (security.ignorelistText() != firstIgnores)
        __builtin_trap();
    return 0;
}
