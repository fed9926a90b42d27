#pragma once
// CProperties: the store of named, typed values that every scripted game
// object carries. Each value lives in a small bit stream with a type tag, so a
// whole store can be serialised, compared and synchronised value by value.
//
// Names are identified by their FNV-1a hash (NameHash). A store serialises as
// a u16 count and records of u32 name hash, u8 type, u16 bit count and the
// value bits.
#include <map>
#include <string>
#include <unordered_map>

#include "app/CoreTypes.h"
#include "data/BitStream.h"

class CPlayer;

enum PropertyType : u32 {
    PROPERTY_VOID = 0,
    PROPERTY_BOOL,
    PROPERTY_U8,
    PROPERTY_S8,
    PROPERTY_U16,
    PROPERTY_S16,
    PROPERTY_U32,
    PROPERTY_S32,
    PROPERTY_F32,
    PROPERTY_STRING,
    PROPERTY_VEC2F,
    PROPERTY_POSITION2DI,
    PROPERTY_CBITSTREAM,
    PROPERTY_TYPE_COUNT
};

// "void", "bool", "u8", ... "CBitStream"; "unknown" for any other value.
const char* propertyTypeName(u32 type);

// A network peer as the sync sees it (the transport's peer handle).
using PeerHandle = const void*;

class CProperty
{
public:
    void set_bool(bool v);
    void set_u8(u8 v);
    void set_s8(s8 v) { setFixed(PROPERTY_S8, static_cast<u8>(v), 8); }
    void set_u16(u16 v);
    void set_s16(s16 v) { setFixed(PROPERTY_S16, static_cast<u16>(v), 16); }
    void set_u32(u32 v);
    void set_s32(s32 v) { setFixed(PROPERTY_S32, static_cast<u32>(v), 32); }
    void set_f32(f32 v);
    void set_string(const std::string& v);
    void set_Vec2f(const Vec2f& v);
    void set_CBitStream(const CBitStream& source);

    bool get_bool();
    u8 get_u8();
    s8 get_s8();
    u16 get_u16();
    s16 get_s16();
    u32 get_u32();
    s32 get_s32();
    f32 get_f32();
    std::string get_string();
    Vec2f get_Vec2f();
    void get_CBitStream(CBitStream& target);

    // Prints the type-mismatch warning when the entry holds another type:
    // once for each pair of held and asked types in a row, so that a script
    // asking for the wrong type every tick says it once.
    void checkType(u32 requested) const;

    u32 hash = 0;
    u32 type = PROPERTY_VOID;
    std::string name;
    CBitStream value;
    // The value as last sent to each peer (property synchronisation).
    std::unordered_map<PeerHandle, CBitStream> sentCopies;

private:
    void setFixed(u32 newType, u32 bits, u32 width);

    // The held and asked types of the last mismatch said, or none.
    mutable u32 saidMismatch = ~0u;
    u32 getFixed(u32 requested, u32 width);
};

// Whether two streams hold the same used bits.
bool sameUsedBits(const CBitStream& a, const CBitStream& b);

class CProperties
{
public:
    explicit CProperties(u32 syncId = 0);
    ~CProperties();
    CProperties(const CProperties&) = delete;
    CProperties& operator=(const CProperties&) = delete;

    CProperty& getOrCreate(const std::string& name);
    CProperty& getOrCreateByHash(u32 hash);
    CProperty* find(const std::string& name);
    CProperty* findByHash(u32 hash);
    size_t size() const { return entries.size(); }

    // Bits of a value of the type at the stream's cursor (the u16 length of
    // strings and streams is read there without moving the cursor).
    static u32 bitsOfValue(u32 type, CBitStream& value);

    void Serialize(CBitStream& stream);
    bool Deserialize(CBitStream& stream);
    bool ReadProperty(CBitStream& stream);
    // Reads one full record that a peer sent (the property-create message):
    // as ReadProperty, with the sender as skipPeer, except that a server
    // takes only records of entries it already has. A record of an unknown
    // hash is skipped with a line, creates nothing, is not relayed and gives
    // false.
    bool ReadPeerProperty(CBitStream& stream, PeerHandle sender);
    bool equals(const CProperties& other) const;

    // Synchronisation (PropertySync.cpp).
    void Register(u32 id);
    // Leaves the registry under the old id (where it still names this store)
    // and registers under the new one.
    void MoveToSyncId(u32 id);
    // Leaves the registry (where it still names this store).
    void LeaveRegistry();
    static CProperties* findBySyncId(u32 id);
    void Sync(u32 hash, bool relay);
    void Sync(const std::string& name, bool relay);
    void SyncToPlayer(const std::string& name, const CPlayer* player);
    void WriteSync(CProperty& entry, CBitStream& full, CBitStream& update);
    void SendSync(CProperty& entry, u32 pumpId, PeerHandle peer, PeerHandle skip, CBitStream& update,
                  CBitStream& full);
    bool getSync(u32 hash, CBitStream& stream);
    // Forgets what was sent to the peer, so that a peer that comes back (also
    // on a reused handle) gets every full record again.
    void ForgetPeer(PeerHandle peer);
    // ForgetPeer on every registered store: called when a peer disconnects.
    static void ForgetPeerEverywhere(PeerHandle peer);

    u32 syncId = 0;
    // By hash; node-based, so entries never move. The order (by hash) is the
    // order of serialisation and comparison, the same in every store.
    std::map<u32, CProperty> entries;
    bool lastCreated = false;
    PeerHandle skipPeer = nullptr;

private:
    static void unregisterSyncId(u32 id);
    // The value bits of a record: bitsOfValue, or 0 when the value holds fewer
    // bits or the count would not fit its u16 (reported).
    u32 recordBits(CProperty& entry);
    bool readRecord(CBitStream& stream, bool fromPeer);
    // Leaves the list of stores that ForgetPeerEverywhere visits.
    void forgetSentCopies();
};
