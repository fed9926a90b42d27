/*
 * Gives a game object its named values in two stores: typed entries in `properties`, and untyped
 * ones in a script dictionary made on first use. Typed calls first find or make the entry against
 * the script memory budget; writes then pass the server-or-initialised gate and have their growth
 * counted. Dictionary calls go through usedDictionary, which makes the dictionary only while the
 * engine current at the holder's construction still runs. That engine and its serial are shared by
 * all holders, so the engine must be set before the holders that need a dictionary are
 * constructed.
 */
#include "script/PropertyHolder.h"

#include <cstdio>

#include <angelscript.h>

#include "console/Console.h"
#include "console/RateBoundedLine.h"
#include "data/NameHash.h"
#include "data/PropertySyncNet.h"
#include "script/ScriptDictionary.h"

using namespace AngelScript;

namespace {
asIScriptEngine* dictionaryEngine = nullptr;
// Counts the engines set (none counting as one too): a holder's dictionary
// to come is of the engine it was made under, and only while that one runs.
u32 dictionaryEngineSerial = 1;
}

// The serial moves on every call, also for null or the same engine. For example, a holder made at
// serial 2 gets no dictionary after a shutdown (3) and a restart (4), since 2 no longer matches.
void setPropertyHolderScriptEngine(asIScriptEngine* engine)
{
    dictionaryEngine = engine;
    ++dictionaryEngineSerial;
}
asIScriptEngine* getPropertyHolderScriptEngine() { return dictionaryEngine; }

// A zero or negative sync id becomes 0 in the store and is not registered.
CPropertyHolder::CPropertyHolder(s32 syncId) : properties(syncId > 0 ? static_cast<u32>(syncId) : 0)
{
    if (syncId > 0)
        properties.Register(static_cast<u32>(syncId));
    // Only the serial is noted here. 0 can mean "none to come" because the serial starts at 1.
    dictionaryToCome = dictionaryEngine ? dictionaryEngineSerial : 0;
}

CPropertyHolder::~CPropertyHolder() { ReleaseDictionary(); }

// Clearing dictionaryToCome matters as much as the release: otherwise the next untyped-value call
// would quietly make another dictionary. Calling this twice does no harm, as the pointer is null
// by then.
void CPropertyHolder::ReleaseDictionary()
{
    if (dictionary)
        dictionary->Release();
    dictionary = nullptr;
    dictionaryToCome = 0;
}

void CPropertyHolder::DropDictionary()
{
    // Emptied before the release, because Release gives back just this holder's reference; another
    // owner would otherwise keep the dictionary and its values alive.
    if (dictionary)
        dictionary->deleteAll();
    ReleaseDictionary();
}

void CPropertyHolder::ResetDictionary()
{
    // Makes the dictionary at once instead of on first use, so nothing is left to come. With no
    // engine set, the holder ends up without one.
    dictionaryToCome = 0;
    dictionary = dictionaryEngine ? CScriptDictionary::Create(dictionaryEngine) : nullptr;
}

CScriptDictionary* CPropertyHolder::usedDictionary() const
{
    // Gets one attempt: dictionaryToCome is cleared below whether or not a dictionary was made, so
    // later calls return the pointer as it stands. Both members are mutable so that const readers
    // can come this way.
    if (!dictionary && dictionaryToCome) {
        // An engine shut down since the holder was made took its types
        // with it: a dictionary is only ever of the engine now running.
        if (dictionaryToCome == dictionaryEngineSerial && dictionaryEngine)
            dictionary = CScriptDictionary::Create(dictionaryEngine);
        dictionaryToCome = 0;
    }
    return dictionary;
}

bool CPropertyHolder::writeAllowed() const { return getPropertySyncNet().isServer() || scriptsInitialised; }

// ---------------------------------------------------------------------------
// Tags and typed values

bool CPropertyHolder::hasTag(const std::string& name)
{
    // Looks the name up without making an entry, so asking for an unknown tag costs no budget,
    // unlike get_bool.
    CProperty* entry = properties.find(name);
    if (!entry)
        return false;
    entry->checkType(PROPERTY_BOOL);
    // The bool is the top bit of the first byte (mask 0x80). An entry that was made but never
    // given a value has no bits and answers false.
    return entry->value.getBitsUsed() > 0 && entry->value.Length() > 0 && (entry->value.data[0] & 0x80) != 0;
}

// Used by reads as well as writes, so reading an unknown name also creates and counts it. Callers
// must handle null.
CProperty* CPropertyHolder::admittedEntry(const std::string& name)
{
    if (CProperty* entry = properties.find(name))
        return entry;
    // Asked for before the entry is made, so a refusal leaves the store unchanged. A 20-character
    // name counts 256 + 21 = 277 bytes, a 10-character one 256.
    const size_t bytes = propertyEntryBytes(name);
    if (!admitScriptMemory(bytes, "a property"))
        return nullptr;
    CProperty& entry = properties.getOrCreate(name);
    propertiesShare.hold(propertiesShare.bytes() + bytes);
    return &entry;
}

