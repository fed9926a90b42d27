/*
 * Keeps each value as bits in its entry's own stream, beside a type tag, and moves entries to and
 * from records. Setters write from bit 0 and getters read from there; a wrong type is only warned
 * about, and the access goes on. Entries are found by name hash, and one made from a received
 * record has no name until getOrCreate is called with it. Serialize and Deserialize handle a whole
 * store, readRecord a single record, which a server also passes on through Sync. bitsOfValue is
 * the common measure of how many bits a value takes.
 */
#include "data/Properties.h"

#include <bit>
#include <cstring>

#include <fmt/printf.h>

#include "console/Console.h"
#include "console/RateBoundedLine.h"
#include "data/NameHash.h"
#include "data/PropertySyncNet.h"

namespace {

// Indexed by PropertyType, so the order must follow the enum. A type added there without a name
// here would leave a null pointer at the end.
const char* const kTypeNames[PROPERTY_TYPE_COUNT] = {"void", "bool",   "u8",    "s8",          "u16",
                                                     "s16",  "u32",    "s32",   "f32",         "string",
                                                     "Vec2f", "position2di", "CBitStream"};



} // namespace

const char* propertyTypeName(u32 type) { return type < PROPERTY_TYPE_COUNT ? kTypeNames[type] : "unknown"; }

// ---------------------------------------------------------------------------
// One entry

void CProperty::checkType(u32 requested) const
{
    // A void entry has no type yet and accepts the first one given to it without a warning.
    if (type == PROPERTY_VOID || type == requested)
        return;
    // Held type in the high half, asked type in the low: a u8 entry (2) asked for f32 (8) gives
    // 0x00020008. The starting value ~0u matches no pair of real types.
    const u32 pair = (type << 16) | (requested & 0xFFFF);
    if (pair == saidMismatch)
        return;
    saidMismatch = pair;
    // A script flipping an entry between two types does so every tick: the
    // repeats of an entry are a few a second.
    printNamedLineASecond("property type mismatch", name, ConsoleColour::WARNING,
                          fmt::sprintf("Type mismatch when setting/getting property '%s' (initially %s, tried %s)",
                                       name.c_str(), propertyTypeName(type), propertyTypeName(requested)));
}

// Writes a value of 1, 8, 16 or 32 bits at the start of the stream. The cursor is put back
// afterwards, so a set does not disturb a read in progress. The type is changed last because
// checkType must compare with the one held before.
void CProperty::setFixed(u32 newType, u32 bits, u32 width)
{
    checkType(newType);
    u32 saved = value.getBitIndex();
    value.SetBitIndex(0);
    switch (width) {
    case 1: value.write_bool(bits != 0); break;
    case 8: value.write_u8(static_cast<u8>(bits)); break;
    case 16: value.write_u16(static_cast<u16>(bits)); break;
    default: value.write_u32(bits); break;
    }
    value.SetBitIndex(saved);
    type = newType;
}

void CProperty::set_bool(bool v) { setFixed(PROPERTY_BOOL, v ? 1 : 0, 1); }
void CProperty::set_u8(u8 v) { setFixed(PROPERTY_U8, v, 8); }
void CProperty::set_u16(u16 v) { setFixed(PROPERTY_U16, v, 16); }
void CProperty::set_u32(u32 v) { setFixed(PROPERTY_U32, v, 32); }
// The float travels as its bit pattern, not as a converted number, and get_f32 turns the same
// pattern back.
void CProperty::set_f32(f32 v) { setFixed(PROPERTY_F32, std::bit_cast<u32>(v), 32); }

void CProperty::set_Vec2f(const Vec2f& v)
{
    checkType(PROPERTY_VEC2F);
    u32 saved = value.getBitIndex();
    value.SetBitIndex(0);
    value.write_f32(v.X);
    value.write_f32(v.Y);
    value.SetBitIndex(saved);
    type = PROPERTY_VEC2F;
}

