/*
 * Implements the script dictionary, which maps text keys to values of mixed types. Each entry
 * lives in two maps: one from the key's hash to the value, one from the key's text to that hash;
 * set, erase and deleteAll keep them in step along with the bytes charged to the script memory
 * budget. Entries own a reference or a copy of their object, let go through freeValue. Operations
 * on array entries go through arrayOf, which separates native arrays from script arrays. The free
 * functions at the end adapt the methods to the engine's calling convention.
 */
#include "script/ScriptDictionary.h"

#include <angelscript.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/Console.h"
#include "console/RateBoundedLine.h"
#include "script/NativeArrayRegistry.h"
#include "script/NumberText.h"
#include "script/ScriptArray.h"
#include "script/ScriptLibraryMemory.h"
#include "script/ScriptPrint.h"
#include "script/ScriptString.h"
#include "data/NameHash.h"
#include "script/ScriptTypesEnvironment.h"

using namespace AngelScript;

namespace {
// A handle to an object also has object bits in its id, so this is true for handles too. Code that
// treats the two differently must test isHandle first.
bool isObject(int typeId) { return (typeId & asTYPEID_MASK_OBJECT) != 0; }
bool isHandle(int typeId) { return (typeId & asTYPEID_OBJHANDLE) != 0; }

// What an entry holds in the two maps (their buckets at half load) and its
// key's text beyond the string's own room: counted against the script memory
// budget while the entry lives.
std::size_t dictionaryEntryBytes(const std::string& key)
{
    // With a 32-byte std::string this is 160 bytes an entry. A 20-character key adds 21, and one
    // of 15 characters or fewer adds nothing.
    constexpr std::size_t kBuckets = 2 * (32 + sizeof(std::string) + 16);
    return kBuckets + (key.size() > 15 ? key.size() + 1 : 0);
}
} // namespace

CScriptDictionary::CScriptDictionary(asIScriptEngine* engine) : engine(engine) {}

// Releases the held objects and returns the charged bytes to the budget.
CScriptDictionary::~CScriptDictionary() { deleteAll(); }

CScriptDictionary* CScriptDictionary::Create(asIScriptEngine* engine)
{
    auto* d = new CScriptDictionary(engine);
    // Tells the collector of the object so that cycles, such as a dictionary holding a handle to
    // itself, can be found. The "dictionary" type must be registered before this lookup.
    engine->NotifyGarbageCollectorOfNewObject(d, engine->GetTypeInfoByName("dictionary"));
    return d;
}

void CScriptDictionary::AddRef() const
{
    // The collector sets the flag and looks at it again later; a cleared flag tells it that the
    // object was used in between. Release clears it for the same reason.
    gcFlag = false;
    ++refCount;
}

void CScriptDictionary::Release() const
{
    gcFlag = false;
    if (--refCount == 0)
        delete this;
}

// True means the caller must give up. The warning names the running script's file, and the line
// too when a call is in progress.
bool CScriptDictionary::refuseEmptyKey(const std::string& key) const
{
    if (!key.empty())
        return false;
    std::string text = "Script: Provided key is null in file " + callInProgressFile();
    if (asIScriptContext* context = callInProgressContext())
        text += "; Line " + std::to_string(context->GetLineNumber());
    scriptWarn(text);
    return true;
}

const CScriptDictionary::Value* CScriptDictionary::find(const std::string& key) const
{
    // The hash is an entry's identity: two keys with one hash reach the same value. The pointer
    // returned leads into the map, so it must not be kept across a set or erase.
    auto it = values.find(NameHash(key));
    return it == values.end() ? nullptr : &it->second;
}

void CScriptDictionary::freeValue(Value& value)
{
    // Covers object copies and handles alike, as both own one reference. Primitives and null
    // handles have nothing to release.
    if (isObject(value.typeId) && value.valueObj)
        engine->ReleaseScriptObject(value.valueObj, engine->GetTypeInfoById(value.typeId));
    value.valueObj = nullptr;
}

