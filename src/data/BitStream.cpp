#include "data/BitStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <cstdio>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

#include <angelscript.h>
#include <fmt/printf.h>

#include "console/Console.h"
#include "console/ConsoleServices.h"
#include "console/RateBoundedLine.h"
#include "data/FastLZ.h"

using namespace AngelScript;

namespace {

// A stream holds at most 2^32 - 1 bits: the cursor and the used-bit count are u32.
constexpr u64 kMaxBits = std::numeric_limits<u32>::max();

// The one scratch buffer of compression and decompression (main thread only).
// It is not cleared: both read back only the bytes they wrote in the same
// call (a match may reach back only into output already written), so a
// buffer this large costs only the pages that streams actually reach.
constexpr size_t kScratchSize = 6553600;
u8* scratch()
{
    static const std::unique_ptr<u8[]> buffer(new u8[kScratchSize]);
    return buffer.get();
}

// A growing stream's bytes made `bytes` long (the new ones zero). A stream
// that starts empty and is written a field at a time would otherwise be
// moved at every doubling from one byte on (an object's streams, made for
// each new object, six or seven times each): its room starts at a few
// dozen bytes and doubles from there. Only the room differs; the bytes are
// the same.
constexpr size_t kLeastGrownRoom = 64;

BitStreamBudget g_budget;

// Eight bytes as one big-endian word (the stream's first bit is the word's
// top bit), of which only `available` lie in the buffer (the rest read 0).
inline u64 loadWord(const u8* p, size_t available)
{
    if (available >= 8) {
        u64 word;
        std::memcpy(&word, p, 8);
        return __builtin_bswap64(word);
    }
    u64 word = 0;
    for (size_t i = 0; i < 8; ++i)
        word = (word << 8) | (i < available ? p[i] : 0);
    return word;
}

// Stores a word's first `bytes` bytes (all eight when the buffer holds
// them: the others are stored as they were read).
inline void storeWord(u8* p, u64 word, size_t available, u32 bytes)
{
    if (available >= 8) {
        word = __builtin_bswap64(word);
        std::memcpy(p, &word, 8);
        return;
    }
    for (u32 i = 0; i < bytes; ++i)
        p[i] = static_cast<u8>(word >> (56 - 8 * i));
}

void printTooLong(const char* what, u64 size, u64 limit)
{
    if (CConsole* console = getConsole())
        console->printf(ConsoleColour::ERROR, "CBitStream: %s of %llu is too long to write (at most %llu); written empty",
                        what, static_cast<unsigned long long>(size), static_cast<unsigned long long>(limit));
}



} // namespace

s32 CBitStream::scriptStreamCount = 0;

void setBitStreamBudget(const BitStreamBudget& budget) { g_budget = budget; }

// ---------------------------------------------------------------------------
// Life

CBitStream::CBitStream() = default;

CBitStream::CBitStream(u32 bytes) : data(bytes, 0) {}

CBitStream::CBitStream(const CBitStream& other)
    : data(other.data), bitIndex(other.bitIndex), bitsUsed(other.bitsUsed), autoGrow(other.autoGrow)
{
}

CBitStream& CBitStream::operator=(const CBitStream& other)
{
    if (this != &other) {
        data = other.data;
        bitIndex = other.bitIndex;
        bitsUsed = other.bitsUsed;
        autoGrow = other.autoGrow;
        recount();
    }
    return *this;
}

CBitStream::~CBitStream()
{
    if (counted && g_budget.adjust)
        g_budget.adjust(-static_cast<long long>(counted));
}

bool CBitStream::grow(size_t bytes)
{
    if (bytes > data.capacity()) {
        const size_t room = std::max({bytes, 2 * data.capacity(), kLeastGrownRoom});
        // A script's stream asks for its new room first: a cursor set far
        // out, or streams kept without end, meet the budget's refusal (the
        // script's exception) instead of taking the process's memory.
        if (scriptHeld && g_budget.take && room > counted) {
            if (!g_budget.take(room - counted))
                return false;
            counted = room;
        }
        data.reserve(room);
        recount();
    }
    data.resize(bytes, 0);
    return true;
}

