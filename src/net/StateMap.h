#pragma once
// A map from a snapshot counter to a copy of an object's state, with the last
// entry stored kept at hand: the common lookup is the state of the previous
// snapshot, which is also the last one stored.
//
// The copies are counted references: the server writes an object to every
// peer with the same state, so one copy of it is stored in the maps of all of
// them (a copy is never written once stored; only its cursor moves).
//
// The counters come in rising order (a map is filled by one pump's counter,
// which only goes on) and the oldest go first, so the entries are kept in a
// ring in counter order: storing is a write at its end, dropping the old ones
// a move of its start, a lookup a binary search. A counter below the last
// one stored still finds its place, by moving the later entries.
#include <algorithm>
#include <cassert>
#include <memory>
#include <utility>
#include <vector>

#include "app/CoreTypes.h"
#include "data/BitStream.h"

// One stored state and the number of references to it. Main thread only:
// the count is a plain integer.
class SharedState
{
public:
    CBitStream bits;

    // A state to fill, empty and unreferenced: one given back before (with
    // its buffer's room kept) or a new one. A replicated object takes one a
    // delta and gives its states back by the hundred when it goes, so they
    // are kept for the next rather than freed and made again.
    static SharedState* make()
    {
        std::vector<SharedState*>& kept = spare();
        if (kept.empty())
            return new SharedState();
        SharedState* state = kept.back();
        kept.pop_back();
        // The kept ones lie all over memory and are taken one after another
        // (a reader takes one an object it reads): the next one's fields
        // are asked for now, so that its turn does not wait for them.
        if (!kept.empty()) {
            __builtin_prefetch(kept.back());
            __builtin_prefetch(&kept.back()->refs);
        }
        return state;
    }
    // A state no reference holds any longer: emptied and kept for make, or
    // freed once enough are kept (as is a large buffer).
    static void giveBack(SharedState* state)
    {
        std::vector<SharedState*>& kept = spare();
        if (kept.size() >= kSpareStates) {
            delete state;
            return;
        }
        CBitStream& bits = state->bits;
        if (bits.data.capacity() > kSpareBytes)
            std::vector<u8>().swap(bits.data);
        else
            bits.data.clear();
        bits.bitIndex = 0;
        bits.bitsUsed = 0;
        bits.autoGrow = true;
        bits.refCount = 1;
        state->refs = 0;
        kept.push_back(state);
    }
    static size_t spareCount() { return spare().size(); }

private:
    friend class StateRef;
    friend class PeerBaselines;
    static constexpr size_t kSpareStates = 8192;
    static constexpr size_t kSpareBytes = 256;
    static std::vector<SharedState*>& spare()
    {
        // Never destroyed: references may go during the process's exit.
        static std::vector<SharedState*>* const kept = new std::vector<SharedState*>();
        return *kept;
    }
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
            SharedState::giveBack(held);
    }

    // A new state holding the used bits of a stream (none: an empty one).
    static StateRef copyOf(const CBitStream& source)
    {
        StateRef made(SharedState::make());
        CBitStream& bits = made.held->bits;
        const u32 used = source.getBitsUsed();
        if (used > 0) {
            bits.data.assign((size_t(used) + 7) / 8, 0);
            bits.writeBitStream(&source, 0, static_cast<s32>(used));
        }
        return made;
    }
    // A new state that takes over a stream's bytes, cursor and used bits.
    static StateRef adopt(std::unique_ptr<CBitStream> source)
    {
        StateRef made(SharedState::make());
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
    explicit operator bool() const { return held != nullptr; }
    // Asks the processor for the state's stream (its fields, not its bytes).
    void prefetch() const
    {
        if (held)
            __builtin_prefetch(held);
    }

private:
    friend class StateMap;
    friend class PeerBaselines;
    SharedState* held = nullptr;
};

