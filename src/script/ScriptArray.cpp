/*
 * Implements the script type array<T> over one block of memory: a small header followed by equally
 * wide slots, which hold primitives and handles directly and other objects by pointer. The
 * factories build an array through Construct, and later changes of length go through Resize(delta,
 * position), which opens or closes a gap; callers that insert then check the size to learn whether
 * it worked. Searching and sorting run the element type's opEquals or opCmp, found once per array
 * type by Precache and shared as user data on that type. RegisterArrayBindings exposes all this,
 * including the hooks the engine's cycle collector needs.
 */
#include "script/ScriptArray.h"

#include <angelscript.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "script/ScriptExceptions.h"
#include "script/ScriptLibraryMemory.h"

using namespace AngelScript;

namespace {
// Lookup, storing and the cleanup callback must use the same key; otherwise the caches would not
// be found again or not be freed.
constexpr asPWORD kCompareCacheKey = 1000;
constexpr unsigned long long kSizeLimitBytes = 4294967284ull; // 2^32 - 12
} // namespace

// The comparison methods of an element type, looked up once per instance.
struct ArrayCompareCache
{
    asIScriptFunction* cmpFunc = nullptr;
    asIScriptFunction* eqFunc = nullptr;
    // Three states: asNO_FUNCTION when nothing fits, 0 when exactly one method fits,
    // asMULTIPLE_FUNCTIONS when several do. The pointer is null in the first and the last, and the
    // code lets the error texts tell them apart.
    int cmpReturnCode = asNO_FUNCTION;
    int eqReturnCode = asNO_FUNCTION;
};

// The elements follow the header in the same allocation, 8-aligned. They are
// reached through data(), not through an array member of fixed length: indexing
// such a member past its declared length is undefined.
struct alignas(8) ScriptArray::Storage
{
    // Capacity counts the slots allocated, count those in use; count stays at or below capacity.
    // Slots past count hold nothing that needs releasing.
    asUINT capacity;
    asUINT count;
    asBYTE* data() { return reinterpret_cast<asBYTE*>(this + 1); }
};

namespace {

// Called by the engine when an array type goes away, not when a single array does: all arrays of
// that type share the cache.
void cleanupCompareCache(asITypeInfo* type)
{
    delete static_cast<ArrayCompareCache*>(type->GetUserData(kCompareCacheKey));
}

// The engine asks this for each new T. Returning false rejects the type; setting
// dontGarbageCollect spares its arrays the collector where T cannot lead back to the array.
bool arrayTemplateCheck(asITypeInfo* ti, bool& dontGarbageCollect)
{
    int typeId = ti->GetSubTypeId();
    if (typeId == asTYPEID_VOID)
        return false;
    asIScriptEngine* engine = ti->GetEngine();
    // T held as an object and not as a handle: the array has to create its elements itself, so a
    // way to make one without arguments is required.
    if ((typeId & asTYPEID_MASK_OBJECT) && !(typeId & asTYPEID_OBJHANDLE)) {
        asITypeInfo* subtype = engine->GetTypeInfoById(typeId);
        asDWORD flags = subtype->GetFlags();
        if ((flags & asOBJ_VALUE) && !(flags & asOBJ_POD)) {
            bool found = false;
            for (asUINT n = 0; n < subtype->GetBehaviourCount(); n++) {
                asEBehaviours beh;
                asIScriptFunction* func = subtype->GetBehaviourByIndex(n, &beh);
                if (beh == asBEHAVE_CONSTRUCT && func->GetParamCount() == 0) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                engine->WriteMessage("array", 0, 0, asMSGTYPE_ERROR, "The subtype has no default constructor");
                return false;
            }
        } else if (flags & asOBJ_REF) {
            bool found = false;
            // Where the engine disallows value assignment for reference types, elements could not
            // be assigned, so `found` stays false and such a T is refused.
            if (!engine->GetEngineProperty(asEP_DISALLOW_VALUE_ASSIGN_FOR_REF_TYPE)) {
                for (asUINT n = 0; n < subtype->GetFactoryCount(); n++) {
                    if (subtype->GetFactoryByIndex(n)->GetParamCount() == 0) {
                        found = true;
                        break;
                    }
                }
            }
            if (!found) {
                engine->WriteMessage("array", 0, 0, asMSGTYPE_ERROR, "The subtype has no default factory");
                return false;
            }
        }
        // An element type outside the collector cannot be part of a reference cycle, so neither
        // can an array of it.
        if (!(flags & asOBJ_GC))
            dontGarbageCollect = true;
    } else if (!(typeId & asTYPEID_OBJHANDLE)) {
        // Primitives hold no references at all.
        dontGarbageCollect = true;
    } else {
        asITypeInfo* subtype = engine->GetTypeInfoById(typeId);
        asDWORD flags = subtype->GetFlags();
        if (!(flags & asOBJ_GC)) {
            // A script class that is not collected itself may have a derived class that is, and a
            // handle to the base can refer to it. Only a class closed to inheritance rules that
            // out.
            if (flags & asOBJ_SCRIPT_OBJECT) {
                if (flags & asOBJ_NOINHERIT)
                    dontGarbageCollect = true;
            } else {
                dontGarbageCollect = true;
            }
        }
    }
    return true;
}

// A script context for calls of comparison methods: the running one through a
// nested call when possible, else a new or pooled one.
class ComparisonContext
{
public:
    // Nesting in the running context needs the same engine and a successful PushState; if either
    // fails, a separate context is taken. get() may still be null if none could be had, which the
    // users check.
    ComparisonContext(asIScriptEngine* engine, bool pooled) : engine(engine), pooled(pooled)
    {
        ctx = asGetActiveContext();
        if (ctx) {
            if (ctx->GetEngine() == engine && ctx->PushState() >= 0)
                nested = true;
            else
                ctx = nullptr;
        }
        if (!ctx)
            ctx = pooled ? engine->RequestContext() : engine->CreateContext();
    }
    ~ComparisonContext()
    {
        if (!ctx)
            return;
        if (nested) {
            // The state must be read before PopState, which brings back the outer call's state. An
            // abort during a comparison is passed on, so that the outer script stops as well.
            asEContextState state = ctx->GetState();
            ctx->PopState();
            if (state == asEXECUTION_ABORTED)
                ctx->Abort();
        } else if (pooled) {
            // Contexts must go back the way they came: requested ones to the pool, created ones by
            // Release.
            engine->ReturnContext(ctx);
        } else {
            ctx->Release();
        }
    }
    asIScriptContext* get() const { return ctx; }

private:
    asIScriptEngine* engine;
    asIScriptContext* ctx = nullptr;
    bool pooled;
    bool nested = false;
};

template <typename T>
bool lessAs(const void* a, const void* b)
{
    return *static_cast<const T*>(a) < *static_cast<const T*>(b);
}
template <typename T>
bool equalAs(const void* a, const void* b)
{
    return *static_cast<const T*>(a) == *static_cast<const T*>(b);
}

// The format must contain "%s", since replace throws on a position that was not found. A null type
// gives an empty name.
std::string typeMessage(const char* format, asITypeInfo* type)
{
    std::string text = format;
    std::size_t p = text.find("%s");
    text.replace(p, 2, type ? type->GetName() : "");
    return text;
}

} // namespace