void CBitStream::recount()
{
    if (!g_budget.adjust)
        return;
    const size_t now = scriptHeld ? data.capacity() : 0;
    if (now != counted)
        g_budget.adjust(static_cast<long long>(now) - static_cast<long long>(counted));
    counted = now;
}

LentBitStream::LentBitStream(CBitStream& owned) : owned(owned), lent(CBitStream::Factory())
{
    lent->autoGrow = owned.autoGrow;
    lent->swapBits(owned);
}

LentBitStream::~LentBitStream()
{
    owned.swapBits(*lent);
    lent->Release();
}

CBitStream* CBitStream::Factory()
{
    ++scriptStreamCount;
    CBitStream* made = new CBitStream();
    made->scriptHeld = true;
    return made;
}

void CBitStream::AddRef() { ++refCount; }

void CBitStream::Release()
{
    if (--refCount == 0) {
        --scriptStreamCount;
        delete this;
    }
}

// ---------------------------------------------------------------------------
// Bit access

u32 CBitStream::peekBits(u64 bit, u32 width) const
{
    const u8* p = data.data() + bit / 8;
    const u32 skip = static_cast<u32>(bit & 7);
    if (skip == 0 && (width & 7) == 0) {
        u32 v = 0;
        for (u32 i = 0; i < width / 8; ++i)
            v = (v << 8) | p[i];
        return v;
    }
    const size_t byte = static_cast<size_t>(bit / 8);
    const size_t room = byte < data.size() ? data.size() - byte : 0;
    if (room >= 8 && width > 0)
        return static_cast<u32>((loadWord(p, room) << skip) >> (64 - width));
    const u32 bytes = (skip + width + 7) / 8;
    u64 acc = 0;
    for (u32 i = 0; i < bytes; ++i)
        acc = (acc << 8) | p[i];
    const u32 shift = bytes * 8 - skip - width;
    return static_cast<u32>((acc >> shift) & ((u64(1) << width) - 1));
}

void CBitStream::pokeBits(u64 bit, u32 value, u32 width)
{
    u8* p = data.data() + bit / 8;
    const u32 skip = static_cast<u32>(bit & 7);
    if (skip == 0 && (width & 7) == 0) {
        for (u32 i = width / 8; i-- > 0;) {
            p[i] = static_cast<u8>(value);
            value >>= 8;
        }
        return;
    }
    const size_t byte = static_cast<size_t>(bit / 8);
    const size_t room = byte < data.size() ? data.size() - byte : 0;
    if (room >= 8) {
        // One word read, merged and stored.
        const u32 wordShift = 64 - skip - width;
        const u64 wordMask = ((u64(1) << width) - 1) << wordShift;
        storeWord(p, (loadWord(p, room) & ~wordMask) | ((u64(value) << wordShift) & wordMask), room, 8);
        return;
    }
    const u32 bytes = (skip + width + 7) / 8;
    u64 acc = 0;
    for (u32 i = 0; i < bytes; ++i)
        acc = (acc << 8) | p[i];
    const u32 shift = bytes * 8 - skip - width;
    const u64 mask = ((u64(1) << width) - 1) << shift;
    acc = (acc & ~mask) | ((u64(value) << shift) & mask);
    for (u32 i = bytes; i-- > 0;) {
        p[i] = static_cast<u8>(acc);
        acc >>= 8;
    }
}

// Growth before a write of the given width at the cursor: the buffer grows to
// the bytes that the used bits (or the cursor) and the new value need.
void CBitStream::growFor(u64 bits)
{
    if (!autoGrow || u64(bitIndex) + bits <= bufferBits())
        return;
    u64 end = std::max<u64>(bitsUsed, bitIndex) + bits;
    if (end > kMaxBits)
        return; // beyond what a stream can address: the write is dropped
    grow(static_cast<size_t>((end + 7) / 8)); // refused: the write is dropped
}

void CBitStream::writeBits(u32 value, u32 width)
{
    growFor(width);
    if (!fits(width))
        return;
    pokeBits(bitIndex, value, width);
    bitIndex += width;
    noteUsed(width);
}

