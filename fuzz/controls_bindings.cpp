// Fuzzes the controls' bindings file: the bytes as a saved file (a byte
// count, then the record). Whatever they hold, a refused record leaves no
// binding, a loaded one binds every action key to a code in 1..1000, and no
// action key bound above 596 or below 0 ever reads as pressed.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "console/Console.h"
#include "data/BitStream.h"
#include "effects/Controls.h"

namespace {
struct QuietConsole : CConsole
{
    void writeLine(std::string_view, SColor) override {}
};

const std::string& scratchFile()
{
    static const std::string path = "/tmp/orv-fuzz-bindings-" + std::to_string(::getpid()) + ".dat";
    return path;
}

void check(const CControls& c, bool loaded)
{
    for (s32 ak = 0; ak < AK_NUM; ++ak) {
        const s32 key = c.actionKeys[size_t(ak)];
        if (loaded ? (key < 1 || key > 1000) : key != 0)
            __builtin_trap();
        if (c.ActionKeyPressed(ak) && !isValidKeyCode(key))
            __builtin_trap();
        if (c.getActionKeyKey(ak) < 0 || c.getActionKeyKey(ak) > kLastKeyCode)
            __builtin_trap();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole console;
    setConsole(&console);
    static const bool quiet = [] {
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
        return true;
    }();
    (void)quiet;

    // The record as a stream.
    CBitStream stream;
    for (size_t i = 0; i < size; ++i)
        stream.write_u8(data[i]);
    stream.ResetBitIndex();
    {
        CControls c;
        for (s32 key = 0; key < kKeyCodeCount; ++key)
            c.keyState[size_t(key)] = true;
        check(c, c.LoadBindings(stream));
    }
    // The bytes as the file itself.
    if (std::FILE* f = std::fopen(scratchFile().c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        CControls c;
        for (s32 key = 0; key < kKeyCodeCount; ++key)
            c.keyState[size_t(key)] = true;
        const bool loaded = c.LoadBindingsFromFile(scratchFile());
        check(c, loaded);
        std::remove(scratchFile().c_str());
    }
    return 0;
}
