/*
 * Registers the typed script arrays, one template instantiation for each element type. Script
 * calls enter through the static functions of Ops, which forward to NativeArray; its index checks
 * come back to CheckIndex here, which decides between an exception, a warning and silence. Each
 * array type also gets a handler in CNativeArrayRegistry, through which engine code can work on an
 * array it knows only as a pointer and a type id. The comparable trait of an element type decides
 * whether sorting and comparing work or raise an exception. The element types must be known to the
 * engine before registration starts.
 */
#include "script_bindings/NativeArrayBindings.h"

#include <angelscript.h>

#include <algorithm>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "console/Console.h"
#include "console/RateBoundedLine.h"
#include "script/NativeArrayRegistry.h"
#include "script/ScriptExceptions.h"
#include "script/ScriptTrace.h"
#include "script/ScriptTypesEnvironment.h"
#include "script_bindings/DeclarationText.h"
#include "script_bindings/NativeArray.h"

using namespace AngelScript;

namespace NativeArrayCheck {

bool CheckIndex(int index, unsigned length, bool strict)
{
    if (index >= 0 && static_cast<unsigned>(index) < length)
        return true;
    std::string message;
    // The sign is tested before emptiness, so -1 on an empty array reports (-1 < 0), while 0
    // reports the empty array. Index 5 with length 3 reports (5 >= 3).
    if (index < 0)
        message = fmt::format("Index out of bounds ({} < 0)", index);
    else if (length == 0)
        message = "Attempt to access empty array";
    else
        message = fmt::format("Index out of bounds ({} >= {})", index, length);

    if (strict || !scriptAllowDeprecated()) {
        raiseScriptException(message);
    } else if (scriptWarnDeprecated()) {
        // A script may read past the end on every pass of a loop: the line
        // and its call stack go out together, at most once every few seconds.
        if (printRefusalLine("array index out of bounds", ConsoleColour::WARNING,
                             "DEPRECATED: Out-of-bounds access will refer to last element!!! " + message))
            PrintScriptTrace(asGetActiveContext());
    }
    // False is returned after an exception, after a warning and when nothing was reported, so a
    // caller cannot tell from the result whether a script exception is pending.
    return false;
}

void RaiseNotComparable(const char* message) { raiseScriptException(message); }

} // namespace NativeArrayCheck

namespace {

// Access to a NativeArray<T> with its element type hidden. The casts are unchecked: the array
// pointer must really be a NativeArray of this T, and value and out must point to at least
// sizeof(T) bytes.
template <typename T>
class CNativeArrayHandlerImpl : public CNativeArrayHandler
{
    using Array = NativeArray<T>;

public:
    bool setAt(void* array, const void* value, int index) override
    {
        // A bad index only returns false here and raises no script exception, unlike insertAt and
        // removeAt below. The bytes are copied with memcpy, so value need not be aligned for T.
        Array* a = static_cast<Array*>(array);
        if (index < 0 || static_cast<unsigned>(index) >= a->length())
            return false;
        std::memcpy(static_cast<void*>(&a->elements[static_cast<std::size_t>(index)]), value, sizeof(T));
        return true;
    }
    bool getAt(void* array, void* out, int index) override
    {
        Array* a = static_cast<Array*>(array);
        if (index < 0 || static_cast<unsigned>(index) >= a->length())
            return false;
        std::memcpy(out, static_cast<const void*>(&a->elements[static_cast<std::size_t>(index)]), sizeof(T));
        return true;
    }
    bool insertAt(void* array, const void* value, int index) override
    {
        // The value is copied out first, which gives the array an aligned T. An index equal to the
        // size appends; any other index outside the array raises a script exception and returns
        // false.
        T v;
        std::memcpy(static_cast<void*>(&v), value, sizeof(T));
        return static_cast<Array*>(array)->insertAt(index, v);
    }
    bool removeAt(void* array, int index) override { return static_cast<Array*>(array)->removeAt(index); }
    unsigned getSize(void* array) override { return static_cast<Array*>(array)->length(); }
    int find(void* array, const void* value) override
    {
        // Searches from index 0 and returns -1 when nothing matches. Equality is that of the
        // element traits, so Vec2f components match within a small tolerance.
        T v;
        std::memcpy(static_cast<void*>(&v), value, sizeof(T));
        return static_cast<Array*>(array)->find(v);
    }
    void clear(void* array) override { static_cast<Array*>(array)->clear(); }
};

// Script-facing operations of one element type.
template <typename T>
struct Ops
{
    using Array = NativeArray<T>;
    using Traits = NativeElementTraits<T>;

