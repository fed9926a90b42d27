/*
 * Packs pieces into a grid of cells and answers whether one more would still find room. The
 * packing keeps two lists that belong together: a cell holds -1 or the number of the piece
 * covering it, and that number indexes the placed pieces with their stack counts. Placing a piece
 * is what changes them. The fit question builds a fresh grid on each call, so nothing carries over
 * between calls.
 */
#include "components/InventoryPacking.h"

#include "blob/Blob.h"

GridPacking::GridPacking(s32 columns, s32 rows)
    : cols(columns > 0 ? columns : 0), rowCount(rows > 0 ? rows : 0)
{
    cells.assign(static_cast<size_t>(cols) * static_cast<size_t>(rowCount), -1);
}

s32 GridPacking::pieceAt(s32 column, s32 row) const
{
    if (column < 0 || row < 0 || column >= cols || row >= rowCount)
        return -1;
    return cells[static_cast<size_t>(row) * cols + column];
}

s32 GridPacking::stackedOn(s32 piece) const
{
    return piece >= 0 && piece < static_cast<s32>(entries.size()) ? entries[piece].stacked : 0;
}

// The first candidate cell that has a free block or meets a stackable occupant decides, so a free
// block earlier in the scan wins over a matching stack further on.
GridPacking::Result GridPacking::place(const GridPiece& piece)
{
    Result result;
    if (cols < 1 || rowCount < 1)
        return result;
    const bool coversNothing = piece.width < 1 || piece.height < 1;
    for (s32 r = 0; r < rowCount; ++r) {
        for (s32 c = 0; c < cols; ++c) {
            // A piece that covers no cell takes the first candidate at once.
            bool fits = true;
            for (s32 y = r; fits && !coversNothing && y < r + piece.height; ++y) {
                for (s32 x = c; x < c + piece.width; ++x) {
                    if (x >= cols || y >= rowCount) {
                        fits = false;
                        break;
                    }
                    const s32 occupant = cells[static_cast<size_t>(y) * cols + x];
                    if (occupant < 0)
                        continue;
                    Entry& o = entries[occupant];
                    // The occupant itself counts towards the limit: with a limit of 3 it takes two
                    // more pieces, at stacked 0 and 1, and refuses the next at stacked 2.
                    if (o.piece.stackLimit >= 1 && o.stacked < o.piece.stackLimit - 1 &&
                        o.piece.stackLimit == piece.stackLimit && o.piece.caption == piece.caption) {
                        ++o.stacked;
                        result.outcome = Outcome::Stacked;
                        result.column = x;
                        result.row = y;
                        result.piece = occupant;
                        return result;
                    }
                    fits = false;
                    break;
                }
            }
            if (!fits)
                continue;
            const s32 index = static_cast<s32>(entries.size());
            entries.push_back(Entry{piece, 0});
            if (!coversNothing)
                for (s32 y = r; y < r + piece.height; ++y)
                    for (s32 x = c; x < c + piece.width; ++x)
                        cells[static_cast<size_t>(y) * cols + x] = index;
            result.outcome = Outcome::Placed;
            result.column = c;
            result.row = r;
            result.piece = index;
            return result;
        }
    }
    return result;
}

GridPiece inventoryPieceOf(const CBlob& item)
{
    GridPiece piece;
    piece.width = item.inventorySlotWidth;
    piece.height = item.inventorySlotHeight;
    piece.stackLimit = item.inventoryMaxStacks;
    piece.caption = item.inventoryName;
    return piece;
}

bool fitsAfter(s32 columns, s32 rows, const std::vector<CBlob*>& items, const CBlob& candidate)
{
    GridPacking grid(columns, rows);
    // An item that finds no room leaves the grid unchanged, and the packing goes on with the next
    // one.
    for (const CBlob* item : items)
        if (item)
            grid.place(inventoryPieceOf(*item));
    return grid.place(inventoryPieceOf(candidate)).outcome != GridPacking::Outcome::NoRoom;
}
