// Fuzzes the security level readers: a level file of any content gives a
// level whose saved file reads back as the same level, and any bytes as a
// received level list are either read whole or refused without reading
// past their end; a list that was read travels again unchanged.
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "app/ProcessRole.h"
#include "support/ScratchFolder.h"
#include "data/BitStream.h"
#include "security/Seclev.h"
#include "security/Security.h"

namespace {
std::string scratchFile()
{
    static std::string file = makeScratchFolder("orv-fuzz-seclev-") + "/level.cfg";
    return file;
}

CSecurity& manager()
{
    static CSecurity* security = [] {
        processRole() = ProcessRole{};
        processRole().isClient = true;
        return new CSecurity();
    }();
    return *security;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::ofstream out(scratchFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CSeclev level(0, scratchFile());
    const std::string saved = level.fileText();
    {
        std::ofstream out(scratchFile(), std::ios::binary | std::ios::trunc);
        out << saved;
    }
    CSeclev again(0, scratchFile());
    // Elements with ";" cannot be in a set read from a file, so the text is stable.
    if (again.fileText() != saved)
        __builtin_trap();

    CSecurity& security = manager();
    CBitStream stream;
    for (size_t i = 0; i < size; ++i)
        stream.write_u8(data[i]);
    stream.ResetBitIndex();
    if (security.readSeclevs(stream)) {
        CBitStream out;
        security.writeSeclevs(out);
        out.ResetBitIndex();
        if (!security.readSeclevs(out))
            __builtin_trap();
        CBitStream second;
        security.writeSeclevs(second);
        if (second.getBitsUsed() != out.getBitsUsed())
            __builtin_trap();
    }
    return 0;
}