// ---- Construction ----------------------------------------------------------

ScriptArray::ScriptArray(asITypeInfo* type, unsigned length) : objType(type)
{
    objType->AddRef();
    // Must run before the size check and the allocation, as both depend on elementSize.
    Precache();
    // An oversized length sets the exception but still leaves a valid, empty array.
    if (!CheckMaxSize(length))
        length = 0;
    storage = AllocStorage(length);
    // The null storage is what tells the static Construct to throw this object away; the
    // destructor copes with it.
    if (!storage) {
        raiseScriptException("Out of memory");
        return;
    }
    storage->count = length;
    Construct(storage, 0, length);
}

ScriptArray::ScriptArray(asITypeInfo* type, void* listBuffer) : objType(type)
{
    objType->AddRef();
    Precache();
    // The list buffer starts with a 32-bit element count and the elements follow at byte 4: for
    // {1, 2, 3} of int it is the count 3 and then 12 bytes.
    asUINT length = *static_cast<asUINT*>(listBuffer);
    asBYTE* src = static_cast<asBYTE*>(listBuffer) + 4;
    if (!CheckMaxSize(length))
        length = 0;
    storage = AllocStorage(length);
    if (!storage) {
        raiseScriptException("Out of memory");
        return;
    }
    storage->count = length;
    if (length == 0)
        return;
    asITypeInfo* subType = objType->GetSubType();
    if (!(subTypeId & asTYPEID_MASK_OBJECT)) {
        std::memcpy(storage->data(), src, std::size_t(length) * elementSize);
    } else if ((subTypeId & asTYPEID_OBJHANDLE) || (subType->GetFlags() & asOBJ_REF)) {
        // The list's handles and objects are taken over as they are.
        std::memcpy(storage->data(), src, std::size_t(length) * elementSize);
        // Zeroed so that the engine, when it cleans up the list buffer, finds no references to
        // release; without this the elements would be released twice.
        std::memset(src, 0, std::size_t(length) * elementSize);
    } else {
        // Value objects lie inline in the buffer, GetSize() bytes apart, while the slots hold
        // pointers. Default objects are therefore created first and then assigned; with 8-byte
        // objects, element 2 is read from src + 16.
        Construct(storage, 0, length);
        int size = subType->GetSize();
        for (asUINT n = 0; n < length; n++) {
            void* obj = *reinterpret_cast<void**>(Slot(n));
            if (obj)
                objType->GetEngine()->AssignScriptObject(obj, src + std::size_t(n) * size, subType);
        }
    }
}

// The elements go before their block, and the type reference last, because Destruct still reads
// the engine and element type from objType.
ScriptArray::~ScriptArray()
{
    if (storage) {
        Destruct(storage, 0, storage->count);
        asFreeMem(storage);
    }
    objType->Release();
}

void ScriptArray::NotifyCollector()
{
    // Carries out the decision of arrayTemplateCheck: array types that cannot form cycles lack the
    // flag, and their arrays are not reported.
    if (objType->GetFlags() & asOBJ_GC)
        objType->GetEngine()->NotifyGarbageCollectorOfNewObject(this, objType);
}

template <typename Arg>
ScriptArray* ScriptArray::Construct(asITypeInfo* type, Arg arg)
{
    // The memory comes from asAllocMem, so the object must not be deleted; Release runs the
    // destructor by hand and calls asFreeMem.
    void* mem = asAllocMem(sizeof(ScriptArray));
    if (!mem) {
        raiseScriptException("Out of memory");
        return nullptr;
    }
    ScriptArray* a = new (mem) ScriptArray(type, arg);
    // Checked before the collector is told, so that it does not learn of an array that is being
    // dropped.
    if (!a->storage) {
        a->Release();
        return nullptr;
    }
    a->NotifyCollector();
    return a;
}

ScriptArray* ScriptArray::Make(asITypeInfo* type, unsigned length) { return Construct(type, length); }

ScriptArray* ScriptArray::Create(asITypeInfo* type) { return Make(type, 0); }
ScriptArray* ScriptArray::Create(asITypeInfo* type, unsigned length) { return Make(type, length); }

ScriptArray* ScriptArray::Create(asITypeInfo* type, unsigned length, void* value)
{
    ScriptArray* a = Make(type, length);
    // A length refused as too large leaves size 0, and the loop then does nothing. Each element
    // gets its own copy or reference through SetValue.
    if (a)
        for (asUINT n = 0; n < a->GetSize(); n++)
            a->SetValue(n, value);
    return a;
}

ScriptArray* ScriptArray::CreateFromList(asITypeInfo* type, void* listBuffer) { return Construct(type, listBuffer); }

void ScriptArray::AddRef() const
{
    // The collector sets this flag and later looks whether it is still set; clearing it on any
    // reference change shows that the array was in use meanwhile.
    gcFlag = false;
    ++refCount;
}

void ScriptArray::Release() const
{
    gcFlag = false;
    if (--refCount == 0) {
        // Counting works on const arrays too, hence the cast. Nothing may touch the object after
        // this block.
        ScriptArray* self = const_cast<ScriptArray*>(this);
        self->~ScriptArray();
        asFreeMem(self);
    }
}

int ScriptArray::GetArrayTypeId() const { return objType->GetTypeId(); }
unsigned ScriptArray::GetSize() const { return storage ? storage->count : 0; }

// True when no bit outside the sequence number is set, that is, no object or handle bits.
// Enumerations count as primitives here.
bool ScriptArray::IsPrimitive() const { return !(subTypeId & ~asTYPEID_MASK_SEQNBR); }

