#pragma once
// The states an object was written with for each peer, by the pump's
// snapshot counter: for every pump a map from counter to state copy, kept
// for all the pumps of one object together.
//
// The server writes an object for many of its peers in the same tick with
// the same state, so the maps are stored as rows: a row holds one state
// copy and, in one column a pump, the counter under which that pump stores
// it (0: the pump does not hold it). A pump's entries are its non-zero
// cells, in row order, which is also their counters' order. Storing the
// state of one tick for all the pumps it is written for fills one row, the
// cells side by side, instead of an entry in a map of each pump.
//
// Each pump's map behaves as a map of its own: a lookup finds the copy
// stored under a counter; storing under a counter already stored replaces
// its copy; dropping the entries below a counter and the trim (for a
// counter above 300 and more than 300 entries: drop those below counter -
// 300) count and drop that pump's entries alone; clearing a pump (its peer
// gone, or its record made afresh) frees its column. A row that no pump
// holds any more releases its copy at once; such rows at either end go, and
// those between are dropped when the rows need room.
//
// Counter 0 is never stored: a pump numbers its snapshots from 1, and an
// empty cell holds 0. Main thread only.
#include <cstddef>
#include <memory>
#include <vector>

#include "app/CoreTypes.h"
#include "data/BitStream.h"
#include "net/StateMap.h"

class PeerBaselines
{
public:
    PeerBaselines() = default;
    ~PeerBaselines();
    PeerBaselines(const PeerBaselines&) = delete;
    PeerBaselines& operator=(const PeerBaselines&) = delete;

    // One pump's map.
    class Map
    {
    public:
        // The copy stored under a counter, or null.
        CBitStream* find(u32 tick) const { return store->find(pump, tick); }
        size_t size() const { return store->size(pump); }
        // Stores a reference to a copy (which other pumps may hold too)
        // under a counter, replacing one stored there; the copy's stream.
        CBitStream& insert(u32 tick, const StateRef& copy) { return store->insert(pump, tick, copy); }
        CBitStream& insert(u32 tick, std::unique_ptr<CBitStream> copy)
        {
            return store->insert(pump, tick, StateRef::adopt(std::move(copy)));
        }
        // Drops every entry below a counter.
        void eraseBelow(u32 tick) { store->eraseBelow(pump, tick); }
        // For a counter above 300 and more than 300 entries: drops those
        // below counter - 300.
        void trim(u32 tick) { store->trim(pump, tick); }
        // Drops every entry older than the newest one stored at or below a
        // counter the peer has acknowledged (the state it holds).
        void dropBeforeAcknowledged(u32 acknowledged) { store->dropBeforeAcknowledged(pump, acknowledged); }
        void clear() { store->clear(pump); }
        // Room for this many pumps' columns at once (see reserveColumns).
        void reserveColumns(u32 columns) { store->reserveColumns(columns); }

    private:
        friend class PeerBaselines;
        Map(PeerBaselines* store_, u32 pump_) : store(store_), pump(pump_) {}
        PeerBaselines* store;
        u32 pump;
    };
    Map of(u32 pumpId) { return Map(this, pumpId); }