    // Methods take the array as their last parameter because they are registered with
    // asCALL_CDECL_OBJLAST; the factories have no object yet and use plain asCALL_CDECL.
    static Array* create() { return Array::Create(); }
    static Array* createSized(int n) { return Array::CreateSized(n); }
    static Array* createFilled(int n, const T& v) { return Array::CreateFilled(n, v); }
    static Array* createFromList(void* list) { return Array::CreateFromList(list); }
    static void addRef(Array* a) { a->AddRef(); }
    static void release(Array* a) { a->Release(); }
    // Null on an empty array, after the strict check has raised its exception; otherwise a pointer
    // into the vector, which growing the array may invalidate.
    static T* opIndex(int i, Array* a) { return a->opIndex(i); }
    static Array& opAssign(const Array& o, Array* a) { return a->opAssign(o); }
    static void insertAt(int i, const T& v, Array* a) { a->insertAt(i, v); }
    static void removeAt(int i, Array* a) { a->removeAt(i); }
    static void insertLast(const T& v, Array* a) { a->insertLast(v); }
    static void removeLast(Array* a) { a->removeLast(); }
    static unsigned length(const Array* a) { return a->length(); }
    static int size(const Array* a) { return static_cast<int>(a->length()); }
    static void reserve(int n, Array* a) { a->reserve(n); }
    static void resize(int n, Array* a) { a->resize(n); }
    // A length above 2147483647 turns negative in the cast and is then handled by resize like any
    // other negative count.
    static void setLength(unsigned n, Array* a) { a->resize(static_cast<int>(n)); }
    static void reverse(Array* a) { a->reverse(); }
    static int find(const T& v, const Array* a) { return a->find(v); }
    static int findFrom(int s, const T& v, const Array* a) { return a->find(s, v); }
    static bool isEmpty(const Array* a) { return a->isEmpty(); }
    static void clear(Array* a) { a->clear(); }

    static bool less(const T& x, const T& y) { return x < y; }
    // The operands are swapped rather than less being negated: equal elements must compare false
    // both ways, or std::stable_sort has no valid ordering.
    static bool greater(const T& x, const T& y) { return y < x; }

    // Sorts the half-open range from start up to but not including end: 1 and 4 sort elements 1, 2
    // and 3. The bounds are long long so that neither the subtraction nor an unsigned length can
    // overflow.
    static void sortRange(Array* a, long long start, long long end, bool asc)
    {
        // Fewer than two elements need no sorting, and this comes before the bounds checks, so an
        // empty or reversed range is accepted in silence even when it lies outside the array.
        if (end - start < 2)
            return;
        if (start < 0) {
            a->CheckIndex(static_cast<int>(start), true);
            return;
        }
        if (end > static_cast<long long>(a->length())) {
            // The index reported is that of the last element asked for: sorting 0 to 5 in an array
            // of length 3 reports (4 >= 3). An end equal to the length is valid.
            a->CheckIndex(static_cast<int>(end - 1), true);
            return;
        }
        auto first = a->elements.begin() + start;
        auto last = a->elements.begin() + end;
        // The sort is stable, so equal elements keep their order in both directions.
        if (asc)
            std::stable_sort(first, last, less);
        else
            std::stable_sort(first, last, greater);
    }
    static void sortAsc(Array* a) { sortRange(a, 0, a->length(), true); }
    static void sortDesc(Array* a) { sortRange(a, 0, a->length(), false); }
    static void sortAscRange(int s, int e, Array* a) { sortRange(a, s, e, true); }
    static void sortDescRange(int s, int e, Array* a) { sortRange(a, s, e, false); }

    static bool opEquals(const Array& o, const Array* a)
    {
        // Must come first, since the loop uses the size of one array to index both. Two empty
        // arrays are equal.
        if (a->length() != o.length())
            return false;
        // Only comparable types are registered with this function, and their equality is exact: an
        // f32 array holding NaN does not even equal itself.
        for (std::size_t i = 0; i < a->elements.size(); ++i)
            if (!Traits::equal(a->elements[i], o.elements[i]))
                return false;
        return true;
    }