void CBitStream::noteUsed(u32 width)
{
    if (bitsUsed < bitIndex)
        bitsUsed += width;
}

u32 CBitStream::readBits(u32 width, bool trackUsed)
{
    if (!readable(width)) {
        ReportBadRead();
        return 0;
    }
    u32 v = peekBits(bitIndex, width);
    bitIndex += width;
    if (trackUsed)
        noteUsed(width);
    return v;
}

// A script reading past its own stream every tick, or a peer sending streams
// cut short, makes bad reads without end: the report (and the script's call
// stack with it) goes out a few times a second, the rest are counted.
void CBitStream::ReportBadRead()
{
    if (printLineASecond("bad bit stream read", ConsoleColour::WARNING,
                         "Bad CBitStream read call! Returning dummy data."))
        printConsoleScriptTrace(asGetActiveContext());
}

// ---------------------------------------------------------------------------
// Typed writes and reads

void CBitStream::write_bool(bool v)
{
    // The common case, one bit inside the buffer, set or cleared in place
    // (the bits run from the top of each byte down, as pokeBits has them).
    if (u64(bitIndex) + 1 <= bufferBits()) {
        u8& byte = data[bitIndex >> 3];
        const u8 mask = static_cast<u8>(0x80u >> (bitIndex & 7));
        byte = v ? static_cast<u8>(byte | mask) : static_cast<u8>(byte & ~mask);
        ++bitIndex;
        noteUsed(1);
        return;
    }
    writeBits(v ? 1 : 0, 1);
}
void CBitStream::write_u8(u8 v) { writeBits(v, 8); }
void CBitStream::write_u16(u16 v) { writeBits(v, 16); }
void CBitStream::write_u32(u32 v) { writeBits(v, 32); }
void CBitStream::write_f32(f32 v) { write_u32(std::bit_cast<u32>(v)); }

void CBitStream::write_Vec2f(const Vec2f& v)
{
    write_f32(v.X);
    write_f32(v.Y);
}

// The bytes of a string whose length was just written: one growth for all of
// them, then byte writes that cannot grow the buffer further.
void CBitStream::writeStringBytes(const char* bytes, u32 count)
{
    if (count == 0)
        return;
    growFor(u64(count) * 8);
    bool grew = autoGrow;
    autoGrow = false;
    if (fits(u64(count) * 8) && (bitIndex & 7) == 0) {
        std::memcpy(data.data() + bitIndex / 8, bytes, count);
        for (u32 i = 0; i < count; ++i) {
            bitIndex += 8;
            noteUsed(8);
        }
    } else {
        for (u32 i = 0; i < count; ++i)
            writeBits(static_cast<u8>(bytes[i]), 8);
    }
    autoGrow = grew;
}

void CBitStream::write_string(const std::string& s)
{
    if (s.size() > kMaxStreamStringLength) {
        printTooLong("string", s.size(), kMaxStreamStringLength);
        write_u16(0);
        return;
    }
    write_u16(static_cast<u16>(s.size()));
    writeStringBytes(s.data(), static_cast<u32>(s.size()));
}

bool CBitStream::read_bool()
{
    if (!readable(1))
        return readBits(1, false) != 0; // reports the bad read
    const bool bit = (data[bitIndex >> 3] & (0x80u >> (bitIndex & 7))) != 0;
    ++bitIndex;
    return bit;
}
u8 CBitStream::read_u8() { return static_cast<u8>(readBits(8, false)); }
u16 CBitStream::read_u16() { return static_cast<u16>(readBits(16, true)); }
u32 CBitStream::read_u32() { return readBits(32, true); }
f32 CBitStream::read_f32() { return std::bit_cast<f32>(read_u32()); }

Vec2f CBitStream::read_Vec2f()
{
    f32 x = read_f32();
    f32 y = read_f32();
    return Vec2f(x, y);
}

