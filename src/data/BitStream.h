#pragma once
// CBitStream: the engine's one serialisation buffer.
//
// A byte vector written and read through one bit cursor shared by reads and
// writes. Bits are packed most significant first, multi-byte values are
// big-endian, f32 travels as its IEEE-754 bits and strings as a u16 length and
// their bytes. Writes grow the buffer; reads end at the used bits (what was
// written or put in), never at the buffer's end. Typed reads beyond them report
// "Bad CBitStream read call! Returning dummy data." and yield 0, the saferead_
// forms fail silently. Every range check is done in 64-bit arithmetic, so no
// cursor or length can reach outside the buffer.
#include <algorithm>
#include <string>
#include <vector>

#include "app/CoreTypes.h"

// The longest string (bytes, or characters of a wide string) a stream carries:
// the safe readers refuse the length 65535, so the writers never write it; a
// longer string is written empty, with a line.
constexpr u32 kMaxStreamStringLength = 0xFFFE;

// The bytes of the streams that scripts hold (the factory's, and the streams
// lent to a script's hook below) count against the scripts' memory budget,
// which a layer above keeps and hands in: take counts bytes more when they
// fit (false: refused, nothing counted), adjust counts without a check (a
// negative count gives back). Without them nothing is counted.
struct BitStreamBudget
{
    bool (*take)(size_t bytes) = nullptr;
    void (*adjust)(long long bytes) = nullptr;
};
void setBitStreamBudget(const BitStreamBudget& budget);

class CBitStream
{
public:
    CBitStream();
    explicit CBitStream(u32 bytes); // that many zero bytes, nothing used
    CBitStream(const CBitStream& other);
    CBitStream& operator=(const CBitStream& other); // exact copy; keeps refCount
    ~CBitStream();

    // Script object life.
    static CBitStream* Factory();
    void AddRef();
    void Release();
    static s32 scriptStreamCount; // streams made by the script factory and alive
    // The bytes this stream counts against the script memory budget (its
    // buffer's room, for a stream that scripts hold).
    size_t scriptBytesCounted() const { return counted; }

    // Typed writes.
    void write_bool(bool v);
    void write_u8(u8 v);
    void write_s8(s8 v) { write_u8(static_cast<u8>(v)); }
    void write_u16(u16 v);
    void write_s16(s16 v) { write_u16(static_cast<u16>(v)); }
    void write_netid(u16 v) { write_u16(v); }
    void write_TileType(u16 v) { write_u16(v); }
    void write_u32(u32 v);
    void write_s32(s32 v) { write_u32(static_cast<u32>(v)); }
    void write_f32(f32 v);
    void write_Vec2f(const Vec2f& v);
    void write_string(const std::string& s);

    // Typed reads: a read outside the buffer reports and yields 0.
    bool read_bool();
    u8 read_u8();
    s8 read_s8() { return static_cast<s8>(read_u8()); }
    u16 read_u16();
    s16 read_s16() { return static_cast<s16>(read_u16()); }
    u16 read_netid() { return read_u16(); }
    u16 read_TileType() { return read_u16(); }
    u32 read_u32();
    s32 read_s32() { return static_cast<s32>(read_u32()); }
    f32 read_f32();
    Vec2f read_Vec2f();
    std::string read_string();

    // Safe reads: false, with destination and cursor unchanged, when the value
    // does not lie within the buffer.
    bool saferead_bool(bool& out);
    bool saferead_u8(u8& out);
    bool saferead_s8(s8& out);
    bool saferead_u16(u16& out);
    bool saferead_s16(s16& out);
    bool saferead_netid(u16& out) { return saferead_u16(out); }
    bool saferead_TileType(u16& out) { return saferead_u16(out); }
    bool saferead_u32(u32& out);
    bool saferead_s32(s32& out);
    bool saferead_f32(f32& out);
    bool saferead_Vec2f(Vec2f& out);
    bool saferead_string(std::string& out);

    // Positioned access at a bit index; the cursor is kept.
    void overwrite_at_bit_u8(u32 bit, u8 v);
    void overwrite_at_bit_s8(u32 bit, s8 v) { overwrite_at_bit_u8(bit, static_cast<u8>(v)); }
    void overwrite_at_bit_u16(u32 bit, u16 v);
    void overwrite_at_bit_s16(u32 bit, s16 v) { overwrite_at_bit_u16(bit, static_cast<u16>(v)); }
    void overwrite_at_bit_u32(u32 bit, u32 v);
    void overwrite_at_bit_s32(u32 bit, s32 v) { overwrite_at_bit_u32(bit, static_cast<u32>(v)); }
    void overwrite_at_bit_f32(u32 bit, f32 v);
    void overwrite_at_bit_string(u32 bit, const std::string& s);
    u8 read_at_bit_u8(u32 bit);
    s8 read_at_bit_s8(u32 bit) { return static_cast<s8>(read_at_bit_u8(bit)); }
    u16 read_at_bit_u16(u32 bit);
    s16 read_at_bit_s16(u32 bit) { return static_cast<s16>(read_at_bit_u16(bit)); }
    u32 read_at_bit_u32(u32 bit);
    s32 read_at_bit_s32(u32 bit) { return static_cast<s32>(read_at_bit_u32(bit)); }
    f32 read_at_bit_f32(u32 bit);