void ScriptArray::Precache()
{
    subTypeId = objType->GetSubTypeId();
    // Objects and handles take one pointer per slot whatever their size, so moving elements means
    // moving pointers and needs no reference counting.
    if (subTypeId & ~asTYPEID_MASK_SEQNBR)
        elementSize = sizeof(void*);
    else
        elementSize = static_cast<unsigned>(objType->GetEngine()->GetSizeOfPrimitiveType(subTypeId));

    if (IsPrimitive())
        return;
    // A cache left by an earlier array of this type is reused, so the method scan below happens
    // once per type.
    cache = static_cast<ArrayCompareCache*>(objType->GetUserData(kCompareCacheKey));
    if (cache)
        return;

    cache = new ArrayCompareCache();
    // With handles to const objects only const methods may be called, and their parameter must
    // accept a const object as well.
    bool mustBeConst = (subTypeId & asTYPEID_HANDLETOCONST) != 0;
    asITypeInfo* subType = objType->GetEngine()->GetTypeInfoById(subTypeId);
    const int ignoreBits = asTYPEID_OBJHANDLE | asTYPEID_HANDLETOCONST;
    if (subType) {
        for (asUINT i = 0; i < subType->GetMethodCount(); i++) {
            asIScriptFunction* func = subType->GetMethodByIndex(i);
            if (func->GetParamCount() != 1 || (mustBeConst && !func->IsReadOnly()))
                continue;
            asDWORD returnFlags = 0;
            int returnTypeId = func->GetReturnTypeId(&returnFlags);
            // Methods returning a reference or another modified type are passed over: the callers
            // read a plain int or bool.
            if (returnFlags != asTM_NONE)
                continue;
            bool isCmp = false, isEq = false;
            if (std::strcmp(func->GetName(), "opCmp") == 0 && returnTypeId == asTYPEID_INT32)
                isCmp = true;
            if (std::strcmp(func->GetName(), "opEquals") == 0 && returnTypeId == asTYPEID_BOOL)
                isEq = true;
            if (!isCmp && !isEq)
                continue;
            int paramTypeId = 0;
            asDWORD paramFlags = 0;
            func->GetParam(0, &paramTypeId, &paramFlags);
            // Handle bits are ignored, so one opCmp(const Foo &in) serves arrays of Foo and of Foo
            // handles alike.
            if ((paramTypeId & ~ignoreBits) != (subTypeId & ~ignoreBits))
                continue;
            bool ok;
            // Two forms are accepted: a non-handle object taken by `&in`, or a handle taken by
            // value. The comparison code passes the object's address for both.
            if (paramFlags & asTM_INREF)
                ok = !(paramTypeId & asTYPEID_OBJHANDLE) && (!mustBeConst || (paramFlags & asTM_CONST));
            else
                ok = (paramTypeId & asTYPEID_OBJHANDLE) && (!mustBeConst || (paramTypeId & asTYPEID_HANDLETOCONST));
            if (!ok)
                continue;
            asIScriptFunction*& slot = isCmp ? cache->cmpFunc : cache->eqFunc;
            int& code = isCmp ? cache->cmpReturnCode : cache->eqReturnCode;
            // Once ambiguous, the slot stays closed; without this check a third match would find
            // it null and be taken as the only one.
            if (code == asMULTIPLE_FUNCTIONS)
                continue;
            // A second match empties the slot rather than picking one by declaration order.
            if (slot) {
                slot = nullptr;
                code = asMULTIPLE_FUNCTIONS;
            } else {
                slot = func;
                code = 0;
            }
        }
    }
    // Stored even when nothing was found, so that types without comparison methods are not scanned
    // again for each array.
    objType->SetUserData(cache, kCompareCacheKey);
}

// ---- Storage ----------------------------------------------------------------

bool ScriptArray::CheckMaxSize(unsigned long long count) const
{
    // Divides instead of multiplying, so the test itself cannot overflow. For 4-byte elements the
    // highest length allowed is 1073741821, for 8-byte ones 536870910.
    if (elementSize && count > kSizeLimitBytes / elementSize) {
        raiseScriptException("Too large array size");
        return false;
    }
    return true;
}

ScriptArray::Storage* ScriptArray::AllocStorage(unsigned capacity) const
{
    // Header plus slots: ten 4-byte elements need 8 + 40 = 48 bytes.
    const std::size_t bytes = sizeof(Storage) + std::size_t(capacity) * elementSize;
    // Past the script memory budget: null, the script's exception set.
    if (!admitScriptMemory(bytes, "an array"))
        return nullptr;
    auto* s = static_cast<Storage*>(asAllocMem(bytes));
    if (!s)
        return nullptr;
    // The count is left at 0 and the slots are uninitialised; the caller fills the slots and sets
    // the count.
    s->capacity = capacity;
    s->count = 0;
    return s;
}

unsigned char* ScriptArray::Slot(unsigned index) const
{
    // No range check: the index must lie within the capacity and storage must exist.
    return storage->data() + std::size_t(index) * elementSize;
}

// Fills the slots [start, end) with default elements. Whatever they held is overwritten without a
// release, so it is meant for new slots or those just vacated by a move.
void ScriptArray::Construct(Storage* s, unsigned start, unsigned end)
{
    asBYTE* first = s->data() + std::size_t(start) * elementSize;
    if ((subTypeId & asTYPEID_MASK_OBJECT) && !(subTypeId & asTYPEID_OBJHANDLE)) {
        asIScriptEngine* engine = objType->GetEngine();
        asITypeInfo* subType = objType->GetSubType();
        void** p = reinterpret_cast<void**>(first);
        for (unsigned i = start; i < end; i++, p++) {
            *p = engine->CreateScriptObject(subType);
            // When an object cannot be created, this slot and the rest become null. The other
            // methods test for null elements, so the array stays usable.
            if (!*p) {
                std::memset(p, 0, std::size_t(end - i) * sizeof(void*));
                return;
            }
        }
    } else {
        // Primitives start as zero and handles as null.
        std::memset(first, 0, std::size_t(end - start) * elementSize);
    }
}

// Releases the elements but leaves their pointers in place; the caller must overwrite the slots,
// lower the count or free the block afterwards.
void ScriptArray::Destruct(Storage* s, unsigned start, unsigned end)
{
    if (!(subTypeId & asTYPEID_MASK_OBJECT))
        return;
    asIScriptEngine* engine = objType->GetEngine();
    asITypeInfo* subType = objType->GetSubType();
    void** p = reinterpret_cast<void**>(s->data() + std::size_t(start) * elementSize);
    for (unsigned i = start; i < end; i++, p++)
        if (*p)
            engine->ReleaseScriptObject(*p, subType);
}

void* ScriptArray::At(unsigned index)
{
    if (!storage || index >= storage->count) {
        raiseScriptException("Index out of bounds");
        return nullptr;
    }
    // Objects are given by their own address, primitives and handles by the address of their slot.
    // For a handle the caller thus gets a pointer to the handle.
    if ((subTypeId & asTYPEID_MASK_OBJECT) && !(subTypeId & asTYPEID_OBJHANDLE))
        return *reinterpret_cast<void**>(Slot(index));
    return Slot(index);
}

const void* ScriptArray::At(unsigned index) const { return const_cast<ScriptArray*>(this)->At(index); }

