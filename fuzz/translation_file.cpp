// Fuzzes the reading of translation files: any text either loads or is
// reported as malformed; nothing throws, recursion stays bounded, and what
// was loaded translates.
#include <cstdlib>
#include <string>

#include "console/Console.h"
#include "data/LocaleTable.h"

namespace {

struct QuietConsole : CConsole
{
    void writeLine(std::string_view, SColor) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole console;
    setConsole(&console);
    const std::string text(reinterpret_cast<const char*>(data), size);
    CLocaleTable table;
    const bool loaded = table.LoadLocaleText(text, "Locales/Fuzz_fz.json");
    if (!loaded && table.translationCount() != 0)
        std::abort(); // a malformed file leaves the table empty
    table.translate("Play");
    table.translate(text.substr(0, 64));
    return 0;
}