void CScriptDictionary::set(const std::string& key, void* ref, int typeId)
{
    if (refuseEmptyKey(key))
        return;
    const std::uint32_t h = NameHash(key);
    // A new entry's room is had before its value is made.
    if (values.find(h) == values.end() && !admitScriptMemory(dictionaryEntryBytes(key), "a dictionary entry"))
        return;
    Value v;
    // Clears the storage first, since a smaller primitive fills only part of it: an int32 writes 4
    // of the 8 bytes.
    v.valueInt = 0;
    v.typeId = typeId;
    if (isHandle(typeId)) {
        // For a handle, ref is the address of the handle variable. The entry takes its own
        // reference, and a null handle is stored as an entry that exists but holds nothing.
        v.valueObj = ref ? *static_cast<void**>(ref) : nullptr;
        if (v.valueObj)
            engine->AddRefScriptObject(v.valueObj, engine->GetTypeInfoById(typeId));
    } else if (isObject(typeId)) {
        // An object given by value is copied, so later changes to the script's own object do not
        // show in the entry.
        v.valueObj = engine->CreateScriptObjectCopy(ref, engine->GetTypeInfoById(typeId));
    } else {
        int size = engine->GetSizeOfPrimitiveType(typeId);
        if (size > 0 && size <= 8)
            std::memcpy(&v.valueInt, ref, static_cast<std::size_t>(size));
    }

    auto it = values.find(h);
    if (it == values.end()) {
        // heldBytes goes up by exactly what is charged, so that erase and deleteAll can give the
        // same amount back.
        adjustScriptMemory(static_cast<long long>(dictionaryEntryBytes(key)));
        heldBytes += dictionaryEntryBytes(key);
        values.emplace(h, v);
        keyNames.emplace(key, h);
    } else {
        // The new reference was taken above before the old one is dropped here. In the other
        // order, setting a key to the handle it already holds could destroy the object. The key's
        // first spelling stays in keyNames.
        freeValue(it.value());
        it.value() = v;
    }
}

bool CScriptDictionary::get(const std::string& key, void* target, int typeId) const
{
    // Warns about an empty key and rules out a missing one, so the dereference below has an entry
    // to point at.
    if (!exists(key))
        return false;
    const Value& v = *find(key);
    if (isHandle(typeId)) {
        if (!isObject(v.typeId))
            return false;
        void* cast = nullptr;
        // The cast adds a reference for the script's handle. When the types do not fit, or the
        // entry holds null, the target becomes null and the call still returns true.
        if (v.valueObj)
            engine->RefCastObject(v.valueObj, engine->GetTypeInfoById(v.typeId), engine->GetTypeInfoById(typeId), &cast);
        *static_cast<void**>(target) = cast;
        return true;
    }
    if (isObject(typeId)) {
        // The type ids must be equal, so an object stored through a handle is not copied out here;
        // it has to be asked for as a handle.
        if (v.typeId != typeId || !v.valueObj)
            return false;
        engine->AssignScriptObject(target, v.valueObj, engine->GetTypeInfoById(typeId));
        return true;
    }
    if (v.typeId == typeId) {
        int size = engine->GetSizeOfPrimitiveType(typeId);
        std::memcpy(target, &v.valueInt, static_cast<std::size_t>(size));
        return true;
    }
    // Numbers convert only between int64 and double, the types of the two numeric overloads: a
    // stored 3 reads as 3.0. Other mixed pairs, such as int32 and int64, return false.
    if (typeId == asTYPEID_DOUBLE && v.typeId == asTYPEID_INT64) {
        *static_cast<double*>(target) = static_cast<double>(v.valueInt);
        return true;
    }
    if (typeId == asTYPEID_INT64 && v.typeId == asTYPEID_DOUBLE) {
        // NaN, infinities and huge values saturate.
        *static_cast<std::int64_t*>(target) = saturatingToInt64(v.valueFlt);
        return true;
    }
    return false;
}

bool CScriptDictionary::exists(const std::string& key) const
{
    if (refuseEmptyKey(key))
        return false;
    return find(key) != nullptr;
}

void CScriptDictionary::erase(const std::string& key)
{
    if (refuseEmptyKey(key))
        return;
    std::uint32_t h = NameHash(key);
    auto it = values.find(h);
    if (it == values.end())
        return;
    freeValue(it.value());
    values.erase(it);
    // keyNames is ordered by text, not hash, so the entry is searched for. The size is taken from
    // the stored spelling, the one that was charged, which may differ from the key passed in.
    for (auto k = keyNames.begin(); k != keyNames.end(); ++k)
        if (k->second == h) {
            // The minimum keeps the unsigned total from wrapping below zero.
            const std::size_t bytes = std::min(dictionaryEntryBytes(k->first), heldBytes);
            giveBackScriptMemory(bytes);
            heldBytes -= bytes;
            keyNames.erase(k);
            break;
        }
}

