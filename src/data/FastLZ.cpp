#include "data/FastLZ.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kMaxLiteralRun = 32;
constexpr size_t kMinFoundMatch = 4; // the format allows 3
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

// Unaligned little-endian load of a u32 or u64.
template <class T>
T loadLE(const u8* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = sizeof v == 4 ? T(__builtin_bswap32(u32(v))) : T(__builtin_bswap64(u64(v)));
    return v;
}
u32 load32(const u8* p) { return loadLE<u32>(p); }
u64 load64(const u8* p) { return loadLE<u64>(p); }

// Hash of four bytes.
u32 hash4(u32 v) { return (v * 2654435761u) >> (32 - kHashLog); }

// How many bytes from p on equal those from ref on, stopping at limit (ref < p).
size_t matchLength(const u8* p, const u8* ref, const u8* limit)
{
    const u8* start = p;
    while (p + 8 <= limit) {
        const u64 diff = load64(p) ^ load64(ref);
        if (diff != 0)
            return static_cast<size_t>(p - start) + static_cast<size_t>(std::countr_zero(diff) >> 3);
        p += 8;
        ref += 8;
    }
    while (p < limit && *p == *ref) {
        ++p;
        ++ref;
    }
    return static_cast<size_t>(p - start);
}

// Writes instructions into a bounded output; remembers when it ran out.
// Room is checked once per instruction; only an instruction that may not fit
// goes byte by byte.
template <int Level>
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

    // count bytes from `from`; the input may be read up to inEnd.
    void literals(const u8* from, size_t count, const u8* inEnd)
    {
        if (count == 0)
            return;
        const size_t need = count + (count + kMaxLiteralRun - 1) / kMaxLiteralRun;
        if (need > maxout - pos) {
            full = true;
            return;
        }
        u8* op = out + pos;
        // A short run with room on both sides: one fixed-size move.
        if (count <= kMaxLiteralRun && maxout - pos > kMaxLiteralRun && inEnd - from >= ptrdiff_t(kMaxLiteralRun)) {
            *op = static_cast<u8>(count - 1);
            std::memcpy(op + 1, from, kMaxLiteralRun);
            pos += need;
            return;
        }
        while (count > kMaxLiteralRun) {
            *op++ = static_cast<u8>(kMaxLiteralRun - 1);
            std::memcpy(op, from, kMaxLiteralRun);
            op += kMaxLiteralRun;
            from += kMaxLiteralRun;
            count -= kMaxLiteralRun;
        }
        *op++ = static_cast<u8>(count - 1);
        std::memcpy(op, from, count);
        pos += need;
    }

    // A match of len bytes (>= 3) at the given distance (>= 1).
    void match(size_t len, size_t distance)
    {
        // At most: the first byte, the length bytes, the offset byte and two far bytes.
        if (maxout - pos >= 5 + len / 255)
            emitMatch<false>(len, distance);
        else
            emitMatch<true>(len, distance);
    }

    template <bool Checked>
    void emit(u8 b)
    {
        if constexpr (Checked)
            put(b);
        else
            out[pos++] = b;
    }

    template <bool Checked>
    void emitMatch(size_t len, size_t distance)
    {
        const size_t ofs = distance - 1;
        const size_t code = len - 2;
        const bool far = Level == 2 && ofs >= kMaxLevel2NearDistance;
        const u8 high = far ? 31 : static_cast<u8>(ofs >> 8);
        if (code < 7) {
            emit<Checked>(static_cast<u8>((code << 5) | high));
        } else {
            emit<Checked>(static_cast<u8>((7 << 5) | high));
            size_t rest = code - 7;
            if constexpr (Level == 2) {
                for (; rest >= 255; rest -= 255)
                    emit<Checked>(255);
            }
            emit<Checked>(static_cast<u8>(rest));
        }
        if (!far) {
            emit<Checked>(static_cast<u8>(ofs & 0xFF));
        } else {
            const size_t farOfs = ofs - kMaxLevel2NearDistance;
            emit<Checked>(255);
            emit<Checked>(static_cast<u8>(farOfs >> 8));
            emit<Checked>(static_cast<u8>(farOfs & 0xFF));
        }
    }
};