// Counts a value by its buffer's capacity, not its length, so rewriting a value that fits the room
// already there costs nothing. With 8 bytes of room and 20 incoming, 12 are admitted first.
template <typename Set>
void CPropertyHolder::countedSet(CProperty& entry, size_t incoming, Set set)
{
    const size_t room = entry.value.data.capacity();
    if (incoming > room && !admitScriptMemory(incoming - room, "a property's value"))
        return;
    set(entry);
    // Read again after the set, since the buffer may have grown by more or less than was admitted;
    // the share follows the real growth.
    const size_t now = entry.value.data.capacity();
    if (now > room)
        propertiesShare.hold(propertiesShare.bytes() + (now - room));
}

// A fixed-width value's room at most.
constexpr size_t kFixedValueRoom = 8;

// The entry is made before the gate is asked. A client whose scripts are not initialised thus
// drops the value but still has the name, so exists() answers true afterwards.
template <typename T, typename Set>
void CPropertyHolder::gatedSet(const std::string& name, size_t incoming, Set set)
{
    CProperty* entry = admittedEntry(name);
    if (entry && writeAllowed())
        countedSet(*entry, incoming, set);
}

void CPropertyHolder::Tag(const std::string& name) { set_bool(name, true); }
void CPropertyHolder::Untag(const std::string& name) { set_bool(name, false); }