// count bytes at the cursor, which the caller has checked lie in the buffer.
std::string CBitStream::takeBytes(u32 count)
{
    std::string out(count, '\0');
    if ((bitIndex & 7) == 0) {
        std::memcpy(out.data(), data.data() + bitIndex / 8, count);
    } else {
        for (u32 i = 0; i < count; ++i)
            out[i] = static_cast<char>(peekBits(u64(bitIndex) + 8 * u64(i), 8));
    }
    bitIndex += count * 8;
    return out;
}

std::string CBitStream::read_string()
{
    if (!readable(16)) {
        ReportBadRead();
        return std::string();
    }
    u16 length = read_u16();
    if (length == 0)
        return std::string();
    if (!readable(u64(length) * 8)) {
        ReportBadRead();
        return std::string();
    }
    return takeBytes(length);
}

bool CBitStream::saferead_bool(bool& out)
{
    if (!readable(1))
        return false;
    out = read_bool();
    return true;
}

bool CBitStream::saferead_u8(u8& out)
{
    if (!readable(8))
        return false;
    out = read_u8();
    return true;
}

bool CBitStream::saferead_s8(s8& out)
{
    if (!readable(8))
        return false;
    out = read_s8();
    return true;
}

bool CBitStream::saferead_u16(u16& out)
{
    if (!readable(16))
        return false;
    out = read_u16();
    return true;
}

bool CBitStream::saferead_s16(s16& out)
{
    if (!readable(16))
        return false;
    out = read_s16();
    return true;
}

bool CBitStream::saferead_u32(u32& out)
{
    if (!readable(32))
        return false;
    out = read_u32();
    return true;
}

bool CBitStream::saferead_s32(s32& out)
{
    if (!readable(32))
        return false;
    out = read_s32();
    return true;
}

bool CBitStream::saferead_f32(f32& out)
{
    if (!readable(32))
        return false;
    out = read_f32();
    return true;
}

bool CBitStream::saferead_Vec2f(Vec2f& out)
{
    if (!readable(64))
        return false;
    out = read_Vec2f();
    return true;
}

// The u16-counted byte string of saferead_string and saferead_stringc.
bool CBitStream::safeReadCounted16(std::string& out)
{
    if (!readable(16))
        return false;
    u16 length = read_u16();
    if (length == 0)
        return true;
    if (length > kMaxStreamStringLength || !readable(u64(length) * 8))
        return false;
    out = takeBytes(length);
    return true;
}

bool CBitStream::saferead_string(std::string& out) { return safeReadCounted16(out); }

// ---------------------------------------------------------------------------
// Positioned access

void CBitStream::overwrite_at_bit_u8(u32 bit, u8 v)
{
    u32 saved = bitIndex;
    bitIndex = bit;
    write_u8(v);
    bitIndex = saved;
}

void CBitStream::overwrite_at_bit_u16(u32 bit, u16 v)
{
    u32 saved = bitIndex;
    bitIndex = bit;
    write_u16(v);
    bitIndex = saved;
}

void CBitStream::overwrite_at_bit_u32(u32 bit, u32 v)
{
    u32 saved = bitIndex;
    bitIndex = bit;
    write_u32(v);
    bitIndex = saved;
}

void CBitStream::overwrite_at_bit_f32(u32 bit, f32 v) { overwrite_at_bit_u32(bit, std::bit_cast<u32>(v)); }

void CBitStream::overwrite_at_bit_string(u32 bit, const std::string& s)
{
    u32 saved = bitIndex;
    bitIndex = bit;
    write_string(s);
    bitIndex = saved;
}

u8 CBitStream::read_at_bit_u8(u32 bit)
{
    if (!fitsAt(bit, 8))
        return 0;
    return static_cast<u8>(peekBits(bit, 8));
}

u16 CBitStream::read_at_bit_u16(u32 bit)
{
    if (!fitsAt(bit, 16))
        return 0;
    u32 saved = bitIndex;
    bitIndex = bit;
    u16 v = read_u16();
    bitIndex = saved;
    return v;
}

u32 CBitStream::read_at_bit_u32(u32 bit)
{
    if (!fitsAt(bit, 32))
        return 0;
    u32 saved = bitIndex;
    bitIndex = bit;
    u32 v = read_u32();
    bitIndex = saved;
    return v;
}

