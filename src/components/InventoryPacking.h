#pragma once
// How buttons pack into the cells of a grid menu, without any GUI: each piece
// covers a block of cells and goes to the first top-left cell, row by row,
// where its whole block is free; a piece that meets an occupied cell stacks on
// the occupant instead when both share a stack limit and a caption and the
// occupant has room. The inventory asks it whether an item fits; the grid
// menu places its buttons by the same rule.
#include <string>
#include <vector>

#include "app/CoreTypes.h"

class CBlob;

struct GridPiece
{
    s32 width = 1;
    s32 height = 1;
    // How many pieces one stack may hold in all; below 1 nothing stacks.
    s32 stackLimit = 0;
    std::string caption;
};

class GridPacking
{
public:
    GridPacking(s32 columns, s32 rows);

    enum class Outcome { NoRoom, Placed, Stacked };
    struct Result
    {
        Outcome outcome = Outcome::NoRoom;
        // The top-left cell tried last: where the piece went or the cell of
        // the occupant it stacked on; -1 without room.
        s32 column = -1;
        s32 row = -1;
        // The index of the piece placed, or of the occupant stacked on; -1 without room.
        s32 piece = -1;
    };
    // Places (or stacks) one piece; pieces are numbered in the order they were placed.
    Result place(const GridPiece& piece);

    // The piece covering a cell, -1 for a free cell or one outside the grid.
    s32 pieceAt(s32 column, s32 row) const;
    // How many pieces are stacked on a placed piece (itself not counted).
    s32 stackedOn(s32 piece) const;
    s32 columns() const { return cols; }
    s32 rows() const { return rowCount; }

private:
    struct Entry
    {
        GridPiece piece;
        s32 stacked = 0;
    };
    s32 cols;
    s32 rowCount;
    std::vector<s32> cells;
    std::vector<Entry> entries;
};

// The piece an item blob covers in an inventory grid: its inventory slot
// size, its stack limit and its inventory name as the caption.
GridPiece inventoryPieceOf(const CBlob& item);

// Whether `candidate` still fits into a columns x rows grid after `items`
// have been packed into it in order.
bool fitsAfter(s32 columns, s32 rows, const std::vector<CBlob*>& items, const CBlob& candidate);
