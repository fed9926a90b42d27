#pragma once
// The typed native script arrays: array<u8>, array<u16>, array<u32>, array<s8>,
// array<s16>, array<s32>, array<f32>, array<Vec2f>, array<SColor> and
// array<Vertex>. Their elements lie in one contiguous vector, so engine code
// that receives such an array from a script reads and fills it in place.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "script/ScriptLibraryMemory.h"

#include "app/CoreTypes.h"

// The layout of the script type Vertex (36 bytes).
struct NativeArrayVertex
{
    f32 x, y, z;
    f32 nx, ny, nz;
    SColor col;
    f32 u, v;
};
static_assert(sizeof(NativeArrayVertex) == 36);

// Index checks and their reports, shared by every element type.
namespace NativeArrayCheck {
// True when 0 <= index < length. Otherwise reports: with strict (or while
// old-script compatibility is off) a catchable script exception with the index
// message; else, when asked to warn, a deprecation warning with the trace.
bool CheckIndex(int index, unsigned length, bool strict);
void RaiseNotComparable(const char* message);
} // namespace NativeArrayCheck

template <typename T>
struct NativeElementTraits
{
    static constexpr bool comparable = true;
    static T defaultValue() { return T(0); }
    static bool equal(const T& a, const T& b) { return a == b; }
};

namespace NativeElementDetail {
inline bool within(f32 e, f32 v) { return e - 1e-6f <= v && v <= e + 1e-6f; }
} // namespace NativeElementDetail

template <>
struct NativeElementTraits<Vec2f>
{
    static constexpr bool comparable = false;
    static Vec2f defaultValue() { return Vec2f(0.0f, 0.0f); }
    static bool equal(const Vec2f& e, const Vec2f& v)
    {
        return NativeElementDetail::within(e.X, v.X) && NativeElementDetail::within(e.Y, v.Y);
    }
};

template <>
struct NativeElementTraits<SColor>
{
    static constexpr bool comparable = false;
    static SColor defaultValue() { return SColor(0xFFFFFFFFu); }
    static bool equal(const SColor& a, const SColor& b) { return a.color == b.color; }
};

template <>
struct NativeElementTraits<NativeArrayVertex>
{
    static constexpr bool comparable = false;
    static NativeArrayVertex defaultValue() { return NativeArrayVertex{0, 0, 0, 0, 0, 0, SColor(0xFFFFFFFFu), 0, 0}; }
    static bool equal(const NativeArrayVertex& e, const NativeArrayVertex& v)
    {
        using NativeElementDetail::within;
        return within(e.x, v.x) && within(e.y, v.y) && within(e.z, v.z) && within(e.nx, v.nx) &&
               within(e.ny, v.ny) && within(e.nz, v.nz) && e.col.color == v.col.color && within(e.u, v.u) &&
               within(e.v, v.v);
    }
};

template <typename T>
class NativeArray
{
public:
    using Traits = NativeElementTraits<T>;

    std::vector<T> elements;
    int refCount = 1;
    // The room of the elements, counted against the script memory budget:
    // each operation that may grow them asks first and counts after (what
    // native code put in meanwhile is counted at the next).
    ScriptMemoryShare share;