// Returns the whole charge in one sum. The destructor, assignment and the collector all come
// through here; a second call finds empty maps and gives back 0.
void CScriptDictionary::deleteAll()
{
    for (auto it = values.begin(); it != values.end(); ++it)
        freeValue(it.value());
    values.clear();
    keyNames.clear();
    giveBackScriptMemory(heldBytes);
    heldBytes = 0;
}

ScriptArray* CScriptDictionary::getKeys() const
{
    asITypeInfo* type = engine->GetTypeInfoById(engine->GetTypeIdByDecl("array<string>"));
    ScriptArray* arr = type ? ScriptArray::Make(type, static_cast<unsigned>(keyNames.size())) : nullptr;
    if (!arr)
        return nullptr;
    unsigned i = 0;
    // The keys come in the order in which keyNames is walked, which need not be the order in which
    // they were set.
    for (const auto& k : keyNames) {
        auto* text = static_cast<std::string*>(arr->At(i++));
        *text = k.first;
        noteScriptText(*text);
    }
    return arr;
}

CScriptDictionary& CScriptDictionary::operator=(const CScriptDictionary& other)
{
    // Without this test, deleteAll would empty the source before it was copied.
    if (&other == this)
        return *this;
    deleteAll();
    // Goes through set, so each entry is charged to the budget again, and one that is refused is
    // missing from the copy.
    for (const auto& k : other.keyNames) {
        const Value& v = other.values.find(k.second)->second;
        if (isHandle(v.typeId)) {
            // set expects the address of a handle but the object itself for a value, hence the
            // local variable here and the bare pointer in the next branch. Objects are copied,
            // while handles go on sharing their object.
            void* handle = v.valueObj;
            set(k.first, &handle, v.typeId);
        } else if (isObject(v.typeId)) {
            set(k.first, v.valueObj, v.typeId);
        } else {
            set(k.first, const_cast<std::int64_t*>(&v.valueInt), v.typeId);
        }
    }
    return *this;
}

void CScriptDictionary::saveFile(const std::string& name) const
{
    // Nothing is written; only names that leave Cache/ are reported.
    if (name.find('/') == std::string::npos && name.find("..") == std::string::npos)
        return;
    // A script may try every tick: a few lines a second.
    static LinesASecond stdoutLines;
    // The console line and the plain output line are each held to a rate of their own.
    if (getConsole())
        printLineASecond("dictionary saved outside the cache", ConsoleColour::WARNING,
                         "Cannot save files in a different directory than Cache/");
    else if (stdoutLines.allow())
        std::printf("Cannot save files in a different directory than Cache/\n");
}

// ---- Array entries ----------------------------------------------------------

bool CScriptDictionary::arrayOf(const std::string& key, ArrayEntry& entry) const
{
    // Sorts an entry into one of two kinds and fills in the matching side of ArrayEntry; callers
    // test native first. A missing key, a value that is not an array and a null handle all give
    // false.
    if (refuseEmptyKey(key))
        return false;
    const Value* v = find(key);
    if (!v || !isObject(v->typeId) || !v->valueObj)
        return false;
    if (CNativeArrayRegistry::isNativeArray(v->typeId)) {
        entry.nativeTypeId = v->typeId;
        entry.native = v->valueObj;
        return true;
    }
    asITypeInfo* type = engine->GetTypeInfoById(v->typeId);
    // The cast below needs a real ScriptArray, so the type must be a template instance named
    // "array".
    if (!type || !(type->GetFlags() & asOBJ_TEMPLATE) || std::strcmp(type->GetName(), "array") != 0)
        return false;
    // A handle to a native array carries the handle bit; with the bit removed it is recognised and
    // refused, as its object is not a ScriptArray.
    if (CNativeArrayRegistry::isNativeArray(v->typeId & ~asTYPEID_OBJHANDLE))
        return false;
    entry.script = static_cast<ScriptArray*>(v->valueObj);
    return true;
}

bool CScriptDictionary::scriptArrayAccepts(const ScriptArray* arr, int typeId) const
{
    // A handle is let through for object elements of whatever type, leaving the real check to the
    // cast or the search that follows. Other values must match the element type exactly.
    if (isHandle(typeId))
        return isObject(arr->GetElementTypeId());
    return typeId == arr->GetElementTypeId();
}