void CProperty::set_string(const std::string& v)
{
    checkType(PROPERTY_STRING);
    // Cleared first, since a shorter string would otherwise leave the end of the old one among the
    // used bits, which are compared and copied.
    value.Clear();
    value.overwrite_at_bit_string(0, v);
    type = PROPERTY_STRING;
}

// Stores the source behind a u16 count of its bits: a stream of 20 bits takes 36 here. The longest
// that can also be sent has 65519 bits, because recordBits counts the 16 in front as well.
void CProperty::set_CBitStream(const CBitStream& source)
{
    checkType(PROPERTY_CBITSTREAM);
    value.ResetBuffer(true);
    // The bit count is a u16: a longer stream is refused, not wrapped.
    u32 bits = source.getBitsUsed();
    if (bits > 0xFFFF) {
        // A script may store such a stream every tick.
        printNamedLineASecond(
            "property stream too long", name, ConsoleColour::ERROR,
            fmt::sprintf("Property '%s': a stream of %u bits is too long for a property (at most 65535); stored empty",
                         name.c_str(), bits));
        bits = 0;
    }
    value.write_u16(static_cast<u16>(bits));
    if (bits > 0)
        value.writeBitStream(&source, 0, static_cast<s32>(bits));
    value.SetBitIndex(0);
    type = PROPERTY_CBITSTREAM;
}

// Reads a value of 8, 16 or 32 bits from the start without moving the cursor. A value too short
// for the width reads as 0, which covers an entry that was never set. Signed and float getters
// reinterpret the returned bits.
u32 CProperty::getFixed(u32 requested, u32 width)
{
    checkType(requested);
    if (value.Length() < width / 8)
        return 0;
    switch (width) {
    case 8: return value.data[0];
    case 16: return value.read_at_bit_u16(0);
    default: return value.read_at_bit_u32(0);
    }
}

bool CProperty::get_bool()
{
    checkType(PROPERTY_BOOL);
    // A bool takes a single bit, the top one of the first byte, so getFixed with its whole bytes
    // does not serve here.
    return value.getBitsUsed() > 0 && value.Length() > 0 && (value.data[0] & 0x80) != 0;
}

u8 CProperty::get_u8() { return static_cast<u8>(getFixed(PROPERTY_U8, 8)); }
s8 CProperty::get_s8() { return static_cast<s8>(getFixed(PROPERTY_S8, 8)); }
u16 CProperty::get_u16() { return static_cast<u16>(getFixed(PROPERTY_U16, 16)); }
s16 CProperty::get_s16() { return static_cast<s16>(getFixed(PROPERTY_S16, 16)); }
u32 CProperty::get_u32() { return getFixed(PROPERTY_U32, 32); }
s32 CProperty::get_s32() { return static_cast<s32>(getFixed(PROPERTY_S32, 32)); }
f32 CProperty::get_f32() { return std::bit_cast<f32>(getFixed(PROPERTY_F32, 32)); }

std::string CProperty::get_string()
{
    checkType(PROPERTY_STRING);
    // Two bytes hold no more than the length in front, so there is no text to read.
    if (value.Length() <= 2)
        return std::string();
    u32 saved = value.getBitIndex();
    value.SetBitIndex(0);
    std::string text = value.read_string();
    value.SetBitIndex(saved);
    return text;
}

Vec2f CProperty::get_Vec2f()
{
    checkType(PROPERTY_VEC2F);
    if (value.Length() < 8)
        return Vec2f(0, 0);
    return Vec2f(value.read_at_bit_f32(0), value.read_at_bit_f32(32));
}

void CProperty::get_CBitStream(CBitStream& target)
{
    checkType(PROPERTY_CBITSTREAM);
    // Without a bit beyond the 16 of the count there is nothing to copy, and the target is left as
    // it was.
    if (value.getBitsUsed() < 17)
        return;
    target.ResetBuffer(true);
    target.writeBitStream(&value, 16, static_cast<s32>(value.getBitsUsed() - 16));
    target.SetBitIndex(0);
}

// ---------------------------------------------------------------------------
// The store

CProperties::CProperties(u32 id) : syncId(id) {}