    static NativeArray* Create() { return new NativeArray(); }
    static NativeArray* CreateSized(int length)
    {
        auto* a = new NativeArray();
        if (length > 0 && a->mayGrowTo(static_cast<std::size_t>(length)))
            a->elements.assign(static_cast<std::size_t>(length), Traits::defaultValue());
        a->counted();
        return a;
    }
    static NativeArray* CreateFilled(int length, const T& value)
    {
        auto* a = new NativeArray();
        if (length > 0 && a->mayGrowTo(static_cast<std::size_t>(length)))
            a->elements.assign(static_cast<std::size_t>(length), value);
        a->counted();
        return a;
    }
    // Whether the elements may grow to hold `count` (the refusal, with the
    // script's exception, when the room they would take does not fit).
    bool mayGrowTo(std::size_t count)
    {
        const std::size_t room = elements.capacity();
        if (count <= room)
            return true;
        // A vector grows to twice its room at least.
        const std::size_t grown = std::max(count, room * 2);
        return admitScriptMemory((grown - room) * sizeof(T), "an array");
    }
    void counted() { share.hold(elements.capacity() * sizeof(T)); }
    // The engine's list buffer: a 32-bit count, then the values packed from byte 4.
    static NativeArray* CreateFromList(void* list)
    {
        auto* a = new NativeArray();
        std::int32_t count;
        std::memcpy(&count, list, sizeof(count));
        if (count > 0 && a->mayGrowTo(static_cast<std::size_t>(count))) {
            a->elements.resize(static_cast<std::size_t>(count));
            std::memcpy(static_cast<void*>(a->elements.data()), static_cast<const char*>(list) + 4,
                        sizeof(T) * static_cast<std::size_t>(count));
        }
        a->counted();
        return a;
    }

    void AddRef() { ++refCount; }
    void Release()
    {
        if (--refCount == 0)
            delete this;
    }

    unsigned length() const { return static_cast<unsigned>(elements.size()); }
    bool isEmpty() const { return elements.empty(); }
    bool CheckIndex(int index, bool strict) const { return NativeArrayCheck::CheckIndex(index, length(), strict); }

    // Element access: a bad index on a non-empty array reads the last element
    // unless the check raised an exception (which the engine then reports).
    T* opIndex(int index)
    {
        if (elements.empty()) {
            CheckIndex(index, true);
            return nullptr;
        }
        if (CheckIndex(index, false))
            return &elements[static_cast<std::size_t>(index)];
        return &elements.back();
    }

    NativeArray& opAssign(const NativeArray& other)
    {
        if (&other != this && mayGrowTo(other.elements.size())) {
            elements = other.elements;
            counted();
        }
        return *this;
    }

    bool insertAt(int index, const T& value)
    {
        if (!mayGrowTo(elements.size() + 1))
            return false;
        if (index >= 0 && static_cast<unsigned>(index) == length()) {
            elements.push_back(value);
            counted();
            return true;
        }
        if (!CheckIndex(index, true))
            return false;
        elements.insert(elements.begin() + index, value);
        counted();
        return true;
    }
    bool removeAt(int index)
    {
        if (!CheckIndex(index, true))
            return false;
        elements.erase(elements.begin() + index);
        return true;
    }
    void insertLast(const T& value)
    {
        if (!mayGrowTo(elements.size() + 1))
            return;
        elements.push_back(value);
        counted();
    }
    void removeLast()
    {
        if (CheckIndex(0, true))
            elements.pop_back();
    }
    // Negative counts ask for an impossibly large vector: the standard library
    // throws and the engine reports a script exception.
    void reserve(int count)
    {
        if (count >= 0 && !mayGrowTo(static_cast<std::size_t>(count)))
            return;
        elements.reserve(static_cast<std::size_t>(static_cast<long>(count)));
        counted();
    }
    void resize(int count)
    {
        if (count >= 0 && !mayGrowTo(static_cast<std::size_t>(count)))
            return;
        elements.resize(static_cast<std::size_t>(static_cast<long>(count)), Traits::defaultValue());
        counted();
    }
    void clear()
    {
        elements.clear();
        counted();
    }
    void reverse()
    {
        for (std::size_t i = 0, j = elements.size(); i + 1 < j; ++i, --j)
            std::swap(elements[i], elements[j - 1]);
    }

    int find(int start, const T& value) const
    {
        if (start < 0)
            start = 0;
        for (std::size_t i = static_cast<std::size_t>(start); i < elements.size(); ++i)
            if (Traits::equal(elements[i], value))
                return static_cast<int>(i);
        return -1;
    }
    int find(const T& value) const { return find(0, value); }
};
