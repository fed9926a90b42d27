#include "data/FastLZ.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kMaxLiteralRun = 32;
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxLevel1Match = 264;       // 9 + one extra length byte
constexpr size_t kMaxLevel1Distance = 8192;
constexpr size_t kMaxLevel2NearDistance = 8191; // offset 8191 is the far escape
constexpr size_t kMaxLevel2Distance = 8191 + 65535;

// The reference coders keep the end of a block as literals, and some decoders
// rely on it (their bound checks expect a match never to be the last
// instruction): matches start at least this far from the end...
constexpr size_t kTailNoMatchStart = 13;
// ...and end at least this far from it.
constexpr size_t kTailNoMatchEnd = 4;

constexpr int kHashLog = 14;

u32 read3(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16); }

u32 hash3(u32 v) { return (v * 2654435761u) >> (32 - kHashLog); }

// Writes instructions into a bounded output; remembers when it ran out.
struct Writer {
    u8* out;
    size_t maxout;
    size_t pos = 0;
    bool full = false;

    void put(u8 b)
    {
        if (pos < maxout)
            out[pos++] = b;
        else
            full = true;
    }

    void literals(const u8* from, size_t count)
    {
        while (count > 0) {
            size_t run = count < kMaxLiteralRun ? count : kMaxLiteralRun;
            if (pos + 1 + run > maxout) {
                full = true;
                return;
            }
            out[pos++] = static_cast<u8>(run - 1);
            std::memcpy(out + pos, from, run);
            pos += run;
            from += run;
            count -= run;
        }
    }

    // A match of len bytes (>= 3) at the given distance (>= 1).
    void match(int level, size_t len, size_t distance)
    {
        size_t ofs = distance - 1;
        size_t code = len - 2;
        if (level == 1 || ofs < kMaxLevel2NearDistance) {
            u8 high = static_cast<u8>(ofs >> 8);
            if (code < 7) {
                put(static_cast<u8>((code << 5) | high));
            } else {
                put(static_cast<u8>((7 << 5) | high));
                extraLength(level, code - 7);
            }
            put(static_cast<u8>(ofs & 0xFF));
        } else {
            size_t far = ofs - kMaxLevel2NearDistance;
            if (code < 7) {
                put(static_cast<u8>((code << 5) | 31));
            } else {
                put(static_cast<u8>((7 << 5) | 31));
                extraLength(level, code - 7);
            }
            put(255);
            put(static_cast<u8>(far >> 8));
            put(static_cast<u8>(far & 0xFF));
        }
    }

    void extraLength(int level, size_t rest)
    {
        if (level == 2) {
            for (; rest >= 255; rest -= 255)
                put(255);
        }
        put(static_cast<u8>(rest));
    }
};

} // namespace

int FastLZBlockLevel(u8 firstByte)
{
    switch (firstByte >> 5) {
    case 0:
        return 1;
    case 1:
        return 2;
    default:
        return 0;
    }
}

size_t FastLZCompress(int level, const u8* in, size_t n, u8* out, size_t maxout)
{
    if ((level != 1 && level != 2) || n == 0 || !in || !out)
        return 0;

    Writer w{out, maxout};
    const size_t maxDistance = level == 1 ? kMaxLevel1Distance : kMaxLevel2Distance;
    const size_t maxLength = level == 1 ? kMaxLevel1Match : SIZE_MAX;

    std::array<u32, size_t(1) << kHashLog> table{}; // positions + 1; 0 is empty
    size_t anchor = 0; // first byte not yet written
    size_t pos = 1;    // the first instruction is a literal run
    const size_t searchEnd = n > kTailNoMatchStart ? n - kTailNoMatchStart : 0;
    const size_t matchEnd = n > kTailNoMatchEnd ? n - kTailNoMatchEnd : 0;

    while (pos < searchEnd) {
        u32 seq = read3(in + pos);
        u32& slot = table[hash3(seq)];
        size_t candidate = slot;
        slot = static_cast<u32>(pos + 1);
        if (candidate == 0) {
            ++pos;
            continue;
        }
        --candidate;
        size_t distance = pos - candidate;
        if (distance > maxDistance || read3(in + candidate) != seq) {
            ++pos;
            continue;
        }
        size_t len = kMinMatch;
        while (pos + len < matchEnd && len < maxLength && in[candidate + len] == in[pos + len])
            ++len;
        // A far match costs four bytes: not worth it below five.
        if (level == 2 && distance > kMaxLevel2NearDistance && len < 5) {
            ++pos;
            continue;
        }
        w.literals(in + anchor, pos - anchor);
        w.match(level, len, distance);
        if (w.full)
            return 0;
        // Index the positions inside the match, so later data can refer to them.
        for (size_t p = pos + 1; p < pos + len && p < searchEnd; ++p)
            table[hash3(read3(in + p))] = static_cast<u32>(p + 1);
        pos += len;
        anchor = pos;
    }
    w.literals(in + anchor, n - anchor);
    if (w.full)
        return 0;
    if (level == 2)
        out[0] |= 1 << 5;
    return w.pos;
}

size_t FastLZDecompress(const u8* in, size_t n, u8* out, size_t maxout)
{
    if (!in || n == 0 || !out)
        return 0;
    const int level = FastLZBlockLevel(in[0]);
    if (level == 0)
        return 0;

    size_t ip = 0;
    size_t op = 0;
    u32 ctrl = in[ip++] & 31;
    for (;;) {
        if (ctrl >= 32) {
            size_t len = (ctrl >> 5) - 1;
            size_t ofs = size_t(ctrl & 31) << 8;
            if (len == 6) {
                if (level == 1) {
                    if (ip >= n)
                        return 0;
                    len += in[ip++];
                } else {
                    u8 code;
                    do {
                        if (ip >= n)
                            return 0;
                        code = in[ip++];
                        len += code;
                    } while (code == 255);
                }
            }
            if (ip >= n)
                return 0;
            u8 low = in[ip++];
            size_t distance = ofs + low + 1;
            if (level == 2 && low == 255 && ofs == (31u << 8)) {
                if (ip + 2 > n)
                    return 0;
                size_t far = (size_t(in[ip]) << 8) | in[ip + 1];
                ip += 2;
                distance = far + kMaxLevel2NearDistance + 1;
            }
            len += 3;
            if (distance > op || len > maxout - op)
                return 0;
            // Byte by byte: a match may overlap the bytes it produces.
            const u8* ref = out + op - distance;
            for (size_t i = 0; i < len; ++i)
                out[op + i] = ref[i];
            op += len;
        } else {
            size_t run = ctrl + 1;
            if (run > n - ip || run > maxout - op)
                return 0;
            std::memcpy(out + op, in + ip, run);
            ip += run;
            op += run;
        }
        if (ip >= n)
            break;
        ctrl = in[ip++];
    }
    return op;
}
