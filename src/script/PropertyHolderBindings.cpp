// The property holder's script methods, registered on each owner's type.
#include <angelscript.h>

#include "script/PropertyHolder.h"

using namespace AngelScript;

namespace {

// Generic wrappers find the holder from the owner by the offset kept as the
// registration's auxiliary value.
CPropertyHolder* holderOf(asIScriptGeneric* gen)
{
    // The auxiliary pointer is not an address but the offset itself, stored as an integer. For an
    // owner at 0x1000 with its holder 0x30 bytes in, this gives 0x1030.
    auto offset = reinterpret_cast<intptr_t>(gen->GetAuxiliary());
    return reinterpret_cast<CPropertyHolder*>(static_cast<char*>(gen->GetObject()) + offset);
}

// Goes through the generic convention so that the handle argument can be released here by hand.
// The engine does not shift the object pointer for such a call, hence holderOf.
void syncToPlayerGeneric(asIScriptGeneric* gen)
{
    // Argument 0 is a reference, so the value of the argument is already the string's address.
    const std::string& name = *static_cast<const std::string*>(gen->GetArgAddress(0));
    // GetAddressOfArg gives the place where the argument is kept, and that place holds the handle;
    // the extra dereference yields the player, or null for a null handle.
    void* player = *static_cast<void**>(gen->GetAddressOfArg(1));
    // Must come before the release below, which may give up the last reference to the player.
    holderOf(gen)->SyncToPlayer(name, static_cast<const CPlayer*>(player));
    // The handle argument's reference is ours to give back.
    if (player)
        gen->GetEngine()->ReleaseScriptObject(player, gen->GetEngine()->GetTypeInfoByName("CPlayer"));
}

} // namespace

// The two halves use the same type name and offset. The type itself, and the other script types
// named in the declarations, must be registered before this call.
void RegisterPropertyHolderMethods(asIScriptEngine* engine, const char* T, int offset, const asSFuncPtr* ownSync)
{
    RegisterPropertyHolderDictionary(engine, T, offset);
    RegisterPropertyHolderTypedMethods(engine, T, offset, ownSync);
}

void RegisterPropertyHolderDictionary(asIScriptEngine* engine, const char* T, int offset)
{
    // The offset goes in as the composite offset: the engine adds it to the owner's address before
    // the call, so `this` in the method is the holder and not the owner. A wrong offset would make
    // every method work on foreign memory.
    auto method = [&](const char* decl, const asSFuncPtr& fn) {
        engine->RegisterObjectMethod(T, decl, fn, asCALL_THISCALL, nullptr, offset);
    };
    // A `?&` parameter reaches C++ as two arguments, the value's address and its type id, which is
    // why dictSet takes a pointer and an int after the key.
    method("void set(const string &in, ?&in)", asMETHOD(CPropertyHolder, dictSet));
    method("bool get(const string &in, ?&out) const", asMETHOD(CPropertyHolder, dictGet));
    // Overloads with a concrete type bring no type id along; the Int64 and Double methods add the
    // matching one themselves.
    method("void set(const string &in, int64&in)", asMETHOD(CPropertyHolder, dictSetInt64));
    method("bool get(const string &in, int64&out) const", asMETHOD(CPropertyHolder, dictGetInt64));
    method("void set(const string &in, double&in)", asMETHOD(CPropertyHolder, dictSetDouble));
    method("bool get(const string &in, double&out) const", asMETHOD(CPropertyHolder, dictGetDouble));
    // The index stands before the `?&` value, so the native order is key, index, pointer, type id.
    // Changing the order in a declaration means changing the method as well.
    method("bool getAt(const string &in, int index, ?&out) const", asMETHOD(CPropertyHolder, dictGetAt));
    method("bool getLast(const string &in, ?&out) const", asMETHOD(CPropertyHolder, dictGetLast));
    method("void setAt(const string &in, int index, ?&in)", asMETHOD(CPropertyHolder, dictSetAt));
    method("void push(const string &in, ?&in)", asMETHOD(CPropertyHolder, dictPush));
    method("void removeAt(const string &in, int index)", asMETHOD(CPropertyHolder, dictRemoveAt));
    method("void removeElement(const string &in, ?&in)", asMETHOD(CPropertyHolder, dictRemoveElement));
    method("void clear(const string &in)", asMETHOD(CPropertyHolder, dictClear));
    method("void debug()", asMETHOD(CPropertyHolder, dictDebug));
}

