#pragma once
// A map from a snapshot counter to a copy of an object's state, with the last
// entry stored kept at hand: the common lookup is the state of the previous
// snapshot, which is also the last one stored.
#include <memory>

#include <tsl/robin_map.h>

#include "app/CoreTypes.h"
#include "data/BitStream.h"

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
        CBitStream* raw = copy.get();
        entries[tick] = std::move(copy);
        cached = raw;
        cachedTick = tick;
        return *raw;
    }
    // Drops every entry below a tick.
    void eraseBelow(u32 tick)
    {
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->first < tick)
                it = entries.erase(it);
            else
                ++it;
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
    tsl::robin_map<u32, std::unique_ptr<CBitStream>> entries;
    CBitStream* cached = nullptr;
    u32 cachedTick = 0;
};