class StateMap
{
public:
    StateMap() = default;
    StateMap(StateMap&& other) noexcept { *this = std::move(other); }
    StateMap& operator=(StateMap&& other) noexcept
    {
        if (this != &other) {
            ring = std::move(other.ring);
            capacity = std::exchange(other.capacity, 0);
            head = std::exchange(other.head, 0);
            count = std::exchange(other.count, 0);
            cached = std::exchange(other.cached, nullptr);
            cachedTick = std::exchange(other.cachedTick, 0);
            lastTick = std::exchange(other.lastTick, 0);
        }
        return *this;
    }
    StateMap(const StateMap&) = delete;
    StateMap& operator=(const StateMap&) = delete;

    // The copy stored under a tick, or null.
    CBitStream* find(u32 tick) const
    {
        if (cached && cachedTick == tick)
            return cached;
        const u32 at = lowerBound(tick);
        return at < count && slot(at).tick == tick ? slot(at).state.get() : nullptr;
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
        if (count == 0 || lastTick < tick) {
            // The common store: at the end. The slot past the last entry
            // holds no state (every slot outside the entries is empty), so
            // it is written without being read first: an entry's lines are
            // then only stored to, and a store does not wait for memory.
            if (count == capacity)
                grow();
            Entry& end = slot(count);
            assert(!end.state.held);
            end.tick = tick;
            end.state.held = std::exchange(copy.held, nullptr);
            ++count;
            lastTick = tick;
        } else {
            const u32 at = lowerBound(tick);
            if (slot(at).tick == tick) {
                slot(at).state = std::move(copy);
            } else {
                if (count == capacity)
                    grow();
                for (u32 i = count; i > at; --i)
                    slot(i) = std::move(slot(i - 1));
                slot(at).tick = tick;
                slot(at).state = std::move(copy);
                ++count;
            }
        }
        cached = raw;
        cachedTick = tick;
        return *raw;
    }
    // Drops every entry below a tick.
    void eraseBelow(u32 tick)
    {
        while (count > 0 && slot(0).tick < tick) {
            slot(0).state = StateRef();
            head = (head + 1) & (capacity - 1);
            --count;
        }
        if (cached && cachedTick < tick)
            cached = nullptr;
    }
    // For a tick above 300 and more than 300 entries: drops those below tick - 300.
    void trim(u32 tick)
    {
        if (tick > 300 && count > 300)
            eraseBelow(tick - 300);
    }
    void clear()
    {
        ring.reset();
        capacity = head = count = 0;
        cached = nullptr;
    }
    size_t size() const { return count; }
    // Asks the processor for the place the next entry stored at the end goes.
    void prefetchEnd() const
    {
        if (count < capacity)
            __builtin_prefetch(&slot(count), 1);
    }
    // Asks for the cached entry's stream (its fields) and, once those are
    // in, for its first bytes: a snapshot's reader takes an object's
    // previous state as the baseline of its next delta.
    void prefetchCached() const
    {
        if (cached)
            __builtin_prefetch(cached);
    }
    void prefetchCachedBytes() const
    {
        if (cached)
            __builtin_prefetch(cached->getBytes());
    }

private:
    struct Entry
    {
        u32 tick = 0;
        StateRef state;
    };

    Entry& slot(u32 i) const { return ring[(head + i) & (capacity - 1)]; }
    // The position of the first entry whose tick is not below `tick`.
    u32 lowerBound(u32 tick) const
    {
        u32 low = 0, high = count;
        while (low < high) {
            const u32 mid = low + (high - low) / 2;
            if (slot(mid).tick < tick)
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    }
    void grow()
    {
        const u32 larger = capacity == 0 ? 4 : capacity * 2;
        std::unique_ptr<Entry[]> moved(new Entry[larger]);
        for (u32 i = 0; i < count; ++i)
            moved[i] = std::move(slot(i));
        ring = std::move(moved);
        capacity = larger;
        head = 0;
    }

    std::unique_ptr<Entry[]> ring;
    u32 capacity = 0; // a power of two, or 0
    u32 head = 0;
    u32 count = 0;
    CBitStream* cached = nullptr;
    u32 cachedTick = 0;
    // The last entry's tick (the highest), while there are entries: the
    // common store, at the end, is decided without reading the ring.
    u32 lastTick = 0;
};
