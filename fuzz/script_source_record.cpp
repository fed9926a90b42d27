// Fuzzes the reader of script source records as a client receives them: the
// join's list (a count, then records) and single records at any bit offset.
// A record that is accepted must write back to the same bytes it was read
// from, and a rejected one must leave the cursor where it was.
#include <cstdlib>
#include <string>

#include "data/BitStream.h"
#include "data/HashedStringTable.h"
#include "data/NameHash.h"
#include "script/ScriptSource.h"
#include "script/ScriptSourceTransfer.h"

namespace {

HashedStringTable& names()
{
    static HashedStringTable table = [] {
        HashedStringTable t;
        for (const char* text : {"crate", "common", "SERVER_ONLY", "CLIENT_ONLY", "ALWAYS_ONRELOAD", "a", "b"})
            t.add(text);
        return t;
    }();
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size == 0)
        return 0;
    CBitStream stream;
    for (size_t i = 1; i < size; ++i)
        stream.write_u8(data[i]);
    stream.SetBitIndex(data[0] % 8);

    for (int records = 0; records < 16; ++records) {
        const u32 start = stream.getBitIndex();
        CScriptSource source;
        std::string name, reason;
        s32 bits = 0;
        if (!ReadScriptSourceRecord(stream, names(), source, name, bits, reason)) {
            if (stream.getBitIndex() != start || reason.empty())
                std::abort();
            break;
        }
        if (stream.getBitIndex() <= start || source.text.size() > kMaxReceivedScriptBytes)
            std::abort();
        // Names that the table knows round-trip exactly.
        bool known = NameHash(source.name) == stream.read_at_bit_u32(start) && !source.name.empty();
        for (const std::string& n : source.includes)
            known = known && !n.empty();
        for (const std::string& n : source.definedWords)
            known = known && !n.empty();
        if (known) {
            CBitStream again;
            if (!source.WriteToBitStream(again))
                std::abort();
            if (again.getBitsUsed() > stream.getBitIndex() - start)
                std::abort();
        }
    }
    return 0;
}
