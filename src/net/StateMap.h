#pragma once
// A map from a snapshot counter to a copy of an object's state, with the last
// entry stored kept at hand: the common lookup is the state of the previous
// snapshot, which is also the last one stored.
//
// The copies are counted references: the server writes an object to every
// peer with the same state, so one copy of it is stored in the maps of all of
// them (a copy is never written once stored; only its cursor moves).
#include <memory>
#include <utility>

#include <tsl/robin_map.h>

#include "app/CoreTypes.h"
#include "data/BitStream.h"

// One stored state and the number of references to it. Main thread only:
// the count is a plain integer.
class SharedState
{
public:
    CBitStream bits;

private:
    friend class StateRef;
    u32 refs = 0;
};

// A counted reference to a SharedState; the last one frees it.
class StateRef
{
public:
    StateRef() = default;
    explicit StateRef(SharedState* state) : held(state)
    {
        if (held)
            ++held->refs;
    }
    StateRef(const StateRef& other) : StateRef(other.held) {}
    StateRef(StateRef&& other) noexcept : held(std::exchange(other.held, nullptr)) {}
    StateRef& operator=(StateRef other) noexcept
    {
        std::swap(held, other.held);
        return *this;
    }
    ~StateRef()
    {
        if (held && --held->refs == 0)
            delete held;
    }

    // A new state holding the used bits of a stream (none: an empty one).
    static StateRef copyOf(const CBitStream& source)
    {
        StateRef made(new SharedState());
        CBitStream& bits = made.held->bits;
        const u32 used = source.getBitsUsed();
        if (used > 0) {
            bits.data.resize((size_t(used) + 7) / 8, 0);
            bits.writeBitStream(&source, 0, static_cast<s32>(used));
        }
        return made;
    }
    // A new state that takes over a stream's bytes, cursor and used bits.
    static StateRef adopt(std::unique_ptr<CBitStream> source)
    {
        StateRef made(new SharedState());
        if (source) {
            CBitStream& bits = made.held->bits;
            bits.data.swap(source->data);
            bits.bitIndex = source->bitIndex;
            bits.bitsUsed = source->bitsUsed;
            bits.autoGrow = source->autoGrow;
        }
        return made;
    }

    CBitStream* get() const { return held ? &held->bits : nullptr; }
    // The number of references to the state held (0 for none).
    u32 useCount() const { return held ? held->refs : 0; }
    explicit operator bool() const { return held != nullptr; }
    // Asks the processor for the state's stream (its fields, not its bytes).
    void prefetch() const
    {
        if (held)
            __builtin_prefetch(held);
    }

private:
    SharedState* held = nullptr;
};

class StateMap
{
public:
    // The copy stored under a tick, or null.
    CBitStream* find(u32 tick) const
    {
        if (cached && cachedTick == tick)
            return cached;
        auto it = entries.find(tick);
        return it == entries.end() ? nullptr : it->second.get();
    }
    // Stores a copy under a tick (replacing one there); it becomes the cached entry.
    CBitStream& insert(u32 tick, std::unique_ptr<CBitStream> copy)
    {
        return insert(tick, StateRef::adopt(std::move(copy)));
    }
    // Stores a reference to a copy (which other maps may hold too) under a
    // tick, the same way.
    CBitStream& insert(u32 tick, StateRef copy)
    {
        CBitStream* raw = copy.get();
        if (entries.empty() || tick < lowest)
            lowest = tick;
        entries.insert_or_assign(tick, std::move(copy));
        cached = raw;
        cachedTick = tick;
        return *raw;
    }
    // Drops every entry below a tick. The keys are counters that mostly run
    // on by one, so the ticks from the lowest key held up to the tick are
    // looked up one by one when they are fewer than the slots (the usual
    // case, one or two of them), else every entry is visited.
    void eraseBelow(u32 tick)
    {
        if (!entries.empty() && tick > lowest) {
            if (u64(tick) - lowest <= entries.bucket_count()) {
                for (u32 key = lowest; key < tick && !entries.empty(); ++key)
                    entries.erase(key);
            } else {
                for (auto it = entries.begin(); it != entries.end();) {
                    if (it->first < tick)
                        it = entries.erase(it);
                    else
                        ++it;
                }
            }
            lowest = tick;
        }
        if (cached && cachedTick < tick)
            cached = nullptr;
    }
    // For a tick above 300 and more than 300 entries: drops those below tick - 300.
    void trim(u32 tick)
    {
        if (tick > 300 && entries.size() > 300)
            eraseBelow(tick - 300);
    }
    void clear()
    {
        entries.clear();
        cached = nullptr;
    }
    size_t size() const { return entries.size(); }

private:
    tsl::robin_map<u32, StateRef> entries;
    CBitStream* cached = nullptr;
    u32 cachedTick = 0;
    // No key held is below it (while there are entries).
    u32 lowest = 0;
};