f32 CBitStream::read_at_bit_f32(u32 bit) { return std::bit_cast<f32>(read_at_bit_u32(bit)); }

// ---------------------------------------------------------------------------
// Cursor and buffer

bool CBitStream::isBufferEnd() const { return u64(data.size()) == (u64(bitIndex) + 7) / 8; }

void CBitStream::ResetBuffer(bool zero)
{
    if (zero)
        std::fill(data.begin(), data.end(), 0);
    bitIndex = 0;
    bitsUsed = 0;
}

void CBitStream::swapBits(CBitStream& other)
{
    data.swap(other.data);
    std::swap(bitIndex, other.bitIndex);
    std::swap(bitsUsed, other.bitsUsed);
    recount();
    other.recount();
}

void CBitStream::Clear()
{
    data.clear();
    bitIndex = 0;
    bitsUsed = 0;
}

// ---------------------------------------------------------------------------
// Compression

bool CBitStream::Compress(int level)
{
    const u32 used = bitsUsed;
    const size_t bytes = std::min<size_t>((u64(used) + 7) / 8, data.size());
    if (used >= 249 && (level == 1 || level == 2) && FastLZCompressBound(bytes) <= kScratchSize) {
        size_t size = FastLZCompress(level, data.data(), bytes, scratch(), kScratchSize);
        if (size >= 16 && size + 3 <= bytes) {
            data.assign(scratch(), scratch() + size);
            recount();
            bitsUsed = bitIndex = static_cast<u32>(size * 8);
            write_u8(1);
            bitIndex = 0;
            return true;
        }
    }

    // Stored: eight zero bits after the used bits; the last used byte is 0.
    u32 saved = bitIndex;
    bitIndex = used;
    write_u8(0);
    size_t last = std::min<size_t>(getBytesUsed(), data.size());
    if (last > 0)
        data[last - 1] = 0;
    bitIndex = saved;
    return false;
}

bool CBitStream::Decompress(std::string* failure)
{
    if (data.empty() || bitsUsed == 0)
        return false;
    auto fail = [failure](const std::string& text) {
        if (failure)
            *failure = text;
        else
            fmt::printf("%s\n", text);
        return false;
    };
    const size_t bytes = getBytesUsed();
    if (bytes > data.size())
        return fail(fmt::sprintf("Decompress_FastLZ: output too small %i / %i (data isnt compressed or corrupted?)",
                                 static_cast<int>(bytes - 1), static_cast<int>(kScratchSize)));
    if (data[bytes - 1] == 0)
        return false; // stored, not compressed
    if (bitsUsed <= 16)
        return fail(fmt::sprintf("Decompress_FastLZ: output too null %i ", static_cast<int>(bytes - 1)));
    size_t size = 0;
    if (FastLZBlockLevel(data[0]) != 0)
        size = FastLZDecompress(data.data(), bytes - 1, scratch(), kScratchSize);
    if (size == 0)
        return fail(fmt::sprintf("Decompress_FastLZ: output too small %i / %i (data isnt compressed or corrupted?)",
                                 static_cast<int>(bytes - 1), static_cast<int>(kScratchSize)));
    // A script's stream takes the room of what it unpacks from its budget.
    if (!grow(size))
        return false;
    std::memcpy(data.data(), scratch(), size);
    bitIndex = 0;
    bitsUsed = static_cast<u32>(size * 8);
    return true;
}

// ---------------------------------------------------------------------------
// Copying between streams