// Position is the type of the table's entries: a block of at most 65,536
// bytes keeps its positions in 16 bits, a table half the size (it stays in
// the nearest cache), the same positions and so the same block.
template <int Level, class Position>
size_t compressBlock(const u8* in, size_t n, u8* out, size_t maxout)
{
    constexpr size_t maxDistance = Level == 1 ? kMaxLevel1Distance : kMaxLevel2Distance;

    Writer<Level> w{out, maxout};
    // Positions of earlier four-byte sequences by hash. Zero is the first
    // position, a real candidate like any other: every candidate is compared.
    // Only sequences of four equal bytes are looked for (a three-byte match
    // saves a byte at best and breaks up a literal run).
    Position table[size_t(1) << kHashLog] = {};
    const u8* anchor = in; // first byte not yet written
    const u8* ip = in + 1; // the first instruction is a literal run
    const u8* const searchEnd = in + (n > kTailNoMatchStart ? n - kTailNoMatchStart : 0);
    const u8* const matchEnd = in + (n > kTailNoMatchEnd ? n - kTailNoMatchEnd : 0);

    while (ip < searchEnd) {
        // Look for a candidate: the tight loop runs once per input byte.
        // The four-byte sequences of four positions in a row are taken from
        // one eight-byte load (ip + 8 stays inside the input while ip is
        // before searchEnd); each position is still looked up and entered in
        // turn, so the table and the block are the same.
        const u8* ref;
        size_t distance;
        for (;;) {
            const u64 word = load64(ip);
            for (unsigned k = 0; k < 4; ++k) {
                const u32 seq = static_cast<u32>(word >> (8 * k));
                Position& slot = table[hash4(seq)];
                ref = in + slot;
                slot = static_cast<Position>(ip - in);
                distance = static_cast<size_t>(ip - ref);
                // One branch for both tests, and none on the distance alone:
                // in data that does not repeat, whether a candidate lies near
                // enough is as good as random, and such a branch (the
                // compiler makes one of a comparison) is mispredicted every
                // other byte. The candidate is read whatever its distance
                // (ref always lies inside the input); `far` is 1 when
                // distance > maxDistance.
                const size_t far = (maxDistance - distance) >> (8 * sizeof(size_t) - 1);
                if (((load32(ref) ^ seq) | far) == 0)
                    goto found;
                if (++ip >= searchEnd)
                    goto end;
            }
        }
    found:
        // A far match costs four bytes: not worth it below five.
        if (Level == 2 && distance > kMaxLevel2NearDistance && ref[4] != ip[4]) {
            ++ip;
            continue;
        }
        const u8* limit = matchEnd;
        if (Level == 1 && limit - ip > ptrdiff_t(kMaxLevel1Match))
            limit = ip + kMaxLevel1Match;
        const size_t len = kMinFoundMatch + matchLength(ip + kMinFoundMatch, ref + kMinFoundMatch, limit);

        w.literals(anchor, static_cast<size_t>(ip - anchor), in + n);
        w.match(len, distance);
        if (w.full)
            return 0;
        // Index two positions after the match's start and its last two (not
        // every position inside it: long runs would cost a hash per byte).
        if (ip + len < searchEnd) {
            table[hash4(load32(ip + 1))] = static_cast<Position>(ip + 1 - in);
            table[hash4(load32(ip + 2))] = static_cast<Position>(ip + 2 - in);
        }
        ip += len;
        anchor = ip;
        if (ip < searchEnd) {
            table[hash4(load32(ip - 2))] = static_cast<Position>(ip - 2 - in);
            table[hash4(load32(ip - 1))] = static_cast<Position>(ip - 1 - in);
        }
    }
end:
    w.literals(anchor, static_cast<size_t>(in + n - anchor), in + n);
    if (w.full)
        return 0;
    if (Level == 2)
        out[0] |= 1 << 5;
    return w.pos;
}

