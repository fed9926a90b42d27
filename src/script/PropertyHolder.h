#pragma once
// CPropertyHolder: the base that gives a scriptable game object (blob, map,
// player, rules, planner state) its named values: a typed property store that
// can be replicated, a script dictionary for untyped values and arrays, and
// the flag that the owner's scripts have been initialised on this machine.
//
// Typed writes from scripts apply only on the server or once that flag is set;
// elsewhere they are dropped silently.
#include <string>

#include "app/CoreTypes.h"
#include "data/Properties.h"
#include "script/ScriptLibraryMemory.h"

namespace AngelScript {
class asIScriptEngine;
struct asSFuncPtr;
} // namespace AngelScript
class CScriptDictionary;
class CPlayer;

class CPropertyHolder
{
public:
    // Sync ids above 0 are entered in the sync registry.
    explicit CPropertyHolder(s32 syncId);
    virtual ~CPropertyHolder();
    CPropertyHolder(const CPropertyHolder&) = delete;
    CPropertyHolder& operator=(const CPropertyHolder&) = delete;

    // Releases the dictionary; the holder gets no other (its untyped values
    // are gone for good) until ResetDictionary.
    void ReleaseDictionary();
    // Drops every untyped value at once (handles among them are released
    // now, not at the collector's next run) and then the dictionary.
    void DropDictionary();
    void ResetDictionary(); // a new dictionary of the current engine; the old one is not released

    // Tags (bool properties).
    bool hasTag(const std::string& name);
    void Tag(const std::string& name);
    void Untag(const std::string& name);

    // Typed values.
    void set_s8(const std::string& name, s8 v);
    void set_s16(const std::string& name, s16 v);
    void set_s32(const std::string& name, s32 v);
    void set_u8(const std::string& name, u8 v);
    void set_u16(const std::string& name, u16 v);
    void set_u32(const std::string& name, u32 v);
    void set_f32(const std::string& name, f32 v);
    void set_bool(const std::string& name, bool v);
    void set_string(const std::string& name, const std::string& v);
    void set_Vec2f(const std::string& name, Vec2f v);
    void set_CBitStream(const std::string& name, CBitStream& bs);
    s8 get_s8(const std::string& name);
    s16 get_s16(const std::string& name);
    s32 get_s32(const std::string& name);
    u8 get_u8(const std::string& name);
    u16 get_u16(const std::string& name);
    u32 get_u32(const std::string& name);
    f32 get_f32(const std::string& name);
    bool get_bool(const std::string& name);
    std::string get_string(const std::string& name);
    Vec2f get_Vec2f(const std::string& name);
    void get_CBitStream(const std::string& name, CBitStream& bs);
    s8 add_s8(const std::string& name, s8 v);
    s16 add_s16(const std::string& name, s16 v);
    s32 add_s32(const std::string& name, s32 v);
    u8 add_u8(const std::string& name, u8 v);
    u16 add_u16(const std::string& name, u16 v);
    u32 add_u32(const std::string& name, u32 v);
    f32 add_f32(const std::string& name, f32 v);
    s8 sub_s8(const std::string& name, s8 v);
    s16 sub_s16(const std::string& name, s16 v);
    s32 sub_s32(const std::string& name, s32 v);
    u8 sub_u8(const std::string& name, u8 v);
    u16 sub_u16(const std::string& name, u16 v);
    u32 sub_u32(const std::string& name, u32 v);
    f32 sub_f32(const std::string& name, f32 v);

    // In the store, else in the dictionary.
    bool exists(const std::string& name);

    // Replication of one property (dictionary entries cannot be synced).
    void Sync(const std::string& name, bool relayToClients);
    void SyncToPlayer(const std::string& name, const CPlayer* player);

    // The dictionary rows of the script interface (false / nothing without a dictionary).
    void dictSet(const std::string& key, void* value, int typeId);
    bool dictGet(const std::string& key, void* value, int typeId) const;
    bool dictGetAt(const std::string& key, int index, void* value, int typeId) const;
    bool dictGetLast(const std::string& key, void* value, int typeId) const;
    void dictSetAt(const std::string& key, int index, void* value, int typeId);
    void dictPush(const std::string& key, void* value, int typeId);
    void dictRemoveAt(const std::string& key, int index);
    void dictRemoveElement(const std::string& key, void* value, int typeId);
    void dictClear(const std::string& key);
    void dictDebug() const;
    void dictSetInt64(const std::string& key, s64& value);
    bool dictGetInt64(const std::string& key, s64& value) const;
    void dictSetDouble(const std::string& key, double& value);
    bool dictGetDouble(const std::string& key, double& value) const;

    bool scriptsInitialised = false;
    CProperties properties;
    // Made by the first untyped-value call, of the engine that was current
    // when the holder was made (none if that engine has gone since): most
    // holders never use one, and every dictionary is one more object the
    // script collector looks at again and again for as long as it lives.
    mutable CScriptDictionary* dictionary = nullptr;
    // The typed values' entries that the holder's script calls made, and the
    // room their values took: counted against the script memory budget while
    // the holder lives, so that a script naming new values without end (a
    // read makes the entry too) or storing long texts and streams under them
    // meets the budget's refusal instead of taking the process's memory.
    ScriptMemoryShare propertiesShare;
    // An entry's map node and record, and past the string's own room, its name.
    static size_t propertyEntryBytes(const std::string& name)
    {
        return 256 + (name.size() > 15 ? name.size() + 1 : 0);
    }

private:
    // The entry of the name, made and counted when new; null (the script's
    // exception set) when a new one does not fit the budget.
    CProperty* admittedEntry(const std::string& name);
    // A value set that may need `incoming` bytes of room: admitted first,
    // then the room it took counted.
    template <typename Set>
    void countedSet(CProperty& entry, size_t incoming, Set set);
    // The dictionary, made now if it is still to come.
    CScriptDictionary* usedDictionary() const;
    // Which engine the dictionary to come is made of (0: none will be).
    mutable u32 dictionaryToCome = 0;
    bool writeAllowed() const;
    template <typename T, typename Set>
    void gatedSet(const std::string& name, size_t incoming, Set set);
    template <typename T, typename Get, typename Set>
    T update(const std::string& name, T delta, bool add, Get get, Set set);
};

// Registers the holder's script methods on an owner's script type. The owner
// holds its CPropertyHolder at holderOffset bytes from its own address.
// An owner with its own "Sync" passes it (a function taking the owner last);
// otherwise the holder's is registered.
void RegisterPropertyHolderMethods(AngelScript::asIScriptEngine* engine, const char* typeName, int holderOffset,
                                   const AngelScript::asSFuncPtr* ownSync = nullptr);
// The two halves of it, for owners that register something in between: the
// untyped-value family, then "exists", the typed family, tags and syncing.
void RegisterPropertyHolderDictionary(AngelScript::asIScriptEngine* engine, const char* typeName, int holderOffset);
void RegisterPropertyHolderTypedMethods(AngelScript::asIScriptEngine* engine, const char* typeName, int holderOffset,
                                        const AngelScript::asSFuncPtr* ownSync = nullptr);

// The engine whose dictionaries new holders create: the engine start sets
// it, its shutdown clears it (null: holders get no dictionary).
void setPropertyHolderScriptEngine(AngelScript::asIScriptEngine* engine);
AngelScript::asIScriptEngine* getPropertyHolderScriptEngine();