void RegisterPropertyHolderTypedMethods(asIScriptEngine* engine, const char* T, int offset, const asSFuncPtr* ownSync)
{
    // Same shift from owner to holder as in the dictionary half; the methods run directly on the
    // holder.
    auto method = [&](const char* decl, const asSFuncPtr& fn) {
        engine->RegisterObjectMethod(T, decl, fn, asCALL_THISCALL, nullptr, offset);
    };
    method("bool exists(const string &in)", asMETHOD(CPropertyHolder, exists));

    // Each declared width must match the C++ method's parameter and return type, since the engine
    // lays out the native call from the declaration text.
    method("void set_s8(const string &in, s8 v)", asMETHOD(CPropertyHolder, set_s8));
    method("s8 get_s8(const string &in)", asMETHOD(CPropertyHolder, get_s8));
    method("s8 add_s8(const string &in, s8 value)", asMETHOD(CPropertyHolder, add_s8));
    method("s8 sub_s8(const string &in, s8 value)", asMETHOD(CPropertyHolder, sub_s8));
    method("void set_s16(const string &in, s16 v)", asMETHOD(CPropertyHolder, set_s16));
    method("s16 get_s16(const string &in)", asMETHOD(CPropertyHolder, get_s16));
    method("s16 add_s16(const string &in, s16 value)", asMETHOD(CPropertyHolder, add_s16));
    method("s16 sub_s16(const string &in, s16 value)", asMETHOD(CPropertyHolder, sub_s16));
    method("void set_s32(const string &in, s32 v)", asMETHOD(CPropertyHolder, set_s32));
    method("s32 get_s32(const string &in)", asMETHOD(CPropertyHolder, get_s32));
    method("s32 add_s32(const string &in, s32 value)", asMETHOD(CPropertyHolder, add_s32));
    method("s32 sub_s32(const string &in, s32 value)", asMETHOD(CPropertyHolder, sub_s32));
    method("void set_u8(const string &in, u8 v)", asMETHOD(CPropertyHolder, set_u8));
    method("u8 get_u8(const string &in)", asMETHOD(CPropertyHolder, get_u8));
    method("u8 add_u8(const string &in, u8 value)", asMETHOD(CPropertyHolder, add_u8));
    method("u8 sub_u8(const string &in, u8 value)", asMETHOD(CPropertyHolder, sub_u8));
    method("void set_u16(const string &in, u16 v)", asMETHOD(CPropertyHolder, set_u16));
    method("u16 get_u16(const string &in)", asMETHOD(CPropertyHolder, get_u16));
    method("u16 add_u16(const string &in, u16 value)", asMETHOD(CPropertyHolder, add_u16));
    method("u16 sub_u16(const string &in, u16 value)", asMETHOD(CPropertyHolder, sub_u16));
    // Shares the u16 methods, so a netid and a u16 of the same name are one entry: after
    // set_netid("a", 7), get_u16("a") gives 7.
    method("void set_netid(const string &in, u16 v)", asMETHOD(CPropertyHolder, set_u16));
    method("u16 get_netid(const string &in)", asMETHOD(CPropertyHolder, get_u16));
    method("void set_u32(const string &in, u32 v)", asMETHOD(CPropertyHolder, set_u32));
    method("u32 get_u32(const string &in)", asMETHOD(CPropertyHolder, get_u32));
    method("u32 add_u32(const string &in, u32 value)", asMETHOD(CPropertyHolder, add_u32));
    method("u32 sub_u32(const string &in, u32 value)", asMETHOD(CPropertyHolder, sub_u32));
    method("void set_f32(const string &in, f32 v)", asMETHOD(CPropertyHolder, set_f32));
    method("f32 get_f32(const string &in)", asMETHOD(CPropertyHolder, get_f32));
    method("f32 add_f32(const string &in, f32 value)", asMETHOD(CPropertyHolder, add_f32));
    method("f32 sub_f32(const string &in, f32 value)", asMETHOD(CPropertyHolder, sub_f32));
    method("void set_bool(const string &in, bool v)", asMETHOD(CPropertyHolder, set_bool));
    method("bool get_bool(const string &in)", asMETHOD(CPropertyHolder, get_bool));
    method("void set_string(const string &in, string v)", asMETHOD(CPropertyHolder, set_string));
    method("string get_string(const string &in)", asMETHOD(CPropertyHolder, get_string));
    method("void set_Vec2f(const string &in, Vec2f v)", asMETHOD(CPropertyHolder, set_Vec2f));
    method("Vec2f get_Vec2f(const string &in)", asMETHOD(CPropertyHolder, get_Vec2f));
    // Also stored as u16, which requires the script's TileType to be a 16-bit type.
    method("void set_TileType(const string &in, TileType v)", asMETHOD(CPropertyHolder, set_u16));
    method("TileType get_TileType(const string &in)", asMETHOD(CPropertyHolder, get_u16));
    // An inout reference hands over the script's own stream, so the getter can fill it in place; a
    // copy would lose the data.
    method("void set_CBitStream(const string &in, CBitStream &inout bs)", asMETHOD(CPropertyHolder, set_CBitStream));
    method("void get_CBitStream(const string &in, CBitStream &inout bs)", asMETHOD(CPropertyHolder, get_CBitStream));

    // Tags share names with the bool values: Tag("x") and set_bool("x", true) write the same
    // entry.
    method("void Tag(const string &in name)", asMETHOD(CPropertyHolder, Tag));
    method("void Untag(const string &in name)", asMETHOD(CPropertyHolder, Untag));
    method("bool hasTag(const string &in name)", asMETHOD(CPropertyHolder, hasTag));
    // An owner's own function receives the owner as its last argument, without the holder offset.
    // Exactly one of the two is registered, as both have the same script signature.
    if (ownSync)
        engine->RegisterObjectMethod(T, "void Sync(const string &in name, bool relayToClients)", *ownSync,
                                     asCALL_CDECL_OBJLAST);
    else
        method("void Sync(const string &in name, bool relayToClients)", asMETHOD(CPropertyHolder, Sync));
    // Needs the player type; owners register after it.
    if (engine->GetTypeInfoByName("CPlayer"))
        engine->RegisterObjectMethod(T, "void SyncToPlayer(const string &in name, CPlayer@ player)",
                                     asFUNCTION(syncToPlayerGeneric), asCALL_GENERIC,
                                     reinterpret_cast<void*>(static_cast<intptr_t>(offset)));
}