    // The non-comparable element types refuse to sort and compare.
    static void sortRefused(Array* a)
    {
        // Arrays of zero or one element are already in order, so they raise nothing.
        if (a->length() > 1)
            NativeArrayCheck::RaiseNotComparable("Attempt to sort array of non-comparable values");
    }
    static void sortRangeRefused(int s, int e, Array*)
    {
        // Only the width of the range counts; its bounds are not compared with the array. The
        // subtraction is widened so that extreme arguments cannot overflow int.
        if (static_cast<long long>(e) - s > 1)
            NativeArrayCheck::RaiseNotComparable("Attempt to sort array of non-comparable values");
    }
    static bool compareRefused(const Array&, const Array*)
    {
        // Raised for every comparison, even of two empty arrays; the false below only supplies a
        // return value.
        NativeArrayCheck::RaiseNotComparable("Attempt to compare array of non-comparable values");
        return false;
    }
};

// Registers one array type with its methods and its handler. The engine must already know
// elementName, and its script type must have the same layout as T, because list values are copied
// in as raw bytes and opIndex hands out pointers to elements.
template <typename T>
void registerNativeArray(asIScriptEngine* engine, const char* elementName)
{
    using O = Ops<T>;
    const std::string e = elementName;
    const std::string a = "array<" + e + ">";
    // Points into the string a, which must therefore stay alive and unchanged until the last
    // registration below.
    const char* A = a.c_str();
    // For u8, "$A@ f(int)" becomes "array<u8>@ f(int)". The temporary string lives until the end
    // of the call that uses it.
    auto decl = [&](const std::string& text) { return fillDeclaration(fillDeclaration(text, "$A", a), "$E", e); };

    // A reference type: scripts hold counted handles and the factories allocate the objects, so
    // the size is given as 0.
    engine->RegisterObjectType(A, 0, asOBJ_REF);
    // A new array starts with a count of 1, which is the reference handed to the script, so the
    // factories do not call AddRef.
    engine->RegisterObjectBehaviour(A, asBEHAVE_FACTORY, decl("$A@ f()").c_str(), asFUNCTION(O::create), asCALL_CDECL);
    engine->RegisterObjectBehaviour(A, asBEHAVE_FACTORY, decl("$A@ f(int)").c_str(), asFUNCTION(O::createSized), asCALL_CDECL);
    engine->RegisterObjectBehaviour(A, asBEHAVE_FACTORY, decl("$A@ f(int, const $E &in)").c_str(), asFUNCTION(O::createFilled), asCALL_CDECL);
    engine->RegisterObjectBehaviour(A, asBEHAVE_LIST_FACTORY, decl("$A@ f(int &in) {repeat $E}").c_str(), asFUNCTION(O::createFromList), asCALL_CDECL);
    engine->RegisterObjectBehaviour(A, asBEHAVE_ADDREF, "void f()", asFUNCTION(O::addRef), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(A, asBEHAVE_RELEASE, "void f()", asFUNCTION(O::release), asCALL_CDECL_OBJLAST);

    engine->RegisterObjectMethod(A, decl("$E& opIndex(int)").c_str(), asFUNCTION(O::opIndex), asCALL_CDECL_OBJLAST);
    // The same function serves both forms; the const in the declaration is what keeps scripts from
    // writing through a read-only array.
    engine->RegisterObjectMethod(A, decl("const $E& opIndex(int) const").c_str(), asFUNCTION(O::opIndex), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, decl("$A &opAssign(const $A&in)").c_str(), asFUNCTION(O::opAssign), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, decl("void insertAt(int, const $E&in)").c_str(), asFUNCTION(O::insertAt), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void removeAt(int)", asFUNCTION(O::removeAt), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, decl("void insertLast(const $E&in)").c_str(), asFUNCTION(O::insertLast), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void removeLast()", asFUNCTION(O::removeLast), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "uint length() const", asFUNCTION(O::length), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void reserve(int)", asFUNCTION(O::reserve), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void resize(int)", asFUNCTION(O::resize), asCALL_CDECL_OBJLAST);
    // With if constexpr the unused branch is never instantiated, so a non-comparable element type
    // needs no < operator.
    if constexpr (NativeElementTraits<T>::comparable) {
        engine->RegisterObjectMethod(A, "void sortAsc()", asFUNCTION(O::sortAsc), asCALL_CDECL_OBJLAST);
        engine->RegisterObjectMethod(A, "void sortAsc(int, int)", asFUNCTION(O::sortAscRange), asCALL_CDECL_OBJLAST);
        engine->RegisterObjectMethod(A, "void sortDesc()", asFUNCTION(O::sortDesc), asCALL_CDECL_OBJLAST);
        engine->RegisterObjectMethod(A, "void sortDesc(int, int)", asFUNCTION(O::sortDescRange), asCALL_CDECL_OBJLAST);
    } else {
        // The names stay registered for these types, so scripts that use them still compile and
        // fail only when the call runs.
        engine->RegisterObjectMethod(A, "void sortAsc()", asFUNCTION(O::sortRefused), asCALL_CDECL_OBJLAST);
        engine->RegisterObjectMethod(A, "void sortAsc(int, int)", asFUNCTION(O::sortRangeRefused), asCALL_CDECL_OBJLAST);
        engine->RegisterObjectMethod(A, "void sortDesc()", asFUNCTION(O::sortRefused), asCALL_CDECL_OBJLAST);
        engine->RegisterObjectMethod(A, "void sortDesc(int, int)", asFUNCTION(O::sortRangeRefused), asCALL_CDECL_OBJLAST);
    }
    engine->RegisterObjectMethod(A, "void reverse()", asFUNCTION(O::reverse), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, decl("int find(const $E&in) const").c_str(), asFUNCTION(O::find), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, decl("int find(int, const $E&in) const").c_str(), asFUNCTION(O::findFrom), asCALL_CDECL_OBJLAST);
    if constexpr (NativeElementTraits<T>::comparable)
        engine->RegisterObjectMethod(A, decl("bool opEquals(const $A&in) const").c_str(), asFUNCTION(O::opEquals), asCALL_CDECL_OBJLAST);
    else
        engine->RegisterObjectMethod(A, decl("bool opEquals(const $A&in) const").c_str(), asFUNCTION(O::compareRefused), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "bool isEmpty() const", asFUNCTION(O::isEmpty), asCALL_CDECL_OBJLAST);
    // From here on mostly second names for functions registered above, so a change to one of those
    // functions changes both script names.
    engine->RegisterObjectMethod(A, "uint get_length() const", asFUNCTION(O::length), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void set_length(uint)", asFUNCTION(O::setLength), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "int size() const", asFUNCTION(O::size), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "bool empty() const", asFUNCTION(O::isEmpty), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, decl("void push_back(const $E&in)").c_str(), asFUNCTION(O::insertLast), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void pop_back()", asFUNCTION(O::removeLast), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, decl("void insert(int, const $E&in)").c_str(), asFUNCTION(O::insertAt), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void erase(int)", asFUNCTION(O::removeAt), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(A, "void clear()", asFUNCTION(O::clear), asCALL_CDECL_OBJLAST);

    // The ids can be looked up only now that the array type is registered. The registry takes
    // ownership of the handler.
    int arrayTypeId = engine->GetTypeIdByDecl(A);
    int elementTypeId = engine->GetTypeIdByDecl(elementName);
    CNativeArrayRegistry::add(arrayTypeId, elementTypeId, std::make_unique<CNativeArrayHandlerImpl<T>>());
}

} // namespace

void RegisterNativeArrayBindings(asIScriptEngine* engine)
{
    // The registry is shared through static calls while type ids belong to one engine, so it is
    // reset before the first array type adds its handler.
    CNativeArrayRegistry::reset();
    registerNativeArray<u8>(engine, "u8");
    registerNativeArray<u16>(engine, "u16");
    registerNativeArray<u32>(engine, "u32");
    registerNativeArray<s8>(engine, "s8");
    registerNativeArray<s16>(engine, "s16");
    registerNativeArray<s32>(engine, "s32");
    registerNativeArray<f32>(engine, "f32");
    // From here the elements are structs, which refuse sorting and comparing but can still be
    // searched with find.
    registerNativeArray<Vec2f>(engine, "Vec2f");
    registerNativeArray<SColor>(engine, "SColor");
    registerNativeArray<NativeArrayVertex>(engine, "Vertex");
}
