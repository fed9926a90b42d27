#include "net/PeerBaselines.h"

#include <algorithm>
#include <cassert>
#include <cstring>

PeerBaselines::~PeerBaselines() { release(); }

void PeerBaselines::releaseCopy(SharedState* copy)
{
    // Given back rather than freed: the object's next copy (as a rule in
    // this tick or the next) takes it, with its bytes' room.
    if (copy && --copy->refs == 0)
        SharedState::giveBack(copy);
}

void PeerBaselines::release()
{
    for (u32 row = 0; row < rows; ++row) {
        RowHead& at = rowHead(row);
        releaseCopy(at.copy);
        at = RowHead{};
    }
    heads.reset();
    cells.reset();
    columnData.reset();
    columnByPump.clear();
    width = capacity = head = rows = heldRows = freeFrom = 0;
}

size_t PeerBaselines::columnsInUse() const
{
    size_t used = 0;
    for (u32 column = 0; column < width; ++column)
        used += owner(column) != 0;
    return used;
}

size_t PeerBaselines::rowsHeld() const
{
    size_t held = 0;
    for (u32 row = 0; row < rows; ++row)
        held += rowHead(row).users != 0;
    return held;
}

CBitStream* PeerBaselines::find(u32 pumpId, u32 tick) const
{
    const s32 column = columnOf(pumpId);
    if (column < 0 || tick == 0 || count(u32(column)) == 0 || last(u32(column)) < tick)
        return nullptr;
    // From the newest row back: the common lookup is a recent counter.
    for (u32 row = rows; row-- > 0;) {
        const u32 held = cell(row, u32(column));
        if (held == tick)
            return rowHead(row).copy ? &rowHead(row).copy->bits : nullptr;
        if (held != 0 && held < tick)
            return nullptr;
    }
    return nullptr;
}

u32 PeerBaselines::columnFor(u32 pumpId)
{
    const s32 known = columnOf(pumpId);
    if (known >= 0)
        return u32(known);
    // The columns before freeFrom all have pumps: an object new to many
    // pumps in a tick takes its columns one after another, without a walk
    // over the taken ones for each.
    u32 column = freeFrom;
    while (column < width && owner(column) != 0)
        ++column;
    if (column == width)
        widen(width + 8);
    freeFrom = column + 1;
    if (pumpId >= columnByPump.size())
        columnByPump.resize(std::max<size_t>(pumpId + 1, 2 * columnByPump.size()), 0);
    columnByPump[pumpId] = u16(column + 1);
    owner(column) = pumpId + 1;
    count(column) = last(column) = first(column) = 0;
    return column;
}

void PeerBaselines::widen(u32 columns)
{
    std::unique_ptr<u32[]> data(new u32[4 * size_t(columns)]());
    for (u32 part = 0; part < 4; ++part)
        for (u32 column = 0; column < width; ++column)
            data[part * size_t(columns) + column] = columnData[part * size_t(width) + column];
    if (capacity > 0) {
        std::unique_ptr<u32[]> wider(new u32[size_t(capacity) * columns]());
        for (u32 row = 0; row < rows; ++row)
            std::memcpy(&wider[size_t(slot(row)) * columns], &cells[size_t(slot(row)) * width], width * sizeof(u32));
        cells = std::move(wider);
    }
    columnData = std::move(data);
    width = columns;
}

