// Fuzzes the road of a received packet: the FastLZ decoder on raw blocks, a
// stream's Decompress, and the typed, safe and nested reads that follow. Also
// checks that the encoder's blocks decode back to their input, and reads the
// bytes as a received property store.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/BitStream.h"
#include "data/FastLZ.h"
#include "data/Properties.h"

namespace {

void readEverything(CBitStream& s, u8 selector)
{
    // Walk the stream with a mix of reads chosen by the selector bits; stop
    // once the cursor no longer moves.
    for (int step = 0; step < 64; ++step) {
        u32 before = s.getBitIndex();
        switch ((selector + step) % 12) {
        case 0: s.read_bool(); break;
        case 1: s.read_u16(); break;
        case 2: s.read_Vec2f(); break;
        case 3: s.read_string(); break;
        case 4: { std::string t; s.saferead_string(t); break; }
        case 5: { CBitStream nested; s.saferead_CBitStream(&nested); nested.read_u32(); break; }
        case 6: { std::string t; s.readLongString(t); break; }
        case 7: { u32 n = 0; delete[] s.readByteArray(n); break; }
        case 8: // builds as many characters as its count says: kept to short ones
            if (s.read_at_bit_u16(s.getBitIndex()) <= 256)
                s.read_stringw();
            break;
        case 9: { core::stringw w; s.saferead_stringw(w); break; }
        case 10: s.read_at_bit_u32(s.read_u32()); break;
        case 11: { core::stringc c; s.saferead_stringc(c); break; }
        }
        if (s.getBitIndex() == before && step > 12)
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The raw decoder, with a small output limit.
    static std::vector<u8> out(1 << 16);
    FastLZDecompress(data, size, out.data(), out.size());

    // Our own blocks decode back to the input at both levels.
    if (size > 0) {
        for (int level : {1, 2}) {
            std::vector<u8> block(FastLZCompressBound(size));
            size_t n = FastLZCompress(level, data, size, block.data(), block.size());
            std::vector<u8> back(size);
            if (n == 0 || FastLZDecompress(block.data(), n, back.data(), back.size()) != size ||
                std::memcmp(back.data(), data, size) != 0)
                std::abort();
        }
    }

    // A received packet: decompress, then read.
    CBitStream s;
    s.putBytes(data, static_cast<u32>(size));
    s.Decompress();
    CBitStream again(s);
    readEverything(s, size ? data[0] : 0);

    // The same bytes as a received property store.
    again.ResetBitIndex();
    CProperties props;
    props.Deserialize(again);
    CBitStream written;
    props.Serialize(written);

    // Compressing and decompressing a stream gives back its bytes.
    CBitStream c;
    c.putBytes(data, static_cast<u32>(size));
    std::vector<u8> original(c.data);
    if (c.Compress(size % 2 ? 1 : 2)) {
        if (!c.Decompress() || c.data != original)
            std::abort();
    }
    return 0;
}