// Expects `value` in the form At returns: the object itself, or the address of a primitive or
// handle.
void ScriptArray::SetValue(unsigned index, void* value)
{
    if (!storage || index >= storage->count) {
        raiseScriptException("Index out of bounds");
        return;
    }
    asIScriptEngine* engine = objType->GetEngine();
    asBYTE* slot = Slot(index);
    if ((subTypeId & asTYPEID_MASK_OBJECT) && !(subTypeId & asTYPEID_OBJHANDLE)) {
        // The element object stays and takes over the contents, so script references to it remain
        // valid.
        void* obj = *reinterpret_cast<void**>(slot);
        if (obj && value)
            engine->AssignScriptObject(obj, value, objType->GetSubType());
    } else if (subTypeId & asTYPEID_OBJHANDLE) {
        void* old = *reinterpret_cast<void**>(slot);
        void* handle = value ? *static_cast<void**>(value) : nullptr;
        *reinterpret_cast<void**>(slot) = handle;
        // The new handle is counted before the old one is released; when both are the same object,
        // the other order could destroy it in between.
        if (handle)
            engine->AddRefScriptObject(handle, objType->GetSubType());
        if (old)
            engine->ReleaseScriptObject(old, objType->GetSubType());
    } else if (value) {
        std::memcpy(slot, value, elementSize);
    }
}

// Positive deltas open a gap of default elements at position, negative ones remove elements from
// there on. On failure the array keeps its old size and contents, which callers detect by
// comparing GetSize().
void ScriptArray::Resize(long long delta, unsigned position)
{
    if (!storage)
        return;
    asUINT count = storage->count;
    if (delta < 0) {
        // Removing more than there is empties the array: count 5 with delta -9 becomes delta -5.
        if (-delta > static_cast<long long>(count))
            delta = -static_cast<long long>(count);
        // Pulled back so that the removed range ends inside the array: count 5, delta -2 and
        // position 9 give position 3, which removes the last two.
        if (position > count + delta)
            position = static_cast<unsigned>(count + delta);
    } else if (delta > 0) {
        if (!CheckMaxSize(static_cast<unsigned long long>(count) + static_cast<unsigned long long>(delta)))
            return;
        if (position > count)
            position = count;
    }
    if (delta == 0)
        return;

    if (delta > 0 && storage->capacity < count + delta) {
        // With 8 slots all in use, adding one element gives newCount 9 and room 9 + 4 = 13, so the
        // next four additions need no new block.
        unsigned newCount = static_cast<unsigned>(count + delta);
        // Room for half as many again, so that growing one element at a time
        // copies each element a bounded number of times.
        unsigned long long room = newCount + static_cast<unsigned long long>(storage->capacity) / 2;
        // The spare room may pass the size limit although newCount does not; it is cut to the
        // limit, and newCount remains the lower bound below.
        if (elementSize && room > kSizeLimitBytes / elementSize)
            room = kSizeLimitBytes / elementSize;
        Storage* fresh = AllocStorage(static_cast<unsigned>(std::max<unsigned long long>(room, newCount)));
        // The old block has not been touched yet, so returning here leaves the array as it was.
        if (!fresh) {
            raiseScriptException("Out of memory");
            return;
        }
        fresh->count = newCount;
        // Elements move as raw slots, those before the gap to the same index and those after it
        // shifted by delta. Ownership moves with the pointers.
        std::memcpy(fresh->data(), storage->data(), std::size_t(position) * elementSize);
        if (position < count)
            std::memcpy(fresh->data() + std::size_t(position + delta) * elementSize,
                        storage->data() + std::size_t(position) * elementSize,
                        std::size_t(count - position) * elementSize);
        Construct(fresh, position, static_cast<unsigned>(position + delta));
        // Freed without Destruct: its elements now belong to the new block, and releasing them
        // here would leave dangling pointers there.
        asFreeMem(storage);
        storage = fresh;
    } else if (delta < 0) {
        unsigned removed = static_cast<unsigned>(-delta);
        // Removing 2 at position 1 from [a b c d e] releases b and c, moves d and e down to slots
        // 1 and 2, and leaves count 3. The block and its capacity are kept.
        Destruct(storage, position, position + removed);
        std::memmove(storage->data() + std::size_t(position) * elementSize,
                     storage->data() + std::size_t(position + removed) * elementSize,
                     std::size_t(count - position - removed) * elementSize);
        storage->count -= removed;
    } else {
        // Source and target overlap within one block, so memmove is needed. The old pointers left
        // in the gap are duplicates, which Construct then overwrites.
        std::memmove(storage->data() + std::size_t(position + delta) * elementSize,
                     storage->data() + std::size_t(position) * elementSize,
                     std::size_t(count - position) * elementSize);
        Construct(storage, position, static_cast<unsigned>(position + delta));
        // Raised last, once the new slots hold proper elements.
        storage->count += static_cast<unsigned>(delta);
    }
}

void ScriptArray::Resize(unsigned length)
{
    if (!CheckMaxSize(length) || !storage)
        return;
    // The huge position is clamped by the other overload, so growth and removal both happen at the
    // end.
    Resize(static_cast<long long>(length) - static_cast<long long>(storage->count), 0xFFFFFFFFu);
}

// Changes the capacity alone, and never downwards; size and elements stay the same.
void ScriptArray::Reserve(unsigned length)
{
    if (!storage || storage->capacity >= length)
        return;
    if (!CheckMaxSize(length))
        return;
    Storage* fresh = AllocStorage(length);
    if (!fresh) {
        raiseScriptException("Out of memory");
        return;
    }
    fresh->count = storage->count;
    std::memcpy(fresh->data(), storage->data(), std::size_t(storage->count) * elementSize);
    asFreeMem(storage);
    storage = fresh;
}

// ---- Edits --------------------------------------------------------------------

ScriptArray& ScriptArray::operator=(const ScriptArray& other)
{
    // Self-assignment, a different array type or missing storage on either side leaves the array
    // unchanged, without an exception.
    if (&other == this || other.objType != objType || !storage || !other.storage)
        return *this;
    Resize(other.GetSize());
    // The resize may have failed, so the copy covers only what both arrays have.
    unsigned n = GetSize() < other.GetSize() ? GetSize() : other.GetSize();
    asIScriptEngine* engine = objType->GetEngine();
    asITypeInfo* subType = objType->GetSubType();
    for (unsigned i = 0; i < n; i++) {
        asBYTE* dst = Slot(i);
        const asBYTE* src = other.Slot(i);
        if (!(subTypeId & asTYPEID_MASK_OBJECT)) {
            std::memcpy(dst, src, elementSize);
        } else if (subTypeId & asTYPEID_OBJHANDLE) {
            void* old = *reinterpret_cast<void**>(dst);
            void* handle = *reinterpret_cast<void* const*>(src);
            *reinterpret_cast<void**>(dst) = handle;
            // Counted before the old handle is released, for the same reason as in SetValue.
            if (handle)
                engine->AddRefScriptObject(handle, subType);
            if (old)
                engine->ReleaseScriptObject(old, subType);
        } else {
            // Objects are copied by content into this array's own elements, so the two arrays
            // share no objects afterwards, unlike arrays of handles.
            void* d = *reinterpret_cast<void**>(dst);
            void* s = *reinterpret_cast<void* const*>(src);
            if (d && s)
                engine->AssignScriptObject(d, s, subType);
        }
    }
    return *this;
}