// bits of the source from its bit index, to the cursor; grows as needed and
// copies nothing when the run is not inside the source or cannot fit here.
void CBitStream::copyBits(const CBitStream& source, u64 index, u64 bits)
{
    if (bits == 0 || index + bits > source.bitsUsed || index + bits > source.bufferBits())
        return;
    if (autoGrow && u64(bitIndex) + bits > bufferBits()) {
        if (u64(bitIndex) + bits > kMaxBits)
            return;
        if (!grow(static_cast<size_t>((u64(bitIndex) + bits + 7) / 8)))
            return;
    }
    if (!fits(bits))
        return;

    if ((bitIndex & 7) == 0 && (index & 7) == 0) {
        std::memmove(data.data() + bitIndex / 8, source.data.data() + index / 8, static_cast<size_t>((bits + 7) / 8));
    } else if (&source != this) {
        // The bits go through a word held here: each run of 32 source bits
        // read as one word is put after the bits it holds, and each whole
        // 32 of them is stored as four bytes. The stream's bytes are only
        // stored, never read back while they are written (reading back a
        // word just stored, as merging into the stream would, waits for the
        // store). The bits before the first one written and after the last
        // one, in the bytes at either end, stay as they were.
        const u8* const from = source.data.data();
        const size_t fromSize = source.data.size();
        u8* to = data.data() + bitIndex / 8;
        u32 skip = static_cast<u32>(bitIndex & 7);
        u64 at = index, left = bits;
        // A run of 64 bits or more (an object's record is about 100): the
        // bits that fill the first byte here, merged into it, then 64 at a
        // time, each eight bytes stored from nine of the source's (while
        // nine are there); the rest as below.
        if (left >= 64) {
            if (skip != 0) {
                const u32 lead = 8 - skip;
                const size_t fromByte = static_cast<size_t>(at / 8);
                const u8 run = static_cast<u8>((loadWord(from + fromByte, fromSize - fromByte) << (at & 7)) >> (64 - lead));
                const u8 keep = static_cast<u8>(0xFF << lead);
                *to = static_cast<u8>((*to & keep) | run);
                ++to;
                at += lead;
                left -= lead;
                skip = 0;
            }
            const u32 shift = static_cast<u32>(at & 7);
            size_t fromByte = static_cast<size_t>(at / 8);
            while (left >= 64 && fromByte + 9 <= fromSize) {
                u64 word;
                std::memcpy(&word, from + fromByte, 8);
                word = __builtin_bswap64(word);
                if (shift != 0)
                    word = (word << shift) | (from[fromByte + 8] >> (8 - shift));
                word = __builtin_bswap64(word);
                std::memcpy(to, &word, 8);
                to += 8;
                fromByte += 8;
                left -= 64;
            }
            at = u64(fromByte) * 8 + shift;
        }
        u64 held = skip ? u64(to[0] >> (8 - skip)) : 0;
        u32 heldBits = skip;
        while (left > 0) {
            const u32 width = static_cast<u32>(std::min<u64>(32, left));
            const size_t fromByte = static_cast<size_t>(at / 8);
            const u64 run = (loadWord(from + fromByte, fromSize - fromByte) << (at & 7)) >> (64 - width);
            held = (held << width) | run;
            heldBits += width;
            if (heldBits >= 32) {
                heldBits -= 32;
                const u32 out = __builtin_bswap32(static_cast<u32>(held >> heldBits));
                std::memcpy(to, &out, 4);
                to += 4;
            }
            at += width;
            left -= width;
        }
        // Fewer than 32 bits are left: the whole bytes, then the last part
        // merged with the bits after it.
        while (heldBits >= 8) {
            heldBits -= 8;
            *to++ = static_cast<u8>(held >> heldBits);
        }
        if (heldBits > 0) {
            const u8 keep = static_cast<u8>(0xFF >> heldBits);
            *to = static_cast<u8>((static_cast<u8>(held << (8 - heldBits)) & ~keep) | (*to & keep));
        }
    } else {
        // Within one stream the runs go 32 bits at a time, as they always
        // have (a run may overlap the bits it is copied to).
        for (u64 done = 0; done < bits;) {
            u32 width = static_cast<u32>(std::min<u64>(32, bits - done));
            pokeBits(bitIndex + done, source.peekBits(index + done, width), width);
            done += width;
        }
    }
    bitIndex += static_cast<u32>(bits);
    bitsUsed = std::max(bitsUsed, bitIndex);
}

void CBitStream::writeBitStream(const CBitStream* source, s32 index, s32 bits)
{
    if (!source || bits <= 0 || index < 0)
        return;
    copyBits(*source, static_cast<u64>(index), static_cast<u64>(bits));
}

void CBitStream::writeBitStream(const CBitStream* source)
{
    if (source)
        copyBits(*source, 0, source->bitsUsed);
}