// The value as SetValue and FindValue take it: a handle given for object
// elements stands for the object it refers to.
void* CScriptDictionary::scriptArrayValue(const ScriptArray* arr, void* value, int typeId) const
{
    int elementTypeId = arr->GetElementTypeId();
    if (isHandle(typeId) && !isHandle(elementTypeId))
        return value ? *static_cast<void**>(value) : nullptr;
    return value;
}

bool CScriptDictionary::scriptArrayGet(const std::string& key, ScriptArray* arr, void* target, int typeId, int index) const
{
    // The negative test comes before the cast to unsigned, where -1 would turn into 4294967295.
    if (!scriptArrayAccepts(arr, typeId) || index < 0 || static_cast<unsigned>(index) >= arr->GetSize())
        return false;
    int elementTypeId = arr->GetElementTypeId();
    void* element = arr->At(static_cast<unsigned>(index));
    if (isHandle(typeId)) {
        // In an array of handles the slot holds a pointer to the object; in an array of objects At
        // gives the object itself.
        void* obj = isHandle(elementTypeId) ? *static_cast<void**>(element) : element;
        if (!obj) {
            *static_cast<void**>(target) = nullptr;
            return true;
        }
        void* cast = nullptr;
        engine->RefCastObject(obj, engine->GetTypeInfoById(elementTypeId), engine->GetTypeInfoById(typeId), &cast);
        // Unlike get, a failed cast leaves the target as it was and warns, though the call still
        // returns true.
        if (cast)
            *static_cast<void**>(target) = cast;
        else
            scriptWarn("Script: Object incompatible with handle: " + key);
        return true;
    }
    if (isObject(typeId))
        engine->AssignScriptObject(target, element, engine->GetTypeInfoById(typeId));
    else
        std::memcpy(target, element, static_cast<std::size_t>(engine->GetSizeOfPrimitiveType(typeId)));
    return true;
}

bool CScriptDictionary::getAt(const std::string& key, void* target, int typeId, int index) const
{
    ArrayEntry a;
    if (!arrayOf(key, a))
        return false;
    if (a.native)
        return CNativeArrayRegistry::getAt(a.nativeTypeId, a.native, typeId, target, index);
    return scriptArrayGet(key, a.script, target, typeId, index);
}

bool CScriptDictionary::setAt(const std::string& key, void* value, int typeId, int index)
{
    ArrayEntry a;
    if (!arrayOf(key, a))
        return false;
    if (a.native)
        return CNativeArrayRegistry::setAt(a.nativeTypeId, a.native, typeId, value, index);
    ScriptArray* arr = a.script;
    if (!scriptArrayAccepts(arr, typeId) || index < 0 || static_cast<unsigned>(index) >= arr->GetSize())
        return false;
    // The size and type were checked above, so the write replaces an existing element and does not
    // grow the array.
    arr->SetValue(static_cast<unsigned>(index), scriptArrayValue(arr, value, typeId));
    return true;
}

bool CScriptDictionary::getLast(const std::string& key, void* target, int typeId) const
{
    ArrayEntry a;
    if (!arrayOf(key, a))
        return false;
    if (a.native) {
        unsigned n = CNativeArrayRegistry::getSize(a.nativeTypeId, a.native);
        // With 3 elements this reads index 2. The count is unsigned, so an empty array must be
        // turned away before 1 is subtracted.
        return n > 0 && CNativeArrayRegistry::getAt(a.nativeTypeId, a.native, typeId, target, static_cast<int>(n - 1));
    }
    unsigned n = a.script->GetSize();
    return n > 0 && scriptArrayGet(key, a.script, target, typeId, static_cast<int>(n - 1));
}

bool CScriptDictionary::push(const std::string& key, void* value, int typeId)
{
    if (refuseEmptyKey(key))
        return false;
    // A missing key gets a message of its own, as push does not create the array; an entry of
    // another kind just returns false.
    if (!find(key)) {
        std::printf("Script: push(): create the array first");
        return false;
    }
    ArrayEntry a;
    if (!arrayOf(key, a))
        return false;
    if (a.native) {
        unsigned n = CNativeArrayRegistry::getSize(a.nativeTypeId, a.native);
        return CNativeArrayRegistry::InsertAt(a.nativeTypeId, a.native, typeId, value, static_cast<int>(n));
    }
    ScriptArray* arr = a.script;
    if (!scriptArrayAccepts(arr, typeId))
        return false;
    unsigned n = arr->GetSize();
    // Grows by one at the largest position, which stands for the end. The size is compared
    // afterwards because the array may not have grown; if so, slot n does not exist and must not
    // be written.
    arr->Resize(1, 0xFFFFFFFFu);
    if (arr->GetSize() != n + 1)
        return false;
    arr->SetValue(n, scriptArrayValue(arr, value, typeId));
    return true;
}