CBitStream& PeerBaselines::insertAny(u32 pumpId, u32 tick, const StateRef& copy)
{
    SharedState* const state = copy.held;
    assert(state);
    CBitStream& bits = state->bits;
    if (tick == 0)
        return bits;
    const u32 column = columnFor(pumpId);
    if (count(column) > 0 && last(column) >= tick) {
        // Not after the pump's last entry: found by its place among the
        // pump's entries (from its first; the replication step stores only
        // after the last, or once more under the last).
        u32 row = first(column) - firstRowNumber;
        while (cell(row, column) == 0 || cell(row, column) < tick)
            ++row;
        if (cell(row, column) == tick) {
            RowHead& at = rowHead(row);
            if (at.copy == state)
                return bits;
            if (at.users == 1) {
                // A row of this pump alone: its copy changes in place.
                ++state->refs;
                releaseCopy(std::exchange(at.copy, state));
                return bits;
            }
            // The entry leaves its shared row, and the counter is stored
            // again as a new one.
            emptyCell(row, column);
            if (--count(column) > 0 && last(column) == tick)
                for (u32 at = row; at-- > 0;)
                    if (cell(at, column) != 0) {
                        last(column) = cell(at, column);
                        break;
                    }
            dropEmptyEnds();
            refindFirsts();
            return insert(pumpId, tick, copy);
        }
        // Between two of the pump's entries, or before its first: a row of
        // its own, just before the pump's next entry.
        makeRoom();
        row = first(column) - firstRowNumber;
        while (cell(row, column) == 0 || cell(row, column) < tick)
            ++row;
        insertRowAt(row);
        ++state->refs;
        rowHead(row) = RowHead{state, 1};
        ++heldRows;
        cell(row, column) = tick;
        ++count(column);
        refindFirsts();
        return bits;
    }
    // The common store: after the pump's last entry. Into the last row when
    // it holds the same copy and this pump's cell there is free (the other
    // pumps written with this state this tick), else into a new row.
    u32 row = rows;
    if (rows > 0 && rowHead(rows - 1).copy == state && cell(rows - 1, column) == 0) {
        row = rows - 1;
        ++rowHead(row).users;
    } else {
        makeRoom();
        row = rows++;
        ++state->refs;
        rowHead(row) = RowHead{state, 1};
        ++heldRows;
    }
    assert(cell(row, column) == 0);
    cell(row, column) = tick;
    if (count(column)++ == 0)
        first(column) = firstRowNumber + row;
    last(column) = tick;
    return bits;
}

void PeerBaselines::emptyCell(u32 row, u32 column)
{
    cell(row, column) = 0;
    RowHead& at = rowHead(row);
    if (--at.users == 0) {
        --heldRows;
        releaseCopy(std::exchange(at.copy, nullptr));
    }
}

void PeerBaselines::dropEmptyEnds()
{
    while (rows > 0 && rowHead(0).users == 0) {
        head = (head + 1) & (capacity - 1);
        ++firstRowNumber;
        --rows;
    }
    while (rows > 0 && rowHead(rows - 1).users == 0)
        --rows;
}

void PeerBaselines::eraseBelow(u32 pumpId, u32 tick)
{
    const s32 found = columnOf(pumpId);
    if (found < 0)
        return;
    const u32 column = u32(found);
    u32 row = first(column) - firstRowNumber;
    for (; count(column) > 0 && row < rows; ++row) {
        const u32 held = cell(row, column);
        if (held == 0)
            continue;
        if (held >= tick)
            break;
        emptyCell(row, column);
        --count(column);
    }
    if (count(column) > 0)
        first(column) = firstRowNumber + row;
    dropEmptyEnds();
    shrinkWhenSparse();
}

void PeerBaselines::shrinkWhenSparse()
{
    if (capacity <= kLeastRoomKept)
        return;
    assert(heldRows == rowsHeld());
    const u32 held = heldRows;
    if (held * 4 > capacity)
        return;
    // Room for twice the rows held (a power of two), the held rows moved
    // to its start in their order: the room a burst of rows made (many
    // peers written over a few ticks) is not kept for good.
    u32 smaller = kLeastRoomKept;
    while (smaller < held * 2)
        smaller *= 2;
    reallocate(smaller);
}

void PeerBaselines::dropBeforeAcknowledged(u32 pumpId, u32 acknowledged)
{
    const s32 found = columnOf(pumpId);
    if (found < 0 || count(u32(found)) < 2)
        return;
    const u32 column = u32(found);
    // The common case: the oldest entry is the acknowledged one or newer.
    if (cell(first(column) - firstRowNumber, column) >= acknowledged)
        return;
    // One walk from the first entry: each entry at or below the
    // acknowledged counter drops the one before it, so that the newest of
    // them is the pump's first (as eraseBelow of its counter leaves it).
    u32 heldRow = first(column) - firstRowNumber;
    for (u32 row = heldRow + 1; row < rows; ++row) {
        const u32 at = cell(row, column);
        if (at == 0)
            continue;
        if (at > acknowledged)
            break;
        emptyCell(heldRow, column);
        --count(column);
        heldRow = row;
    }
    first(column) = firstRowNumber + heldRow;
    dropEmptyEnds();
    shrinkWhenSparse();
}