void CBitStream::write_CBitStream(const CBitStream* source)
{
    // The count names only bits the source really holds, so the reader of
    // the nested stream stays in step.
    u32 bits = source ? static_cast<u32>(std::min<u64>(source->bitsUsed, source->bufferBits())) : 0;
    write_u32(bits);
    if (bits > 0)
        copyBits(*source, 0, bits);
}

bool CBitStream::saferead_CBitStream(CBitStream* target)
{
    if (!readable(32))
        return false;
    u32 bits = read_u32();
    if (bits == 0)
        return true;
    if (target && target != this && u64(bitIndex) + bits <= bitsUsed && fits(bits)) {
        target->copyBits(*this, bitIndex, bits);
        bitIndex += bits;
        return true;
    }
    return false;
}

CBitStream& CBitStream::opAssign(const CBitStream& other)
{
    if (this == &other) {
        bitIndex = bitsUsed;
        return *this;
    }
    Clear();
    copyBits(other, 0, other.bitsUsed);
    return *this;
}

// ---------------------------------------------------------------------------
// Raw bytes

void CBitStream::putBytes(const void* bytes, u32 count)
{
    if (!bytes || count == 0)
        return;
    const u64 bits = u64(count) * 8;
    if (autoGrow && u64(bitIndex) + bits > bufferBits()) {
        u64 end = std::max<u64>(bitsUsed, bitIndex) + bits;
        if (end > kMaxBits || !grow(static_cast<size_t>((end + 7) / 8)))
            return;
    }
    if (!fits(bits))
        return;
    const u8* p = static_cast<const u8*>(bytes);
    if ((bitIndex & 7) == 0) {
        std::memcpy(data.data() + bitIndex / 8, p, count);
    } else {
        for (u32 i = 0; i < count; ++i)
            pokeBits(u64(bitIndex) + 8 * u64(i), p[i], 8);
    }
    bitsUsed = static_cast<u32>(std::max<u64>(bitsUsed, u64(bitIndex) + bits));
}

void CBitStream::writeByteArray(const void* bytes, u32 count)
{
    if (!bytes || count == 0) {
        write_u32(0);
        return;
    }
    write_u32(count);
    putBytes(bytes, count);
    if (fits(u64(count) * 8)) // the bytes are in place
        bitIndex += count * 8;
}

u8* CBitStream::readByteArray(u32& count)
{
    count = read_u32();
    if (static_cast<s32>(count) <= 0)
        return nullptr;
    if (!readable(u64(count) * 8))
        return nullptr;
    u8* bytes = new u8[count];
    bool aligned = (bitIndex & 7) == 0;
    std::string run = takeBytes(count);
    std::memcpy(bytes, run.data(), count);
    if (aligned)
        bitsUsed = std::max(bitsUsed, bitIndex);
    return bytes;
}

// ---------------------------------------------------------------------------
// Strings of other forms

void CBitStream::writeLongString(const std::string& s)
{
    if (s.size() > std::numeric_limits<u32>::max()) {
        printTooLong("long string", s.size(), std::numeric_limits<u32>::max());
        write_u32(0);
        return;
    }
    write_u32(static_cast<u32>(s.size()));
    writeStringBytes(s.data(), static_cast<u32>(s.size()));
}

bool CBitStream::readLongString(std::string& out)
{
    if (!readable(32))
        return false;
    u32 length = read_u32();
    if (length == 0)
        return true;
    if (length == 0xFFFFFFFFu || !readable(u64(length) * 8))
        return false;
    out = takeBytes(length);
    return true;
}

void CBitStream::write_stringc(const core::stringc& s)
{
    write_string(std::string(s.c_str(), s.size()));
}

core::stringc CBitStream::read_stringc()
{
    std::string s = read_string();
    return core::stringc(s.c_str(), static_cast<u32>(s.size()));
}

bool CBitStream::saferead_stringc(core::stringc& out)
{
    std::string s;
    u32 before = bitIndex;
    if (!safeReadCounted16(s))
        return false;
    if (bitIndex - before > 16) // an empty text leaves out as it was
        out = core::stringc(s.c_str(), static_cast<u32>(s.size()));
    return true;
}