bool CScriptDictionary::removeAt(const std::string& key, int index)
{
    ArrayEntry a;
    if (!arrayOf(key, a))
        return false;
    if (a.native)
        return CNativeArrayRegistry::RemoveAt(a.nativeTypeId, a.native, index);
    if (index < 0 || static_cast<unsigned>(index) >= a.script->GetSize())
        return false;
    // A negative change takes elements out at the given index, here one.
    a.script->Resize(-1, static_cast<unsigned>(index));
    return true;
}

bool CScriptDictionary::removeElement(const std::string& key, void* value, int typeId)
{
    ArrayEntry a;
    if (!arrayOf(key, a))
        return false;
    // RemoveElement receives a bare pointer without a type, so the type has to be checked first.
    if (a.native)
        return CNativeArrayRegistry::isArrayOf(a.nativeTypeId, typeId) &&
               CNativeArrayRegistry::RemoveElement(a.nativeTypeId, a.native, value);
    ScriptArray* arr = a.script;
    if (!value || !scriptArrayAccepts(arr, typeId))
        return false;
    int elementTypeId = arr->GetElementTypeId();
    // Handles and primitives can be searched for. An object passed by value is a different object
    // from the one in the array, so it ends in the warning below.
    if (isHandle(typeId) || !isObject(elementTypeId)) {
        void* probe = scriptArrayValue(arr, value, typeId);
        if (!probe)
            return false;
        // The search starts at 0 and stops at the first match, so of two equal elements the second
        // stays.
        int i = arr->FindValue(0, probe);
        if (i < 0)
            return false;
        arr->Resize(-1, static_cast<unsigned>(i));
        return true;
    }
    scriptWarn("Use @ when removing object on removeElement(" + key + ")");
    return false;
}

bool CScriptDictionary::clear(const std::string& key)
{
    ArrayEntry a;
    if (!arrayOf(key, a))
        return false;
    if (a.native)
        return CNativeArrayRegistry::Clear(a.nativeTypeId, a.native);
    // The size is widened before it is negated: 3 becomes -3, where negating the unsigned value
    // would wrap.
    a.script->Resize(-static_cast<long long>(a.script->GetSize()), 0xFFFFFFFFu);
    return true;
}

// ---- Garbage collection -----------------------------------------------------------

int CScriptDictionary::GetRefCount() { return refCount; }
void CScriptDictionary::SetGCFlag() { gcFlag = true; }
bool CScriptDictionary::GetGCFlag() { return gcFlag; }

void CScriptDictionary::EnumReferences(asIScriptEngine* e)
{
    // Reports the references that entries own, handles and copies alike. The collector compares
    // them with reference counts, so one left out would make an object look held from outside.
    for (const auto& kv : values)
        if (isObject(kv.second.typeId) && kv.second.valueObj)
            e->GCEnumCallback(kv.second.valueObj);
}

// Called to break a cycle: the dictionary is emptied but lives on until its own count reaches
// zero.
void CScriptDictionary::ReleaseAllReferences(asIScriptEngine*) { deleteAll(); }

// ---- Registration -----------------------------------------------------------------