    CBitStream* find(u32 pumpId, u32 tick) const;
    size_t size(u32 pumpId) const
    {
        const s32 column = columnOf(pumpId);
        return column < 0 ? 0 : count(u32(column));
    }
    CBitStream& insert(u32 pumpId, u32 tick, const StateRef& copy)
    {
        // The common store, made here: after the pump's last entry, into
        // the last row, which the pumps written with the same copy before
        // this one in the tick made.
        const s32 column = columnOf(pumpId);
        if (column >= 0 && rows > 0 && tick != 0) {
            const u32 at = u32(column);
            RowHead& row = rowHead(rows - 1);
            u32& held = cell(rows - 1, at);
            if (row.copy == copy.held && held == 0 && (count(at) == 0 || last(at) < tick)) {
                held = tick;
                ++row.users;
                if (count(at)++ == 0)
                    first(at) = firstRowNumber + rows - 1;
                last(at) = tick;
                return copy.held->bits;
            }
        }
        return insertAny(pumpId, tick, copy);
    }
    void eraseBelow(u32 pumpId, u32 tick);
    void trim(u32 pumpId, u32 tick)
    {
        if (tick > 300 && size(pumpId) > 300)
            eraseBelow(pumpId, tick - 300);
    }
    // A peer that acknowledged the snapshot under `acknowledged` holds the
    // newest state stored at or below it: the pump's entries before that
    // one go.
    void dropBeforeAcknowledged(u32 pumpId, u32 acknowledged);
    // Forgets a pump's entries and frees its column.
    void clear(u32 pumpId);
    // Room for at least this many columns, made in one step: an object new
    // to many pumps in one tick would otherwise widen its rows eight
    // columns at a time, copying them each time.
    void reserveColumns(u32 columns)
    {
        if (columns > width)
            widen((columns + 7) & ~7u);
    }

    // What the store holds: the rows (those no pump holds included), the
    // room for them, and the columns pumps have.
    size_t rowCount() const { return rows; }
    size_t rowsHeld() const;
    size_t rowRoom() const { return capacity; }
    size_t columnsInUse() const;

    // The writer's look ahead, in two steps: the pumps' columns and the
    // heads of the last row and of the next one; then their cells.
    void prefetchForWrite() const;
    void prefetchCellsForWrite() const;

private:
    struct RowHead
    {
        SharedState* copy = nullptr;
        u32 users = 0;
    };

    u32 slot(u32 row) const { return (head + row) & (capacity - 1); }
    u32& cell(u32 row, u32 column) const { return cells[size_t(slot(row)) * width + column]; }
    RowHead& rowHead(u32 row) const { return heads[slot(row)]; }
    // The column of a pump, or -1.
    s32 columnOf(u32 pumpId) const
    {
        return pumpId < columnByPump.size() ? s32(columnByPump[pumpId]) - 1 : -1;
    }
    u32 columnFor(u32 pumpId);
    CBitStream& insertAny(u32 pumpId, u32 tick, const StateRef& copy);
    u32& count(u32 column) const { return columnData[column]; }
    u32& last(u32 column) const { return columnData[width + column]; }
    u32& first(u32 column) const { return columnData[2 * width + column]; }
    u32& owner(u32 column) const { return columnData[3 * width + column]; }

    // One reference fewer to a row's copy; the last gives it back.
    static void releaseCopy(SharedState* copy);
    // Empties one cell (the row's copy released when no pump holds it).
    void emptyCell(u32 row, u32 column);
    void dropEmptyEnds();
    // Room for one more row: the empty rows dropped, or more room.
    void makeRoom();
    // Less room, when a quarter of it or less is held (after entries go).
    void shrinkWhenSparse();
    static constexpr u32 kLeastRoomKept = 8;
    // Room for `room` rows (at least the rows held), the held rows moved to
    // its start in their order.
    void reallocate(u32 room);
    void insertRowAt(u32 row);
    void refindFirsts();
    void widen(u32 columns);
    void release();

    // Pump id -> column + 1 (0: none).
    std::vector<u16> columnByPump;
    // Per column: entry count, last counter, the first entry's row number
    // (rows are numbered from the first ever stored), owner pump id + 1.
    std::unique_ptr<u32[]> columnData;
    u32 width = 0;
    std::unique_ptr<RowHead[]> heads;
    std::unique_ptr<u32[]> cells;
    u32 capacity = 0; // a power of two, or 0
    u32 head = 0;
    u32 rows = 0;
    // The rows some pump holds.
    u32 heldRows = 0;
    // The number of the row at the start.
    u32 firstRowNumber = 0;
    // Every column before this one has a pump.
    u32 freeFrom = 0;
};