    // Cursor and buffer.
    void ResetBitIndex() { bitIndex = 0; }
    void Reset() { ResetBitIndex(); }
    void SetBitIndex(u32 index) { bitIndex = index; }
    u32 getBitIndex() const { return bitIndex; }
    u32 getBitsUsed() const { return bitsUsed; }
    u32 getBytesUsed() const { return static_cast<u32>((u64(bitsUsed) + 7) / 8); }
    u32 Length() const { return static_cast<u32>(data.size()); }
    // The buffer's first byte (getBytesUsed() of them are content).
    const u8* getBytes() const { return data.data(); }
    bool isBufferEnd() const;
    void ResetBuffer(bool zero = true);
    // Trades buffers, cursors and used bits with another stream (not the
    // reference count): a copy that costs nothing when the source is
    // written afresh next.
    void swapBits(CBitStream& other);
    void Clear();
    static void ReportBadRead();

    // Compression in place with FastLZ and a trailing marker byte (1
    // compressed, 0 stored). Compress answers whether the stream is now
    // compressed, Decompress whether it decompressed. A stream that claims
    // to be compressed and is not prints why, or, given `failure`, leaves
    // the text there for the caller to print (within its own limits).
    bool Compress(int level);
    bool Decompress(std::string* failure = nullptr);

    // Copying between streams.
    void writeBitStream(const CBitStream* source, s32 index, s32 bits);
    void writeBitStream(const CBitStream* source);
    void write_CBitStream(const CBitStream* source); // u32 bit count, then the bits
    bool saferead_CBitStream(CBitStream* target);
    CBitStream& opAssign(const CBitStream& other); // the other's used bits, cursor after them

    // Raw bytes.
    void putBytes(const void* bytes, u32 count); // at the cursor; the cursor stays
    void writeByteArray(const void* bytes, u32 count);
    u8* readByteArray(u32& count); // new[]-allocated, or null

    // Strings of other forms.
    void writeLongString(const std::string& s); // u32 length
    bool readLongString(std::string& out);
    void write_stringc(const core::stringc& s);
    core::stringc read_stringc();
    bool saferead_stringc(core::stringc& out);
    void write_stringw(const core::stringw& s); // u16 count, u16 per character
    core::stringw read_stringw();
    bool saferead_stringw(core::stringw& out);

    // Files: a u32 byte count in host order, then the used bytes.
    // ownerOnly: the file is readable and writable by its owner only (0600),
    // also when it was there before.
    bool SaveToFile(const std::string& path, bool ownerOnly = false) const;
    bool LoadFromFile(const std::string& path);

    std::vector<u8> data;
    u32 bitIndex = 0;
    u32 bitsUsed = 0;
    bool autoGrow = true;
    s32 refCount = 1;

private:
    bool fits(u64 bits) const { return u64(bitIndex) + bits <= bufferBits(); }
    // A read of that many bits at the cursor stays inside the used bits (and
    // the buffer): a reused stream never yields an earlier content's bytes.
    bool readable(u64 bits) const { return u64(bitIndex) + bits <= std::min<u64>(bitsUsed, bufferBits()); }
    bool fitsAt(u64 bit, u64 bits) const { return bit + bits <= bufferBits(); }
    void growFor(u64 bits);
    // The buffer made `bytes` long (the new ones zero); false, nothing
    // changed, when a stream scripts hold cannot have the room within their
    // memory budget.
    bool grow(size_t bytes);
    // Counts the buffer's room as it is now, without a check (after a swap
    // or a copy that the engine made).
    void recount();
    void writeBits(u32 value, u32 width);
    void writeStringBytes(const char* bytes, u32 count);
    u32 peekBits(u64 bit, u32 width) const;
    void pokeBits(u64 bit, u32 value, u32 width);
    u32 readBits(u32 width, bool trackUsed);
    void noteUsed(u32 width);
    void copyBits(const CBitStream& source, u64 index, u64 bits);
    std::string takeBytes(u32 count);
    bool safeReadCounted16(std::string& out);
    // The bits that the cursor can address: at most 2^32 - 1.
    u64 bufferBits() const { return std::min<u64>(u64(data.size()) * 8, 0xFFFFFFFFu); }

    bool scriptHeld = false;
    size_t counted = 0;
    friend class LentBitStream;
};

// A stream of the engine's handed to a script as a handle (a hook's
// parameter, which the script may keep): the script is given a stream of its
// own that holds this one's bits, cursor and used count for the call, and
// they come back here when the call ends, at no cost of copying. A script
// that kept the handle keeps that stream, left empty, and never reaches the
// engine's, which may be gone by the time it looks.
class LentBitStream
{
public:
    explicit LentBitStream(CBitStream& owned);
    ~LentBitStream();
    LentBitStream(const LentBitStream&) = delete;
    LentBitStream& operator=(const LentBitStream&) = delete;
    CBitStream* handle() const { return lent; }

private:
    CBitStream& owned;
    CBitStream* lent;
};