namespace {

// Uses the generic convention because Create needs the engine, which gen supplies; the new pointer
// is written straight into the return slot.
void factory(asIScriptGeneric* gen)
{
    *static_cast<CScriptDictionary**>(gen->GetAddressOfReturnLocation()) = CScriptDictionary::Create(gen->GetEngine());
}

// From here on the object is the last parameter, as asCALL_CDECL_OBJLAST passes it. That order
// must hold for each wrapper registered this way.
void addRef(CScriptDictionary* d) { d->AddRef(); }
void release(CScriptDictionary* d) { d->Release(); }
CScriptDictionary& assign(const CScriptDictionary& o, CScriptDictionary* d) { return *d = o; }
void set(const std::string& key, void* ref, int typeId, CScriptDictionary* d) { d->set(key, ref, typeId); }
bool get(const std::string& key, void* ref, int typeId, const CScriptDictionary* d) { return d->get(key, ref, typeId); }
// The numeric overloads fix the type id, so the entry is stored as int64 or double whatever
// numeric type the script started from.
void setInt(const std::string& key, asINT64& v, CScriptDictionary* d) { d->set(key, &v, asTYPEID_INT64); }
bool getInt(const std::string& key, asINT64& v, const CScriptDictionary* d) { return d->get(key, &v, asTYPEID_INT64); }
void setFlt(const std::string& key, double& v, CScriptDictionary* d) { d->set(key, &v, asTYPEID_DOUBLE); }
bool getFlt(const std::string& key, double& v, const CScriptDictionary* d) { return d->get(key, &v, asTYPEID_DOUBLE); }
bool exists(const std::string& key, const CScriptDictionary* d) { return d->exists(key); }
bool isEmpty(const CScriptDictionary* d) { return d->isEmpty(); }
asUINT getSize(const CScriptDictionary* d) { return d->getSize(); }
void erase(const std::string& key, CScriptDictionary* d) { d->erase(key); }
void deleteAll(CScriptDictionary* d) { d->deleteAll(); }
ScriptArray* getKeys(const CScriptDictionary* d) { return d->getKeys(); }
void saveFile(const std::string& name, const CScriptDictionary* d) { d->saveFile(name); }
int gcRefCount(CScriptDictionary* d) { return d->GetRefCount(); }
void gcSetFlag(CScriptDictionary* d) { d->SetGCFlag(); }
bool gcGetFlag(CScriptDictionary* d) { return d->GetGCFlag(); }
void gcEnum(asIScriptEngine* e, CScriptDictionary* d) { d->EnumReferences(e); }
void gcRelease(asIScriptEngine* e, CScriptDictionary* d) { d->ReleaseAllReferences(e); }

} // namespace

void RegisterDictionaryBindings(asIScriptEngine* engine)
{
    const char* D = "dictionary";
    // The type has to exist before its behaviours and methods are added, and string and
    // array<string> before the declarations that name them.
    engine->RegisterObjectType(D, sizeof(CScriptDictionary), asOBJ_REF | asOBJ_GC);
    engine->RegisterObjectBehaviour(D, asBEHAVE_FACTORY, "dictionary@ f()", asFUNCTION(factory), asCALL_GENERIC);
    engine->RegisterObjectBehaviour(D, asBEHAVE_ADDREF, "void f()", asFUNCTION(addRef), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(D, asBEHAVE_RELEASE, "void f()", asFUNCTION(release), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(D, "dictionary &opAssign(const dictionary &in)", asFUNCTION(assign), asCALL_CDECL_OBJLAST);
    // A ?&in or ?&out parameter arrives as two arguments, an address and a type id, matching the
    // ref and typeId of the wrappers.
    engine->RegisterObjectMethod(D, "void set(const string &in, ?&in)", asFUNCTION(set), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(D, "bool get(const string &in, ?&out) const", asFUNCTION(get), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(D, "void set(const string &in, int64&in)", asFUNCTION(setInt), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(D, "bool get(const string &in, int64&out) const", asFUNCTION(getInt), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(D, "void set(const string &in, double&in)", asFUNCTION(setFlt), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(D, "bool get(const string &in, double&out) const", asFUNCTION(getFlt), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(D, "bool exists(const string &in) const", asFUNCTION(exists), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(D, "bool isEmpty() const", asFUNCTION(isEmpty), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(D, "uint getSize() const", asFUNCTION(getSize), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(D, "void delete(const string &in)", asFUNCTION(erase), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(D, "void deleteAll()", asFUNCTION(deleteAll), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(D, "array<string> @getKeys() const", asFUNCTION(getKeys), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(D, "void saveFile( const string &in )", asFUNCTION(saveFile), asCALL_CDECL_OBJLAST);
    // These five behaviours are required by asOBJ_GC; without them the engine reports the type as
    // incomplete.
    engine->RegisterObjectBehaviour(D, asBEHAVE_GETREFCOUNT, "int f()", asFUNCTION(gcRefCount), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(D, asBEHAVE_SETGCFLAG, "void f()", asFUNCTION(gcSetFlag), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(D, asBEHAVE_GETGCFLAG, "bool f()", asFUNCTION(gcGetFlag), asCALL_CDECL_OBJLAST);
    // The int&in in this declaration and the next is how the engine pointer is passed to the two
    // collector callbacks.
    engine->RegisterObjectBehaviour(D, asBEHAVE_ENUMREFS, "void f(int&in)", asFUNCTION(gcEnum), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(D, asBEHAVE_RELEASEREFS, "void f(int&in)", asFUNCTION(gcRelease), asCALL_CDECL_OBJLAST);
}
