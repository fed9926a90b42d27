// Fuzzes the mod list reader and the mod name check: every name that gets
// through is one plain path component, whatever the file holds.
#include <string>
#include <string_view>

#include "game/ModList.h"

namespace {
void checkPlainName(std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        __builtin_trap(); // a name that could leave the mods folder got through
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& [name, reference] : parseModList(text)) {
        checkPlainName(name);
        if (!isValidModName(name))
            __builtin_trap();
        (void)reference;
    }
    // The input as one name, as a script or a server may give it.
    if (isValidModName(text))
        checkPlainName(text);
    return 0;
}
