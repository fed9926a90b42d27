/*
 * Gives scripts the ConfigFile type and keeps the bytes each config holds counted against the
 * script memory budget. Typed values are turned into text on the way in and converted back on the
 * way out, with one template supplying the same five methods for each element type. Changes to the
 * contents end in a recount, which moves the budget by the difference from the last count. Storing
 * and assigning ask for room beforehand; loading makes the change first and puts the old contents
 * back if the count is refused.
 */
#include "script_bindings/ConfigFileBindings.h"

#include <angelscript.h>

#include <string>
#include <vector>

#include "data/BitStream.h"
#include "data/ConfigFile.h"
#include "script/NumberText.h"
#include "script/ScriptArray.h"
#include "script/ScriptLibraryMemory.h"
#include "script_bindings/DeclarationText.h"
#include "script_bindings/NativeArray.h"


using namespace AngelScript;

namespace {

// ---- Value texts and conversions per element type ----------------------------

std::string valueText(f32 v) { return shortFloatText(v); }
std::string valueText(u8 v) { return std::to_string(static_cast<unsigned>(v)); }
std::string valueText(s8 v) { return std::to_string(static_cast<int>(v)); }
std::string valueText(u16 v) { return std::to_string(v); }
std::string valueText(s16 v) { return std::to_string(v); }
std::string valueText(u32 v) { return std::to_string(v); }
std::string valueText(s32 v) { return std::to_string(v); }
std::string valueText(bool v) { return v ? "true" : "false"; }
std::string valueText(const std::string& v) { return v; }

// The pointer is never read: its type picks the overload, since C++ cannot choose one by return
// type. Callers pass a null pointer of the wanted type.
f32 convert(const std::string& t, f32*) { return ConfigFile::string_as_f32(t); }
u8 convert(const std::string& t, u8*) { return ConfigFile::string_as_u8(t); }
s8 convert(const std::string& t, s8*) { return ConfigFile::string_as_s8(t); }
u16 convert(const std::string& t, u16*) { return ConfigFile::string_as_u16(t); }
s16 convert(const std::string& t, s16*) { return ConfigFile::string_as_s16(t); }
u32 convert(const std::string& t, u32*) { return ConfigFile::string_as_u32(t); }
s32 convert(const std::string& t, s32*) { return ConfigFile::string_as_s32(t); }
bool convert(const std::string& t, bool*) { return ConfigFile::string_as_bool(t); }
std::string convert(const std::string& t, std::string*) { return t; }

// The vector's element type picks the reader here, so template code can call one name for every
// element type.
bool readList(const ConfigFile& c, std::vector<f32>& out, const std::string& k) { return c.readArray_f32(out, k); }
bool readList(const ConfigFile& c, std::vector<u8>& out, const std::string& k) { return c.readArray_u8(out, k); }
bool readList(const ConfigFile& c, std::vector<s8>& out, const std::string& k) { return c.readArray_s8(out, k); }
bool readList(const ConfigFile& c, std::vector<u16>& out, const std::string& k) { return c.readArray_u16(out, k); }
bool readList(const ConfigFile& c, std::vector<s16>& out, const std::string& k) { return c.readArray_s16(out, k); }
bool readList(const ConfigFile& c, std::vector<u32>& out, const std::string& k) { return c.readArray_u32(out, k); }
bool readList(const ConfigFile& c, std::vector<s32>& out, const std::string& k) { return c.readArray_s32(out, k); }
bool readList(const ConfigFile& c, std::vector<bool>& out, const std::string& k) { return c.readArray_bool(out, k); }
bool readList(const ConfigFile& c, std::vector<std::string>& out, const std::string& k) { return c.readArray_string(out, k); }

// What a script's config holds counts against the script memory budget, as
// it changes. A change that does not fit is refused (the refusal has set the
// script's exception) and undone: the config keeps every entry it held.
// True when what the config holds now is counted.
bool recount(ConfigFile* cfg)
{
    // Only the difference moves: from 100 counted bytes, contents of 160 take 60 more and contents
    // of 40 give 60 back. A refusal leaves the count at 100, and it is the caller who must then
    // undo the change.
    const std::size_t bytes = cfg->contentBytes();
    if (bytes > cfg->counted.bytes && !takeScriptMemory(bytes - cfg->counted.bytes, "a config's contents"))
        return false;
    if (bytes < cfg->counted.bytes)
        giveBackScriptMemory(cfg->counted.bytes - bytes);
    cfg->counted.bytes = bytes;
    return true;
}

// Both texts come by value because they are trimmed in place. Trimming comes first so that the
// growth is measured on what will really be stored.
void store(ConfigFile* cfg, std::string key, std::string text)
{
    ConfigFile::trim(key);
    ConfigFile::trim(text);
    // The room is had before the value is stored.
    const long long after = static_cast<long long>(cfg->contentBytes()) + cfg->storeGrowth(key, text);
    // Signed numbers, so that contents which end up smaller than the count compare properly
    // instead of wrapping to a huge size.
    const long long counted = static_cast<long long>(cfg->counted.bytes);
    // This only asks for the room; the recount after the add does the counting. With 100 bytes
    // counted and 120 afterwards, it asks for 20. A refusal returns with the config untouched.
    if (after > counted && !admitScriptMemory(std::size_t(after - counted), "a config's contents"))
        return;
    cfg->add(key, text);
    recount(cfg);
}

// The list object behind array<T> in the declarations: the native array for
// the numeric types, the script array template for bool and string.
template <typename T>
struct ListOf
{
    using Type = NativeArray<T>;
    static std::vector<T> elements(const Type& arr) { return arr.elements; }
    static void append(Type& arr, const std::vector<T>& values)
    {
        arr.elements.insert(arr.elements.end(), values.begin(), values.end());
    }
    static bool empty(const Type& arr) { return arr.elements.empty(); }
};

// Gives the script array the same three operations as the native one, so the typed methods need
// not know which kind they hold.
template <typename T>
struct ScriptListOf
{
    using Type = ScriptArray;
    static std::vector<T> elements(const Type& arr)
    {
        std::vector<T> out;
        for (unsigned i = 0; i < arr.GetSize(); i++)
            out.push_back(*static_cast<const T*>(arr.At(i)));
        return out;
    }
    static void append(Type& arr, const std::vector<T>& values)
    {
        for (const T& v : values) {
            unsigned n = arr.GetSize();
            // Grows the array by one element at its end, then fills that element. If the size did
            // not rise by one, the growth was refused and the loop stops; values appended before
            // that stay in the array.
            arr.Resize(1, n);
            if (arr.GetSize() != n + 1)
                return;
            T copy = v;
            arr.SetValue(n, &copy);
        }
    }
    static bool empty(const Type& arr) { return arr.GetSize() == 0; }
};

template <>
struct ListOf<bool> : ScriptListOf<bool>
{
};
template <>
struct ListOf<std::string> : ScriptListOf<std::string>
{
};

// The five typed methods of one element type.
template <typename T>
struct Typed
{
    using List = ListOf<T>;
    using Arr = typename List::Type;