// Copies a match of len bytes from distance bytes back, writing up to 16
// bytes past its end. An overlapping source (distance < len) repeats with the
// distance as its period.
inline void copyMatchWide(u8* op, size_t distance, size_t len)
{
    const u8* ref = op - distance;
    u8* const stop = op + len;
    if (distance >= 16) {
        do {
            std::memcpy(op, ref, 16);
            op += 16;
            ref += 16;
        } while (op < stop);
        return;
    }
    if (distance < 8) {
        // Lay down the period until the bytes 8 back repeat it too.
        const size_t period = distance * ((8 + distance - 1) / distance);
        for (size_t i = 0; i < period; ++i)
            op[i] = ref[i];
        op += period;
        ref = op - period;
    }
    while (op < stop) {
        std::memcpy(op, ref, 8);
        op += 8;
        ref += 8;
    }
}

// Copies a match of len bytes from distance bytes back (1 <= distance <= op -
// start, len <= end - op), never writing at or past end.
inline void copyMatch(u8* op, size_t distance, size_t len, const u8* end)
{
    if (distance == 1) {
        std::memset(op, op[-1], len);
        return;
    }
    const size_t room = static_cast<size_t>(end - op);
    if (room >= len + 16) {
        copyMatchWide(op, distance, len);
        return;
    }
    if (distance >= len) {
        std::memcpy(op, op - distance, len); // no overlap
        return;
    }
    // Near the end of the output: the bulk in blocks, the rest byte by byte.
    if (room > 32) {
        const size_t bulk = room - 16;
        copyMatchWide(op, distance, bulk);
        op += bulk;
        len -= bulk;
    }
    for (const u8* ref = op - distance; len > 0; --len)
        *op++ = *ref++;
}

template <int Level>
size_t decompressBlock(const u8* in, size_t n, u8* out, size_t maxout)
{
    const u8* ip = in;
    const u8* const ipEnd = in + n;
    u8* op = out;
    u8* const opEnd = out + maxout;

    u32 ctrl = *ip++ & 31;
    for (;;) {
        if (ctrl >= 32) {
            size_t len = (ctrl >> 5) - 1;
            const size_t ofs = size_t(ctrl & 31) << 8;
            if (len == 6) {
                if constexpr (Level == 1) {
                    if (ip >= ipEnd)
                        return 0;
                    len += *ip++;
                } else {
                    u8 code;
                    do {
                        if (ip >= ipEnd)
                            return 0;
                        code = *ip++;
                        len += code;
                    } while (code == 255);
                }
            }
            if (ip >= ipEnd)
                return 0;
            const u8 low = *ip++;
            size_t distance = ofs + low + 1;
            if (Level == 2 && low == 255 && ofs == (31u << 8)) {
                if (ipEnd - ip < 2)
                    return 0;
                distance = ((size_t(ip[0]) << 8) | ip[1]) + kMaxLevel2NearDistance + 1;
                ip += 2;
            }
            len += 3;
            if (distance > static_cast<size_t>(op - out) || len > static_cast<size_t>(opEnd - op))
                return 0;
            copyMatch(op, distance, len, opEnd);
            op += len;
        } else {
            const size_t run = ctrl + 1;
            const size_t inLeft = static_cast<size_t>(ipEnd - ip);
            const size_t outLeft = static_cast<size_t>(opEnd - op);
            if (run > inLeft || run > outLeft)
                return 0;
            // A whole-size copy where both sides have the room: one fixed move.
            if (inLeft >= kMaxLiteralRun && outLeft >= kMaxLiteralRun)
                std::memcpy(op, ip, kMaxLiteralRun);
            else
                std::memcpy(op, ip, run);
            ip += run;
            op += run;
        }
        if (ip >= ipEnd)
            break;
        ctrl = *ip++;
    }
    return static_cast<size_t>(op - out);
}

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
    if (n <= 65536)
        return level == 1 ? compressBlock<1, u16>(in, n, out, maxout) : compressBlock<2, u16>(in, n, out, maxout);
    return level == 1 ? compressBlock<1, u32>(in, n, out, maxout) : compressBlock<2, u32>(in, n, out, maxout);
}

size_t FastLZDecompress(const u8* in, size_t n, u8* out, size_t maxout)
{
    if (!in || n == 0 || !out)
        return 0;
    switch (FastLZBlockLevel(in[0])) {
    case 1:
        return decompressBlock<1>(in, n, out, maxout);
    case 2:
        return decompressBlock<2>(in, n, out, maxout);
    default:
        return 0;
    }
}