void CBitStream::write_stringw(const core::stringw& s)
{
    if (s.size() > kMaxStreamStringLength) {
        printTooLong("wide string", s.size(), kMaxStreamStringLength);
        write_u16(0);
        return;
    }
    write_u16(static_cast<u16>(s.size()));
    for (u32 i = 0; i < s.size(); ++i)
        write_u16(static_cast<u16>(s[i]));
}

core::stringw CBitStream::read_stringw()
{
    u32 count = readable(16) ? read_u16() : (ReportBadRead(), 0u);
    if (count == 0)
        return core::stringw();
    // Characters past the end are reported once and read as 0.
    std::wstring text(count, L'\0');
    u64 left = std::min<u64>(bitsUsed, bufferBits()) > bitIndex ? std::min<u64>(bitsUsed, bufferBits()) - bitIndex : 0;
    u32 present = static_cast<u32>(std::min<u64>(count, left / 16));
    for (u32 i = 0; i < present; ++i)
        text[i] = static_cast<wchar_t>(read_u16());
    if (present < count)
        ReportBadRead();
    return core::stringw(text.c_str(), count);
}

bool CBitStream::saferead_stringw(core::stringw& out)
{
    if (!readable(16))
        return false;
    u16 count = read_u16();
    if (count == 0)
        return true;
    if (count > kMaxStreamStringLength || !readable(u64(count) * 16))
        return false;
    std::wstring text(count, L'\0');
    for (u32 i = 0; i < count; ++i)
        text[i] = static_cast<wchar_t>(read_u16());
    out = core::stringw(text.c_str(), count);
    return true;
}

// ---------------------------------------------------------------------------
// Files

bool CBitStream::SaveToFile(const std::string& path, bool ownerOnly) const
{
    // Create the directories on the way, skipping the first three characters
    // so that a leading "../" is never created.
    for (size_t i = 3; i < path.size(); ++i)
        if (path[i] == '/' || path[i] == '\\')
            ::mkdir(path.substr(0, i).c_str(), 0777);

    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    if (fd >= 0 && ownerOnly && ::fchmod(fd, 0600) != 0) {
        ::close(fd);
        fmt::printf("Failed to save - Invalid File %s\n", path);
        return false;
    }
    FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (fd >= 0)
            ::close(fd);
        fmt::printf("Failed to save - Invalid File %s\n", path);
        return false;
    }
    const u32 count = static_cast<u32>(std::min<size_t>(getBytesUsed(), data.size()));
    if (count == 0) {
        std::fclose(file);
        fmt::printf("Failed to save - Empty data\n");
        return false;
    }
    bool written = std::fwrite(&count, sizeof count, 1, file) == 1 && std::fwrite(data.data(), 1, count, file) == count;
    bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        fmt::printf("Failed to save - Write error %s\n", path);
        return false;
    }
    return true;
}

bool CBitStream::LoadFromFile(const std::string& path)
{
    Clear();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        fmt::printf("Failed to open - Invalid File %s\n", path);
        return false;
    }
    s32 count = 0;
    if (std::fread(&count, sizeof count, 1, file) != 1) {
        std::fputs("fread read error", stderr);
        count = 0;
    }
    // The count must be positive, addressable in bits and held by the file.
    struct stat st{};
    bool sizeKnown = ::fstat(fileno(file), &st) == 0;
    if (count <= 0 || u64(count) * 8 > kMaxBits ||
        (sizeKnown && u64(count) > u64(std::max<off_t>(st.st_size - off_t(sizeof count), 0)))) {
        fmt::printf("Bad size in file %s\n", path);
        std::fclose(file);
        return false;
    }
    data.resize(static_cast<size_t>(count), 0);
    recount();
    size_t got = std::fread(data.data(), 1, data.size(), file);
    std::fclose(file);
    if (got != data.size()) {
        std::fputs("fread read error", stderr);
        Clear();
        return false;
    }
    bitIndex = 0;
    bitsUsed = static_cast<u32>(data.size() * 8);
    return true;
}