    static void add(const std::string& key, const T& value, ConfigFile* cfg) { store(cfg, key, valueText(value)); }

    static void addArray(const std::string& key, const Arr& arr, ConfigFile* cfg)
    {
        // Each value is followed by a separator, so 1, 2, 3 become "1; 2; 3; " and the trim in
        // store leaves "1; 2; 3;". An empty array stores an empty text under the key.
        std::string text;
        for (const T& v : List::elements(arr))
            text += valueText(v) + "; ";
        store(cfg, key, text);
    }

    // A missing key prints its line and throws ConfigFile::key_not_found,
    // which the engine turns into a script exception.
    static T read(const std::string& key, ConfigFile* cfg)
    {
        T out{};
        cfg->read(out, key);
        return out;
    }

    // The default serves only a missing key. A key that is present is converted whatever its text,
    // so an odd text gives the converter's result and not the default.
    static T readOr(const std::string& key, const T& def, ConfigFile* cfg)
    {
        const std::string* text = cfg->find(key);
        return text ? convert(*text, static_cast<T*>(nullptr)) : def;
    }

    static bool readIntoArray(Arr& arr, const std::string& key, ConfigFile* cfg)
    {
        // Read into a separate vector first, so a failed read leaves the script's array as it was.
        std::vector<T> values;
        if (!readList(*cfg, values, key))
            return false;
        List::append(arr, values);
        // Values are added after those the array already had, and the result tells whether it
        // holds anything now. An array that had elements therefore gives true even when the list
        // added none.
        return !List::empty(arr);
    }
};

// This specialisation must stand before registerTyped<std::string> is instantiated below, or the
// general version would already have been chosen.
template <>
std::string Typed<std::string>::read(const std::string& key, ConfigFile* cfg)
{
    return cfg->read(key);
}

// The name must be the script's name for T: asFUNCTION drops the C++ signature, so the engine
// cannot notice a declaration that disagrees with the function.
template <typename T>
void registerTyped(asIScriptEngine* engine, const char* name)
{
    using M = Typed<T>;
    // For "u8", "void add_$T( string key, const $T &in value )" becomes "void add_u8( string key,
    // const u8 &in value )".
    auto decl = [name](const std::string& text) { return fillDeclaration(text, "$T", name); };
    // asCALL_CDECL_OBJLAST passes the object after the script's arguments, which is why the bound
    // functions take the config last.
    engine->RegisterObjectMethod("ConfigFile", decl("void add_$T( string key, const $T &in value )").c_str(), asFUNCTION(M::add), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("ConfigFile", decl("void addArray_$T( string key, const array<$T> &in arr )").c_str(), asFUNCTION(M::addArray), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("ConfigFile", decl("$T read_$T( const string &in key )").c_str(), asFUNCTION(M::read), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("ConfigFile", decl("$T read_$T( const string &in key, const $T &in value )").c_str(), asFUNCTION(M::readOr), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("ConfigFile", decl("bool readIntoArray_$T( array<$T> &inout arr, const string &in key )").c_str(), asFUNCTION(M::readIntoArray), asCALL_CDECL_OBJLAST);
}

ConfigFile* create() { return ConfigFile::Create(); }
ConfigFile* createFromFile(const std::string& name)
{
    ConfigFile* cfg = ConfigFile::CreateFromFile(name);
    // A new config held nothing before the file: a file past the budget
    // leaves it empty.
    if (cfg && !recount(cfg))
        cfg->clearContents();
    return cfg;
}
void addRef(ConfigFile* cfg) { cfg->AddRef(); }
void release(ConfigFile* cfg) { cfg->Release(); }
ConfigFile& assign(const ConfigFile& other, ConfigFile* cfg)
{
    // Assigning a config to itself changes nothing and needs no room.
    if (&other != cfg) {
        // The copy's room is had before it is made.
        const std::size_t countedBefore = cfg->counted.bytes;
        // Only the bytes beyond those already counted for the target are asked for. A refusal
        // returns the target with its old contents.
        if (other.contentBytes() > countedBefore &&
            !admitScriptMemory(other.contentBytes() - countedBefore, "a config's contents"))
            return *cfg;
        *cfg = other;
        recount(cfg);
    }
    return *cfg;
}
// "string file" is passed by value: the engine hands over its own copy.
bool loadFile(const std::string& name, ConfigFile* cfg)
{
    // A load adds to what the config holds: one past the budget leaves it
    // as it was.
    ConfigFile before;
    // A snapshot to return to, since the load's size is known only once it has been made.
    before = *cfg;
    const bool loaded = cfg->loadFile(name);
    // Recounted whether or not the load succeeded, so the count follows whatever the load left
    // behind. When refused, the count was not moved, so it fits again once the old contents are
    // swapped back, and the script gets false even for a file that was read.
    if (!recount(cfg)) {
        cfg->swapContents(before);
        return false;
    }
    return loaded;
}
bool saveFile(const std::string& name, ConfigFile* cfg) { return cfg->saveFile(name); }
void removeKey(const std::string& key, ConfigFile* cfg)
{
    cfg->remove(key);
    // The bytes of the removed entry go back to the budget here.
    recount(cfg);
}
bool exists(const std::string& key, ConfigFile* cfg) { return cfg->exists(key); }

void extract(CBitStream& stream, ConfigFile* cfg) { cfg->ExtractToBitStream(stream, nullptr); }

} // namespace

// The declarations are parsed as they are registered, so string, CBitStream and the array types
// they name must be known to the engine before this runs.
void RegisterConfigFileBindings(asIScriptEngine* engine)
{
    const char* C = "ConfigFile";
    // Handed over as a function pointer before the type is registered, so it is in place before a
    // script can create a config.
    ConfigFile::setGiveBack(giveBackScriptMemory);
    // A reference type: scripts hold it by handle, and its lifetime follows the add-reference and
    // release behaviours below. The type must be registered before its behaviours and methods.
    engine->RegisterObjectType(C, sizeof(ConfigFile), asOBJ_REF);
    engine->RegisterObjectBehaviour(C, asBEHAVE_FACTORY, "ConfigFile@ f()", asFUNCTION(create), asCALL_CDECL);
    engine->RegisterObjectBehaviour(C, asBEHAVE_FACTORY, "ConfigFile@ f( const string &in )", asFUNCTION(createFromFile), asCALL_CDECL);
    engine->RegisterObjectBehaviour(C, asBEHAVE_ADDREF, "void f()", asFUNCTION(addRef), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(C, asBEHAVE_RELEASE, "void f()", asFUNCTION(release), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(C, "ConfigFile& opAssign(const ConfigFile &in)", asFUNCTION(assign), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(C, "bool loadFile( string file )", asFUNCTION(loadFile), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(C, "bool saveFile( string file )", asFUNCTION(saveFile), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(C, "void remove( const string &in key )", asFUNCTION(removeKey), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(C, "bool exists( const string &in key )", asFUNCTION(exists), asCALL_CDECL_OBJLAST);
    registerTyped<f32>(engine, "f32");
    registerTyped<u16>(engine, "u16");
    registerTyped<s16>(engine, "s16");
    registerTyped<u32>(engine, "u32");
    registerTyped<s32>(engine, "s32");
    registerTyped<u8>(engine, "u8");
    registerTyped<s8>(engine, "s8");
    registerTyped<bool>(engine, "bool");
    registerTyped<std::string>(engine, "string");
    engine->RegisterObjectMethod(C, "void ExtractToBitStream( CBitStream &inout bt )", asFUNCTION(extract), asCALL_CDECL_OBJLAST);
}