CProperties::~CProperties()
{
    // Leave the registry only where it still names this store: another store
    // may have taken the id since.
    if (syncId != 0 && findBySyncId(syncId) == this)
        unregisterSyncId(syncId);
    // The list holds bare pointers, so a destroyed store must leave it before ForgetPeerEverywhere
    // next walks it.
    forgetSentCopies();
}

// lastCreated tells whether the latest call here made the entry. It is cleared only here, as
// getOrCreateByHash just sets it, so read it straight after this call.
CProperty& CProperties::getOrCreate(const std::string& name)
{
    lastCreated = false;
    CProperty& entry = getOrCreateByHash(NameHash(name));
    // Set for existing entries too: one made from a received record knows only its hash, and its
    // messages would otherwise show an empty name.
    entry.name = name;
    return entry;
}

CProperty& CProperties::getOrCreateByHash(u32 hash)
{
    auto [it, created] = entries.try_emplace(hash);
    if (created) {
        it->second.hash = hash;
        lastCreated = true;
    }
    return it->second;
}

CProperty* CProperties::find(const std::string& name) { return findByHash(NameHash(name)); }

CProperty* CProperties::findByHash(u32 hash)
{
    auto it = entries.find(hash);
    return it == entries.end() ? nullptr : &it->second;
}

u32 CProperties::bitsOfValue(u32 type, CBitStream& value)
{
    // Indexed by PropertyType. The zeros for string and CBitStream are never used, as those two
    // carry their own length; the zero for void means there is no value.
    static const u32 fixed[] = {0, 1, 8, 8, 16, 16, 32, 32, 32, 0, 64, 64, 0};
    if (type >= PROPERTY_TYPE_COUNT)
        return 0;
    if (type != PROPERTY_STRING && type != PROPERTY_CBITSTREAM)
        return fixed[type];
    u16 length = 0;
    u32 saved = value.getBitIndex();
    if (!value.saferead_u16(length))
        return 16;
    // The length belongs to the value and is copied along with it, so the cursor must stand before
    // it again.
    value.SetBitIndex(saved);
    // A string counts bytes, a stream counts bits: a length of 5 gives 56 bits for the one and 21
    // for the other.
    return type == PROPERTY_STRING ? 16 + 8 * u32(length) : 16 + u32(length);
}

u32 CProperties::recordBits(CProperty& entry)
{
    // bitsOfValue reads a length at the cursor, so the cursor has to stand at the start of the
    // value.
    entry.value.SetBitIndex(0);
    u32 bits = bitsOfValue(entry.type, entry.value);
    if (entry.value.getBitsUsed() < bits)
        return 0;
    // A string reaches this limit at 8190 bytes: 16 + 8 * 8190 = 65536. One of 8189 bytes still
    // fits.
    if (bits > 0xFFFF) {
        // Sent again with each record of the bag (a script's long string).
        printNamedLineASecond("property too long to send", entry.name, ConsoleColour::ERROR,
                              fmt::sprintf("Property '%s' of %u bits is too long to send (at most 65535); sent empty",
                                           entry.name.c_str(), bits));
        return 0;
    }
    return bits;
}

// Writes the entries in hash order, each with a header of 56 bits, so an f32 takes 88. An entry
// without sendable bits still gets its header, with a count of 0, which keeps the records in step
// with the count in front.
void CProperties::Serialize(CBitStream& stream)
{
    size_t count = std::min<size_t>(entries.size(), 0xFFFF);
    stream.write_u16(static_cast<u16>(count));
    for (auto& [hash, entry] : entries) {
        if (count-- == 0)
            break;
        stream.write_u32(hash);
        stream.write_u8(static_cast<u8>(entry.type));
        u32 bits = recordBits(entry);
        stream.write_u16(static_cast<u16>(bits));
        if (bits > 0)
            stream.writeBitStream(&entry.value, 0, static_cast<s32>(bits));
    }
}