void PeerBaselines::clear(u32 pumpId)
{
    const s32 found = columnOf(pumpId);
    if (found < 0)
        return;
    const u32 column = u32(found);
    for (u32 row = first(column) - firstRowNumber; count(column) > 0 && row < rows; ++row)
        if (cell(row, column) != 0) {
            emptyCell(row, column);
            --count(column);
        }
    assert(count(column) == 0);
    count(column) = last(column) = first(column) = owner(column) = 0;
    columnByPump[pumpId] = 0;
    freeFrom = std::min(freeFrom, column);
    dropEmptyEnds();
    if (columnsInUse() == 0) {
        assert(rows == 0);
        release();
    }
}

void PeerBaselines::makeRoom()
{
    if (rows < capacity)
        return;
    assert(heldRows == rowsHeld());
    if (capacity > 0 && heldRows <= capacity / 2) {
        // Half the rows or more are held by no pump: they go, the others
        // keep their order.
        u32 to = 0;
        for (u32 row = 0; row < rows; ++row) {
            if (rowHead(row).users == 0)
                continue;
            if (to != row) {
                rowHead(to) = std::exchange(rowHead(row), RowHead{});
                std::memcpy(&cell(to, 0), &cell(row, 0), width * sizeof(u32));
                std::memset(&cell(row, 0), 0, width * sizeof(u32));
            }
            ++to;
        }
        rows = to;
        refindFirsts();
        return;
    }
    reallocate(capacity == 0 ? 4 : capacity * 2);
}

void PeerBaselines::reallocate(u32 room)
{
    std::unique_ptr<RowHead[]> movedHeads(new RowHead[room]);
    std::unique_ptr<u32[]> movedCells(new u32[size_t(room) * width]());
    u32 to = 0;
    for (u32 row = 0; row < rows; ++row) {
        if (rowHead(row).users == 0)
            continue;
        movedHeads[to] = rowHead(row);
        std::memcpy(&movedCells[size_t(to) * width], &cell(row, 0), width * sizeof(u32));
        ++to;
    }
    heads = std::move(movedHeads);
    cells = std::move(movedCells);
    capacity = room;
    head = 0;
    rows = to;
    refindFirsts();
}

void PeerBaselines::insertRowAt(u32 row)
{
    assert(rows < capacity);
    for (u32 at = rows; at > row; --at) {
        rowHead(at) = rowHead(at - 1);
        std::memcpy(&cell(at, 0), &cell(at - 1, 0), width * sizeof(u32));
    }
    rowHead(row) = RowHead{};
    std::memset(&cell(row, 0), 0, width * sizeof(u32));
    ++rows;
}

void PeerBaselines::refindFirsts()
{
    for (u32 column = 0; column < width; ++column) {
        if (owner(column) == 0 || count(column) == 0)
            continue;
        u32 row = 0;
        while (row < rows && cell(row, column) == 0)
            ++row;
        first(column) = firstRowNumber + row;
    }
}

void PeerBaselines::prefetchForWrite() const
{
    if (!columnByPump.empty())
        __builtin_prefetch(columnByPump.data());
    // The columns' counts, last counters and first rows (the check against
    // the peer's acknowledgement reads the first).
    for (u32 offset = 0; offset < 3 * width; offset += 16)
        __builtin_prefetch(&columnData[offset], 1);
    if (capacity > 0) {
        if (rows > 0)
            __builtin_prefetch(&rowHead(rows - 1), 1);
        __builtin_prefetch(&heads[slot(rows)], 1);
    }
}

void PeerBaselines::prefetchCellsForWrite() const
{
    if (capacity == 0)
        return;
    // The first row's cells too (when it is not the last): most pumps'
    // oldest entry, which the check against the peer's acknowledgement reads.
    for (u32 row : {rows > 0 ? rows - 1 : rows, rows, rows > 1 ? 0 : rows}) {
        const uintptr_t begin = reinterpret_cast<uintptr_t>(&cells[size_t(slot(row)) * width]);
        const uintptr_t end = begin + width * sizeof(u32);
        for (uintptr_t line = begin & ~uintptr_t(63); line < end; line += 64)
            __builtin_prefetch(reinterpret_cast<const void*>(line), 1);
    }
    // The first row's copy: when the peers' acknowledgements have passed
    // that row, the last pump to let it go releases the copy (its count is
    // written), and a copy stored a few ticks ago has left the caches.
    if (rows > 1)
        if (const SharedState* copy = rowHead(0).copy)
            __builtin_prefetch(&copy->refs, 1);
}