void ScriptArray::InsertAt(unsigned index, void* value)
{
    // An index equal to the size is allowed and appends.
    if (index > GetSize()) {
        raiseScriptException("Index out of bounds");
        return;
    }
    unsigned before = GetSize();
    Resize(1, index);
    // Written only if the gap really opened; after a failed resize the index would hit an existing
    // element or lie out of range.
    if (GetSize() == before + 1)
        SetValue(index, value);
}

void ScriptArray::InsertAt(unsigned index, const ScriptArray& other)
{
    if (index > GetSize()) {
        raiseScriptException("Index out of bounds");
        return;
    }
    if (other.objType != objType) {
        raiseScriptException("Mismatching array types");
        return;
    }
    unsigned before = GetSize();
    // Taken before the resize: when other is this array, its size changes with it.
    unsigned n = other.GetSize();
    Resize(static_cast<long long>(n), index);
    if (GetSize() != before + n)
        return;
    if (&other != this) {
        for (unsigned i = 0; i < n; i++)
            SetValue(index + i, const_cast<ScriptArray&>(other).At(i));
    } else {
        // The elements before index go first, then those now found after the gap.
        for (unsigned i = 0; i < index; i++)
            SetValue(index + i, At(i));
        // Inserting [1 2 3] into itself at 1 first gives [1 _ _ _ 2 3]. The loop above sets slot 1
        // to 1; this one reads slots 4 and 5 and writes 2 and 3 to slots 2 and 3, giving [1 1 2 3
        // 2 3].
        for (unsigned i = index + n, k = 0; i < GetSize(); i++, k++)
            SetValue(index * 2 + k, At(i));
    }
}

void ScriptArray::InsertLast(void* value) { InsertAt(GetSize(), value); }

void ScriptArray::RemoveAt(unsigned index)
{
    if (index >= GetSize()) {
        raiseScriptException("Index out of bounds");
        return;
    }
    Resize(-1, index);
}

void ScriptArray::RemoveLast()
{
    // Tested first, because GetSize() - 1 would wrap to 4294967295 on an empty array.
    if (GetSize() == 0) {
        raiseScriptException("Index out of bounds");
        return;
    }
    RemoveAt(GetSize() - 1);
}

void ScriptArray::RemoveRange(unsigned start, unsigned count)
{
    if (count == 0)
        return;
    // A start equal to the size is accepted and removes nothing, since the count is cut to 0
    // below.
    if (start > GetSize()) {
        raiseScriptException("Index out of bounds");
        return;
    }
    // Compares with the remainder instead of adding start and count, which could overflow: size 5,
    // start 3 and count 4294967295 remove 2 elements.
    if (count > GetSize() - start)
        count = GetSize() - start;
    Resize(-static_cast<long long>(count), start);
}

void ScriptArray::Reverse()
{
    unsigned n = GetSize();
    // Slots hold a pointer or a primitive of at most 8 bytes, so 16 are enough. Swapping them raw
    // keeps reference counts right, and the middle element of an odd length stays put.
    asBYTE tmp[16];
    for (unsigned i = 0; i < n / 2; i++) {
        std::memcpy(tmp, Slot(i), elementSize);
        std::memcpy(Slot(i), Slot(n - 1 - i), elementSize);
        std::memcpy(Slot(n - 1 - i), tmp, elementSize);
    }
}

// ---- Comparison -------------------------------------------------------------

// a and b are slot contents: values for primitives, object pointers otherwise.
bool ScriptArray::Less(const void* a, const void* b, bool asc, asIScriptContext* ctx) const
{
    // Descending order swaps the operands instead of negating the result, so the test stays strict
    // and equal elements are not exchanged.
    if (!asc) {
        const void* t = a;
        a = b;
        b = t;
    }
    if (IsPrimitive()) {
        switch (subTypeId) {
        case asTYPEID_BOOL:
        case asTYPEID_UINT8: return lessAs<asBYTE>(a, b);
        case asTYPEID_INT8: return lessAs<signed char>(a, b);
        case asTYPEID_INT16: return lessAs<std::int16_t>(a, b);
        case asTYPEID_UINT16: return lessAs<std::uint16_t>(a, b);
        case asTYPEID_UINT32: return lessAs<std::uint32_t>(a, b);
        case asTYPEID_INT64: return lessAs<std::int64_t>(a, b);
        case asTYPEID_UINT64: return lessAs<std::uint64_t>(a, b);
        case asTYPEID_FLOAT: return lessAs<float>(a, b);
        case asTYPEID_DOUBLE: return lessAs<double>(a, b);
        default: return lessAs<std::int32_t>(a, b); // int and enumerations
        }
    }
    void* objA = *static_cast<void* const*>(a);
    void* objB = *static_cast<void* const*>(b);
    // Null handles come before the others in ascending order; two nulls are equal, so neither is
    // less.
    if (subTypeId & asTYPEID_OBJHANDLE) {
        if (!objA)
            return objB != nullptr;
        if (!objB)
            return false;
    }
    if (!cache || !cache->cmpFunc || !ctx || !objA || !objB)
        return false;
    if (ctx->Prepare(cache->cmpFunc) < 0)
        return false;
    ctx->SetObject(objA);
    ctx->SetArgAddress(0, objB);
    // A comparison that throws or is aborted counts as "not less", which ends the current
    // element's move in the sort.
    if (ctx->Execute() != asEXECUTION_FINISHED)
        return false;
    return static_cast<int>(ctx->GetReturnDWord()) < 0;
}