bool CProperties::Deserialize(CBitStream& stream)
{
    u16 count = 0;
    if (!stream.saferead_u16(count))
        return false;
    // Every record starts with its hash, type and bit count. A count past
    // the records the stream holds is refused at the first one missing: the
    // reading stays linear in what was sent, not in what the count says.
    constexpr u64 kRecordHeaderBits = 32 + 8 + 16;
    for (u32 i = 0; i < count; ++i) {
        if (u64(stream.getBitIndex()) + kRecordHeaderBits > stream.getBitsUsed())
            return false;
        // The result is not needed: a record refused for its type is stepped over by its own bit
        // count, and the next one is still read.
        ReadProperty(stream);
    }
    return true;
}

bool CProperties::ReadProperty(CBitStream& stream) { return readRecord(stream, false); }

bool CProperties::ReadPeerProperty(CBitStream& stream, PeerHandle sender)
{
    skipPeer = sender;
    return readRecord(stream, true);
}

bool CProperties::readRecord(CBitStream& stream, bool fromPeer)
{
    u32 hash = 0;
    u8 type = 0;
    u16 bits = 0;
    if (!stream.saferead_u32(hash))
        return false;
    if (!stream.saferead_u8(type) || !stream.saferead_u16(bits))
        return false;

    const u32 start = stream.getBitIndex();
    // Worked out in 64 bits and capped, so that the end cannot wrap round to a position before the
    // start and send the reader backwards.
    const u32 after = static_cast<u32>(std::min<u64>(u64(start) + bits, 0xFFFFFFFFu));
    // A type outside the known ones is refused; the record is skipped whole.
    if (type >= PROPERTY_TYPE_COUNT) {
        stream.SetBitIndex(after);
        return false;
    }

    const bool server = getPropertySyncNet().isServer();
    // A server's entries are its own: a peer may change one it has, never
    // add one (nor have it relayed to everyone).
    if (server && fromPeer && !findByHash(hash)) {
        // A peer may send such records as often as it likes.
        printNamedLineASecond("received record of a missing property", std::to_string(hash), ConsoleColour::WARNING,
                              fmt::sprintf("Property not found %i (received record ignored)", static_cast<int>(hash)));
        skipPeer = nullptr;
        stream.SetBitIndex(after);
        return false;
    }
    CProperty& entry = getOrCreateByHash(hash);
    // A client takes the type from the record along with the bits; on a server the entry keeps the
    // type it has.
    if (!server) {
        entry.hash = hash;
        entry.type = type;
    }
    entry.value.Clear();
    if (bits > 0)
        entry.value.writeBitStream(&stream, static_cast<s32>(start), bits);
    if (server) {
        skipPeer = nullptr;
        Sync(hash, true);
    }
    // The cursor goes to the end the record declared, so the next record is found however the copy
    // moved it.
    stream.SetBitIndex(after);
    return true;
}

bool sameUsedBits(const CBitStream& a, const CBitStream& b)
{
    if (a.getBitsUsed() != b.getBitsUsed())
        return false;
    const u32 bits = a.getBitsUsed();
    // A byte beyond the buffer counts as 0, so a stream whose used bits reach past its data can
    // still be compared.
    auto byteAt = [](const CBitStream& s, u32 i) -> u8 { return i < s.data.size() ? s.data[i] : 0; };
    const u32 whole = bits / 8;
    for (u32 i = 0; i < whole; ++i)
        if (byteAt(a, i) != byteAt(b, i))
            return false;
    if (u32 rest = bits % 8) {
        // Only the top bits of the last byte are in use: with 19 bits, two bytes are compared
        // whole and the third under the mask 0xE0. What lies below is left over and must not
        // count.
        u8 mask = static_cast<u8>(0xFF << (8 - rest));
        if ((byteAt(a, whole) & mask) != (byteAt(b, whole) & mask))
            return false;
    }
    return true;
}

bool CProperties::equals(const CProperties& other) const
{
    if (entries.size() != other.entries.size())
        return false;
    auto mine = entries.begin();
    auto theirs = other.entries.begin();
    // Values are paired by their place in hash order. The size test above keeps `theirs` from
    // running past its end.
    for (; mine != entries.end(); ++mine, ++theirs)
        if (!sameUsedBits(mine->second.value, theirs->second.value))
            return false;
    return true;
}
