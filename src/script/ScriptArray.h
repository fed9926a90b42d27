#pragma once
// The script template array<T>: one native class for every element type that
// has no typed native array. Elements of object types are held as pointers to
// objects the array owns, handles as pointers holding a reference, primitives
// in place.
namespace AngelScript {
class asIScriptEngine;
class asITypeInfo;
class asIScriptFunction;
class asIScriptContext;
} // namespace AngelScript

void RegisterArrayBindings(AngelScript::asIScriptEngine* engine, bool defaultArray);

struct ArrayCompareCache;

class ScriptArray
{
public:
    // A new array of the template instance with length default elements and one
    // reference for the caller; null ("Out of memory") when it cannot be
    // allocated. Over the size limit raises "Too large array size".
    static ScriptArray* Make(AngelScript::asITypeInfo* type, unsigned length);
    static ScriptArray* Create(AngelScript::asITypeInfo* type);
    static ScriptArray* Create(AngelScript::asITypeInfo* type, unsigned length);
    static ScriptArray* Create(AngelScript::asITypeInfo* type, unsigned length, void* value);
    static ScriptArray* CreateFromList(AngelScript::asITypeInfo* type, void* listBuffer);

    void AddRef() const;
    void Release() const;

    AngelScript::asITypeInfo* GetArrayObjectType() const { return objType; }
    int GetArrayTypeId() const;
    int GetElementTypeId() const { return subTypeId; }
    unsigned GetSize() const;
    bool IsEmpty() const { return GetSize() == 0; }

    // Element address: the object itself for object elements, the handle slot
    // for handles, the value for primitives. Raises "Index out of bounds".
    void* At(unsigned index);
    const void* At(unsigned index) const;
    // Assigns a value (address of a T, as At gives it) to an element.
    void SetValue(unsigned index, void* value);

    void Reserve(unsigned length);
    void Resize(unsigned length);
    // Grows (delta > 0) or shrinks (delta < 0) at a position; a position at or
    // past the count means the end.
    void Resize(long long delta, unsigned position);

    ScriptArray& operator=(const ScriptArray& other);
    bool operator==(const ScriptArray& other) const;

    void InsertAt(unsigned index, void* value);
    void InsertAt(unsigned index, const ScriptArray& other);
    void InsertLast(void* value);
    void RemoveAt(unsigned index);
    void RemoveLast();
    void RemoveRange(unsigned start, unsigned count);
    void SortAsc();
    void SortDesc();
    void SortAsc(unsigned start, unsigned count);
    void SortDesc(unsigned start, unsigned count);
    void Sort(AngelScript::asIScriptFunction* less, unsigned start, unsigned count);
    void Reverse();
    int Find(void* value) const;
    int FindValue(unsigned start, void* value) const;
    int FindByRef(void* ref) const;
    int FindByRef(unsigned start, void* ref) const;

    // Garbage collector behaviours.
    int GetRefCount();
    void SetFlag();
    bool GetFlag();
    void EnumReferences(AngelScript::asIScriptEngine* engine);
    void ReleaseAllHandles(AngelScript::asIScriptEngine* engine);

private:
    struct Storage;

    ScriptArray(AngelScript::asITypeInfo* type, unsigned length);
    ScriptArray(AngelScript::asITypeInfo* type, void* listBuffer);
    ~ScriptArray();
    ScriptArray(const ScriptArray&) = delete;
    template <typename Arg>
    static ScriptArray* Construct(AngelScript::asITypeInfo* type, Arg arg);

    bool CheckMaxSize(unsigned long long count) const;
    Storage* AllocStorage(unsigned capacity) const;
    void Construct(Storage* s, unsigned start, unsigned end);
    void Destruct(Storage* s, unsigned start, unsigned end);
    unsigned char* Slot(unsigned index) const;
    void Precache();
    bool IsPrimitive() const;
    bool Less(const void* a, const void* b, bool asc, AngelScript::asIScriptContext* ctx) const;
    bool Equals(const void* a, const void* b, AngelScript::asIScriptContext* ctx) const;
    void SortRange(bool asc, unsigned start, unsigned count);
    void NotifyCollector();

    mutable int refCount = 1;
    mutable bool gcFlag = false;
    AngelScript::asITypeInfo* objType = nullptr;
    Storage* storage = nullptr;
    unsigned elementSize = 0;
    int subTypeId = 0;
    ArrayCompareCache* cache = nullptr;
};