// a and b are element addresses as At gives them.
bool ScriptArray::Equals(const void* a, const void* b, asIScriptContext* ctx) const
{
    if (IsPrimitive()) {
        switch (subTypeId) {
        case asTYPEID_BOOL:
        case asTYPEID_INT8:
        // For equality signedness does not matter, so integers are grouped by width. Less has to
        // keep them apart.
        case asTYPEID_UINT8: return equalAs<asBYTE>(a, b);
        case asTYPEID_INT16:
        case asTYPEID_UINT16: return equalAs<std::uint16_t>(a, b);
        case asTYPEID_INT64:
        case asTYPEID_UINT64: return equalAs<std::uint64_t>(a, b);
        // Compared as a number and not as bits: NaN differs from itself, and -0.0 equals 0.0.
        case asTYPEID_FLOAT: return equalAs<float>(a, b);
        case asTYPEID_DOUBLE: return equalAs<double>(a, b);
        default: return equalAs<std::uint32_t>(a, b); // int, uint and enumerations
        }
    }
    const void* objA = a;
    const void* objB = b;
    // At gives the object itself for plain elements but the address of the handle for handles,
    // hence one more dereference here. The same object on both sides, or two nulls, is equal
    // without running script code.
    if (subTypeId & asTYPEID_OBJHANDLE) {
        objA = *static_cast<void* const*>(a);
        objB = *static_cast<void* const*>(b);
        if (objA == objB)
            return true;
    }
    if (!objA || !objB || !cache || !ctx)
        return false;
    // opEquals is preferred; opCmp with result 0 serves where no usable opEquals exists.
    if (cache->eqFunc) {
        if (ctx->Prepare(cache->eqFunc) < 0)
            return false;
        ctx->SetObject(const_cast<void*>(objA));
        ctx->SetArgAddress(0, const_cast<void*>(objB));
        if (ctx->Execute() != asEXECUTION_FINISHED)
            return false;
        return ctx->GetReturnByte() != 0;
    }
    if (cache->cmpFunc) {
        if (ctx->Prepare(cache->cmpFunc) < 0)
            return false;
        ctx->SetObject(const_cast<void*>(objA));
        ctx->SetArgAddress(0, const_cast<void*>(objB));
        if (ctx->Execute() != asEXECUTION_FINISHED)
            return false;
        return static_cast<int>(ctx->GetReturnDWord()) == 0;
    }
    return false;
}

bool ScriptArray::operator==(const ScriptArray& other) const
{
    if (objType != other.objType || GetSize() != other.GetSize())
        return false;
    // Two empty arrays of one type are equal even if the element type has no comparison method.
    if (GetSize() == 0)
        return true;
    if (!IsPrimitive()) {
        // Without a comparison method non-empty arrays count as unequal, even when they hold the
        // same handles. No exception is raised, unlike in FindValue.
        if (!cache || (!cache->eqFunc && !cache->cmpFunc))
            return false;
        // One context serves the whole loop, so it is not set up again for each element.
        ComparisonContext cmp(objType->GetEngine(), false);
        for (unsigned i = 0; i < GetSize(); i++)
            if (!Equals(At(i), other.At(i), cmp.get()))
                return false;
        return true;
    }
    for (unsigned i = 0; i < GetSize(); i++)
        if (!Equals(At(i), other.At(i), nullptr))
            return false;
    return true;
}

int ScriptArray::FindValue(unsigned start, void* value) const
{
    if (!IsPrimitive()) {
        // Raised even for an empty array, so the script's error shows whatever the data. -1 also
        // stands for "not found", and a start past the end gives -1 with no exception.
        if (!cache || (!cache->eqFunc && !cache->cmpFunc)) {
            asITypeInfo* subType = objType->GetEngine()->GetTypeInfoById(subTypeId);
            if (cache && cache->eqReturnCode == asMULTIPLE_FUNCTIONS)
                raiseScriptException(typeMessage("Type '%s' has multiple matching opEquals or opCmp methods", subType));
            else
                raiseScriptException(typeMessage("Type '%s' does not have a matching opEquals or opCmp method", subType));
            return -1;
        }
        ComparisonContext cmp(objType->GetEngine(), false);
        for (unsigned i = start; i < GetSize(); i++)
            if (Equals(At(i), value, cmp.get()))
                return static_cast<int>(i);
        return -1;
    }
    for (unsigned i = start; i < GetSize(); i++)
        if (Equals(At(i), value, nullptr))
            return static_cast<int>(i);
    return -1;
}

int ScriptArray::Find(void* value) const { return FindValue(0, value); }