// The getters go through admittedEntry too: a first read makes the entry, and a refused one
// returns a zero value with the script's exception set.
#define ORV_HOLDER_TYPE(T)                                                                               \
    void CPropertyHolder::set_##T(const std::string& name, T v)                                          \
    {                                                                                                    \
        gatedSet<T>(name, kFixedValueRoom, [&](CProperty& e) { e.set_##T(v); });                         \
    }                                                                                                    \
    T CPropertyHolder::get_##T(const std::string& name)                                                  \
    {                                                                                                    \
        CProperty* entry = admittedEntry(name);                                                          \
        return entry ? entry->get_##T() : T{};                                                           \
    }
ORV_HOLDER_TYPE(s8)
ORV_HOLDER_TYPE(s16)
ORV_HOLDER_TYPE(s32)
ORV_HOLDER_TYPE(u8)
ORV_HOLDER_TYPE(u16)
ORV_HOLDER_TYPE(u32)
ORV_HOLDER_TYPE(f32)
ORV_HOLDER_TYPE(bool)
#undef ORV_HOLDER_TYPE

void CPropertyHolder::set_string(const std::string& name, const std::string& v)
{
    // Asks for two bytes beyond the characters; countedSet afterwards records the room really
    // taken.
    gatedSet<std::string>(name, v.size() + 2, [&](CProperty& e) { e.set_string(v); });
}
std::string CPropertyHolder::get_string(const std::string& name)
{
    CProperty* entry = admittedEntry(name);
    return entry ? entry->get_string() : std::string();
}

void CPropertyHolder::set_Vec2f(const std::string& name, Vec2f v)
{
    gatedSet<Vec2f>(name, kFixedValueRoom, [&](CProperty& e) { e.set_Vec2f(v); });
}
Vec2f CPropertyHolder::get_Vec2f(const std::string& name)
{
    CProperty* entry = admittedEntry(name);
    return entry ? entry->get_Vec2f() : Vec2f();
}

void CPropertyHolder::set_CBitStream(const std::string& name, CBitStream& bs)
{
    gatedSet<CBitStream>(name, size_t(bs.getBytesUsed()) + 4, [&](CProperty& e) { e.set_CBitStream(bs); });
}
void CPropertyHolder::get_CBitStream(const std::string& name, CBitStream& bs)
{
    // On a refusal the caller's stream is left untouched.
    if (CProperty* entry = admittedEntry(name))
        entry->get_CBitStream(bs);
}

// Read, compute in T's width, write through the gate; the result either way.
template <typename T, typename Get, typename Set>
T CPropertyHolder::update(const std::string& name, T delta, bool add, Get get, Set set)
{
    CProperty* entry = admittedEntry(name);
    if (!entry)
        return T{};
    T stored = get(*entry);
    // The cast brings the sum back to T's width, so narrow types wrap: a u8 of 250 plus 10 gives
    // 4, and 3 minus 5 gives 254.
    T result = add ? static_cast<T>(stored + delta) : static_cast<T>(stored - delta);
    // The gate may drop this write, yet the result is still returned; on such a client the next
    // call starts from the old stored value again.
    gatedSet<T>(name, kFixedValueRoom, [&](CProperty& e) { set(e, result); });
    return result;
}

#define ORV_HOLDER_ARITH(T)                                                                              \
    T CPropertyHolder::add_##T(const std::string& name, T v)                                             \
    {                                                                                                    \
        return update<T>(name, v, true, [](CProperty& e) { return e.get_##T(); },                        \
                         [](CProperty& e, T r) { e.set_##T(r); });                                       \
    }                                                                                                    \
    T CPropertyHolder::sub_##T(const std::string& name, T v)                                             \
    {                                                                                                    \
        return update<T>(name, v, false, [](CProperty& e) { return e.get_##T(); },                       \
                         [](CProperty& e, T r) { e.set_##T(r); });                                       \
    }
ORV_HOLDER_ARITH(s8)
ORV_HOLDER_ARITH(s16)
ORV_HOLDER_ARITH(s32)
ORV_HOLDER_ARITH(u8)
ORV_HOLDER_ARITH(u16)
ORV_HOLDER_ARITH(u32)
ORV_HOLDER_ARITH(f32)
#undef ORV_HOLDER_ARITH

bool CPropertyHolder::exists(const std::string& name)
{
    // Reads the pointer directly instead of calling usedDictionary: a dictionary not made yet
    // holds no names, so a mere query need not create one.
    return properties.find(name) != nullptr || (dictionary && dictionary->exists(name));
}

void CPropertyHolder::Sync(const std::string& name, bool relayToClients)
{
    // With the flag false the call does nothing at all, not even the dictionary warning.
    if (!relayToClients)
        return;
    // The typed store wins when both stores have the name. On a client a stored name is passed
    // over without a message.
    if (properties.find(name)) {
        if (getPropertySyncNet().isServer())
            properties.Sync(NameHash(name), true);
    } else if (dictionary && dictionary->exists(name)) {
        // A script may try this every tick.
        printRefusalLine("sync of a dictionary object", ConsoleColour::WARNING,
                         "Sync(\"" + name + "\") Cannot sync dictionary objects");
    }
}

void CPropertyHolder::SyncToPlayer(const std::string& name, const CPlayer* player)
{
    properties.SyncToPlayer(name, player);
}

// ---------------------------------------------------------------------------
// Dictionary rows

void CPropertyHolder::dictSet(const std::string& key, void* value, int typeId)
{
    if (CScriptDictionary* used = usedDictionary())
        used->set(key, value, typeId);
}
bool CPropertyHolder::dictGet(const std::string& key, void* value, int typeId) const
{
    // usedDictionary is called for its effect on the member as well as its answer: once it returns
    // non-null, `dictionary` is set and can be used directly.
    return usedDictionary() && dictionary->get(key, value, typeId);
}
bool CPropertyHolder::dictGetAt(const std::string& key, int index, void* value, int typeId) const
{
    return usedDictionary() && dictionary->getAt(key, value, typeId, index);
}
bool CPropertyHolder::dictGetLast(const std::string& key, void* value, int typeId) const
{
    return usedDictionary() && dictionary->getLast(key, value, typeId);
}
void CPropertyHolder::dictSetAt(const std::string& key, int index, void* value, int typeId)
{
    if (CScriptDictionary* used = usedDictionary())
        used->setAt(key, value, typeId, index);
}
void CPropertyHolder::dictPush(const std::string& key, void* value, int typeId)
{
    if (CScriptDictionary* used = usedDictionary())
        used->push(key, value, typeId);
}
void CPropertyHolder::dictRemoveAt(const std::string& key, int index)
{
    if (CScriptDictionary* used = usedDictionary())
        used->removeAt(key, index);
}
void CPropertyHolder::dictRemoveElement(const std::string& key, void* value, int typeId)
{
    if (CScriptDictionary* used = usedDictionary())
        used->removeElement(key, value, typeId);
}
void CPropertyHolder::dictClear(const std::string& key)
{
    if (CScriptDictionary* used = usedDictionary())
        used->clear(key);
}
// Prints size 0 when no dictionary exists and does not make one for it.
void CPropertyHolder::dictDebug() const { std::printf("SIZE %i\n", dictionary ? int(dictionary->getSize()) : 0); }
// The script passes no type id with a plain int64, so the id is supplied here to reach the generic
// path.
void CPropertyHolder::dictSetInt64(const std::string& key, s64& value) { dictSet(key, &value, asTYPEID_INT64); }
bool CPropertyHolder::dictGetInt64(const std::string& key, s64& value) const
{
    return dictGet(key, &value, asTYPEID_INT64);
}
void CPropertyHolder::dictSetDouble(const std::string& key, double& value) { dictSet(key, &value, asTYPEID_DOUBLE); }
bool CPropertyHolder::dictGetDouble(const std::string& key, double& value) const
{
    return dictGet(key, &value, asTYPEID_DOUBLE);
}