// Compares identity, not content, and so needs no comparison method. For handles `ref` is the
// address of a handle, and null searches for an empty one; for primitives only the address of the
// very slot matches.
int ScriptArray::FindByRef(unsigned start, void* ref) const
{
    for (unsigned i = start; i < GetSize(); i++) {
        if (subTypeId & asTYPEID_OBJHANDLE) {
            if (*reinterpret_cast<void* const*>(Slot(i)) == (ref ? *static_cast<void**>(ref) : nullptr))
                return static_cast<int>(i);
        } else if (At(i) == ref) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int ScriptArray::FindByRef(void* ref) const { return FindByRef(0, ref); }

// ---- Sorting --------------------------------------------------------------------

void ScriptArray::SortRange(bool asc, unsigned start, unsigned count)
{
    // Checked before the length, so a type without opCmp raises the exception even when there is
    // nothing to sort.
    if (!IsPrimitive() && (!cache || !cache->cmpFunc)) {
        asITypeInfo* subType = objType->GetEngine()->GetTypeInfoById(subTypeId);
        if (cache && cache->cmpReturnCode == asMULTIPLE_FUNCTIONS)
            raiseScriptException(typeMessage("Type '%s' has multiple matching opCmp methods", subType));
        else
            raiseScriptException(typeMessage("Type '%s' does not have a matching opCmp method", subType));
        return;
    }
    if (count < 2)
        return;
    // Added in 64 bits: start 5 with count 4294967295 would wrap to 4 and pass the check. A range
    // past the end is refused here, whereas Sort with a function shortens it.
    unsigned long long end = static_cast<unsigned long long>(start) + count;
    if (start >= GetSize() || end > GetSize()) {
        raiseScriptException("Index out of bounds");
        return;
    }
    asBYTE tmp[16];
    if (IsPrimitive()) {
        // Insertion sort: [3 1 2] becomes [1 3 2] and then [1 2 3]. As Less is strict, equal
        // elements keep their order; the cost grows with the square of the count on unordered
        // data.
        for (unsigned i = start + 1; i < end; i++) {
            std::memcpy(tmp, Slot(i), elementSize);
            // Signed and wider than the index, because j goes down to -1 when the element belongs
            // at slot 0.
            long long j = static_cast<long long>(i) - 1;
            while (j >= start && Less(tmp, Slot(static_cast<unsigned>(j)), asc, nullptr)) {
                std::memcpy(Slot(static_cast<unsigned>(j + 1)), Slot(static_cast<unsigned>(j)), elementSize);
                j--;
            }
            std::memcpy(Slot(static_cast<unsigned>(j + 1)), tmp, elementSize);
        }
        return;
    }
    // Taken from the engine's pool if it cannot nest, and kept for all comparisons of this sort.
    ComparisonContext cmp(objType->GetEngine(), true);
    for (unsigned i = start + 1; i < end; i++) {
        std::memcpy(tmp, Slot(i), elementSize);
        long long j = static_cast<long long>(i) - 1;
        while (j >= start && Less(tmp, Slot(static_cast<unsigned>(j)), asc, cmp.get())) {
            std::memcpy(Slot(static_cast<unsigned>(j + 1)), Slot(static_cast<unsigned>(j)), elementSize);
            j--;
        }
        std::memcpy(Slot(static_cast<unsigned>(j + 1)), tmp, elementSize);
    }
}

void ScriptArray::SortAsc() { SortRange(true, 0, GetSize()); }
void ScriptArray::SortDesc() { SortRange(false, 0, GetSize()); }
void ScriptArray::SortAsc(unsigned start, unsigned count) { SortRange(true, start, count); }
void ScriptArray::SortDesc(unsigned start, unsigned count) { SortRange(false, start, count); }

void ScriptArray::Sort(asIScriptFunction* less, unsigned start, unsigned count)
{
    if (count < 2 || !less)
        return;
    unsigned long long end = static_cast<unsigned long long>(start) + count;
    // The script's default count is uint(-1), meaning "to the end"; with a start above 0 the sum
    // passes 32 bits and is held at the maximum before being cut to the size.
    if (end > 0xFFFFFFFFull)
        end = 0xFFFFFFFFull;
    if (end > GetSize())
        end = GetSize();
    // Applies to start 0 as well, so sorting an empty array with the default arguments raises this
    // exception.
    if (start >= GetSize()) {
        raiseScriptException("Index out of bounds");
        return;
    }
    // The script function takes references to T: for objects that is the object the slot points
    // to, for primitives and handles the place holding the value.
    bool objects = (subTypeId & asTYPEID_MASK_OBJECT) && !(subTypeId & asTYPEID_OBJHANDLE);
    ComparisonContext cmp(objType->GetEngine(), true);
    asIScriptContext* ctx = cmp.get();
    if (!ctx)
        return;
    asBYTE tmp[16];
    for (unsigned i = start + 1; i < end; i++) {
        std::memcpy(tmp, Slot(i), elementSize);
        long long j = static_cast<long long>(i) - 1;
        while (j >= start) {
            asBYTE* other = Slot(static_cast<unsigned>(j));
            // Breaking out, here or after a failed call, still reaches the copy below, which puts
            // the held element into the open slot, so none is lost or doubled.
            if (ctx->Prepare(less) < 0)
                break;
            ctx->SetArgAddress(0, objects ? *reinterpret_cast<void**>(tmp) : static_cast<void*>(tmp));
            ctx->SetArgAddress(1, objects ? *reinterpret_cast<void**>(other) : static_cast<void*>(other));
            if (ctx->Execute() != asEXECUTION_FINISHED || ctx->GetReturnByte() == 0)
                break;
            std::memcpy(Slot(static_cast<unsigned>(j + 1)), other, elementSize);
            j--;
        }
        std::memcpy(Slot(static_cast<unsigned>(j + 1)), tmp, elementSize);
    }
}

// ---- Garbage collection -----------------------------------------------------------

int ScriptArray::GetRefCount() { return refCount; }
void ScriptArray::SetFlag() { gcFlag = true; }
bool ScriptArray::GetFlag() { return gcFlag; }

// Tells the collector what this array refers to, so it can see which references come from within a
// cycle. Null elements are left out.
void ScriptArray::EnumReferences(asIScriptEngine* engine)
{
    if (!(subTypeId & asTYPEID_MASK_OBJECT) || !storage)
        return;
    asITypeInfo* subType = engine->GetTypeInfoById(subTypeId);
    void** p = reinterpret_cast<void**>(storage->data());
    if ((subTypeId & asTYPEID_OBJHANDLE) || (subType->GetFlags() & asOBJ_REF)) {
        for (unsigned i = 0; i < storage->count; i++)
            if (p[i])
                engine->GCEnumCallback(p[i]);
    } else if ((subType->GetFlags() & asOBJ_VALUE) && (subType->GetFlags() & asOBJ_GC)) {
        // Value objects are not counted by the collector themselves, so the request is forwarded
        // to the references they hold.
        for (unsigned i = 0; i < storage->count; i++)
            if (p[i])
                engine->ForwardGCEnumReferences(p[i], subType);
    }
}

// Called by the collector to break a cycle: dropping all elements gives up their references, while
// the array itself stays valid until its last Release.
void ScriptArray::ReleaseAllHandles(asIScriptEngine*) { Resize(0u); }

// ---- Registration -----------------------------------------------------------------

namespace {

// Plain functions around the methods, so that one calling convention fits everywhere; the engine
// passes the array's type as the first argument of the factories.
ScriptArray* factoryEmpty(asITypeInfo* ti) { return ScriptArray::Create(ti); }
ScriptArray* factoryLength(asITypeInfo* ti, asUINT length) { return ScriptArray::Create(ti, length); }
ScriptArray* factoryValue(asITypeInfo* ti, asUINT length, void* value) { return ScriptArray::Create(ti, length, value); }
ScriptArray* factoryList(asITypeInfo* ti, void* list) { return ScriptArray::CreateFromList(ti, list); }

// From here on the array comes last, as asCALL_CDECL_OBJLAST demands, which is why the argument
// order differs from the methods'.
void addRef(ScriptArray* a) { a->AddRef(); }
void release(ScriptArray* a) { a->Release(); }
void* at(asUINT i, ScriptArray* a) { return a->At(i); }
ScriptArray& assign(const ScriptArray& o, ScriptArray* a) { return *a = o; }
void insertAtValue(asUINT i, void* v, ScriptArray* a) { a->InsertAt(i, v); }
void insertAtArray(asUINT i, const ScriptArray& o, ScriptArray* a) { a->InsertAt(i, o); }
void insertLast(void* v, ScriptArray* a) { a->InsertLast(v); }
void removeAt(asUINT i, ScriptArray* a) { a->RemoveAt(i); }
void removeLast(ScriptArray* a) { a->RemoveLast(); }
void removeRange(asUINT s, asUINT c, ScriptArray* a) { a->RemoveRange(s, c); }
void reserve(asUINT n, ScriptArray* a) { a->Reserve(n); }
void resize(asUINT n, ScriptArray* a) { a->Resize(n); }
void sortAsc(ScriptArray* a) { a->SortAsc(); }
void sortDesc(ScriptArray* a) { a->SortDesc(); }
void sortAscRange(asUINT s, asUINT c, ScriptArray* a) { a->SortAsc(s, c); }
void sortDescRange(asUINT s, asUINT c, ScriptArray* a) { a->SortDesc(s, c); }
void reverse(ScriptArray* a) { a->Reverse(); }
int find(void* v, const ScriptArray* a) { return a->Find(v); }
int findFrom(asUINT s, void* v, const ScriptArray* a) { return a->FindValue(s, v); }
int findByRef(void* v, const ScriptArray* a) { return a->FindByRef(v); }
int findByRefFrom(asUINT s, void* v, const ScriptArray* a) { return a->FindByRef(s, v); }
bool equals(const ScriptArray& o, const ScriptArray* a) { return *a == o; }
bool isEmpty(const ScriptArray* a) { return a->IsEmpty(); }
void sortWith(asIScriptFunction* less, asUINT s, asUINT c, ScriptArray* a) { a->Sort(less, s, c); }
asUINT length(const ScriptArray* a) { return a->GetSize(); }
int gcGetRefCount(ScriptArray* a) { return a->GetRefCount(); }
void gcSetFlag(ScriptArray* a) { a->SetFlag(); }
bool gcGetFlag(ScriptArray* a) { return a->GetFlag(); }
void gcEnum(asIScriptEngine* e, ScriptArray* a) { a->EnumReferences(e); }
void gcRelease(asIScriptEngine* e, ScriptArray* a) { a->ReleaseAllHandles(e); }
void clear(ScriptArray* a) { a->Resize(0u); }

} // namespace

void RegisterArrayBindings(asIScriptEngine* engine, bool defaultArray)
{
    // Lets the engine free each type's compare cache; without it the caches made by Precache would
    // leak with their types.
    engine->SetTypeInfoUserDataCleanupCallback(cleanupCompareCache, kCompareCacheKey);

    const char* A = "array<T>";
    // Size 0, because a reference type is allocated by its factories. The GC flag here makes the
    // five collector behaviours further down necessary.
    engine->RegisterObjectType("array<class T>", 0, asOBJ_REF | asOBJ_GC | asOBJ_TEMPLATE);
    // The hidden `int&in` in this and the factory declarations is the array type's asITypeInfo
    // pointer.
    engine->RegisterObjectBehaviour(A, asBEHAVE_TEMPLATE_CALLBACK, "bool f(int&in, bool&out)", asFUNCTION(arrayTemplateCheck), asCALL_CDECL);
    engine->RegisterObjectBehaviour(A, asBEHAVE_FACTORY, "array<T>@ f(int&in)", asFUNCTION(factoryEmpty), asCALL_CDECL);
    // Marked explicit so that a number is not silently turned into an array where one is expected.
    engine->RegisterObjectBehaviour(A, asBEHAVE_FACTORY, "array<T>@ f(int&in, uint length) explicit", asFUNCTION(factoryLength), asCALL_CDECL);
    engine->RegisterObjectBehaviour(A, asBEHAVE_FACTORY, "array<T>@ f(int&in, uint length, const T &in value)", asFUNCTION(factoryValue), asCALL_CDECL);
    // The `{repeat T}` pattern decides the buffer layout that the list constructor reads: a count
    // followed by that many elements.
    engine->RegisterObjectBehaviour(A, asBEHAVE_LIST_FACTORY, "array<T>@ f(int&in type, int&in list) {repeat T}", asFUNCTION(factoryList), asCALL_CDECL);
    engine->RegisterObjectBehaviour(A, asBEHAVE_ADDREF, "void f()", asFUNCTION(addRef), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(A, asBEHAVE_RELEASE, "void f()", asFUNCTION(release), asCALL_CDECL_OBJLAST);

    // Both versions use the same function; the declarations alone make the element read-only for
    // const arrays.
    engine->RegisterObjectMethod(A, "T &opIndex(uint index)", asFUNCTION(at), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "const T &opIndex(uint index) const", asFUNCTION(at), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "array<T> &opAssign(const array<T>&in)", asFUNCTION(assign), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void insertAt(uint index, const T&in value)", asFUNCTION(insertAtValue), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void insertAt(uint index, const array<T>& arr)", asFUNCTION(insertAtArray), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void insertLast(const T&in value)", asFUNCTION(insertLast), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void removeAt(uint index)", asFUNCTION(removeAt), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void removeLast()", asFUNCTION(removeLast), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void removeRange(uint start, uint count)", asFUNCTION(removeRange), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void reserve(uint length)", asFUNCTION(reserve), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void resize(uint length)", asFUNCTION(resize), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void sortAsc()", asFUNCTION(sortAsc), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void sortAsc(uint startAt, uint count)", asFUNCTION(sortAscRange), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void sortDesc()", asFUNCTION(sortDesc), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void sortDesc(uint startAt, uint count)", asFUNCTION(sortDescRange), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void reverse()", asFUNCTION(reverse), asCALL_CDECL_OBJLAST);
    // `if_handle_then_const` makes the object behind a handle const too, so that a handle to const
    // can be searched for.
    engine->RegisterObjectMethod(A, "int find(const T&in if_handle_then_const value) const", asFUNCTION(find), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "int find(uint startAt, const T&in if_handle_then_const value) const", asFUNCTION(findFrom), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "int findByRef(const T&in if_handle_then_const value) const", asFUNCTION(findByRef), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "int findByRef(uint startAt, const T&in if_handle_then_const value) const", asFUNCTION(findByRefFrom), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "bool opEquals(const array<T>&in) const", asFUNCTION(equals), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "bool isEmpty() const", asFUNCTION(isEmpty), asCALL_CDECL_OBJLAST);
    // Has to be registered before sort, whose declaration names `less`.
    engine->RegisterFuncdef("bool array<T>::less(const T&in if_handle_then_const a, const T&in if_handle_then_const b)");
    engine->RegisterObjectMethod(A, "void sort(const less &in, uint startAt = 0, uint count = uint(-1))", asFUNCTION(sortWith), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "uint get_length() const", asFUNCTION(length), asCALL_CDECL_OBJLAST);
    // Gives scripts a writable length property; assigning to it does the same as resize.
    engine->RegisterObjectMethod(A, "void set_length(uint)", asFUNCTION(resize), asCALL_CDECL_OBJLAST);
    // Declared with the types the collector expects: count, flag set and get, enumeration, and
    // release of references.
    engine->RegisterObjectBehaviour(A, asBEHAVE_GETREFCOUNT, "int f()", asFUNCTION(gcGetRefCount), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(A, asBEHAVE_SETGCFLAG, "void f()", asFUNCTION(gcSetFlag), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(A, asBEHAVE_GETGCFLAG, "bool f()", asFUNCTION(gcGetFlag), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(A, asBEHAVE_ENUMREFS, "void f(int&in)", asFUNCTION(gcEnum), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(A, asBEHAVE_RELEASEREFS, "void f(int&in)", asFUNCTION(gcRelease), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void clear()", asFUNCTION(clear), asCALL_CDECL_OBJLAST);
    // Second names for methods above, bound to the same functions, so both spellings have the same
    // checks and exceptions.
    engine->RegisterObjectMethod(A, "uint size() const", asFUNCTION(length), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "bool empty() const", asFUNCTION(isEmpty), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void push_back(const T&in)", asFUNCTION(insertLast), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void pop_back()", asFUNCTION(removeLast), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void insert(uint index, const T&in value)", asFUNCTION(insertAtValue), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void insert(uint index, const array<T>& arr)", asFUNCTION(insertAtArray), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void erase(uint)", asFUNCTION(removeAt), asCALL_CDECL_OBJLAST);

    // Makes the T[] notation in scripts mean array<T>.
    if (defaultArray)
        engine->RegisterDefaultArrayType("array<T>");
}
