// The packing of pieces into a grid of cells that both the inventory and the
// grid menu follow: first free block in row-major order, stacking on an
// occupant with the same caption and stack limit while it has room.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "components/InventoryPacking.h"

namespace {
using Outcome = GridPacking::Outcome;

// Column and row name the top left cell of the block, for a stacked piece that of the occupant it
// joined.
struct Expect
{
    Outcome outcome;
    s32 column;
    s32 row;
};

// Pieces go into one grid in order, and expected[i] is the answer for pieces[i], so each result
// depends on the pieces before it.
struct Case
{
    const char* what;
    s32 columns, rows;
    std::vector<GridPiece> pieces;
    std::vector<Expect> expected;
};

// With the default limit of 0 pieces do not stack: four 1x1 pieces in a 3x1 grid fill three cells
// and the fourth finds no room.
GridPiece piece(s32 w, s32 h, s32 limit = 0, const char* caption = "")
{
    return GridPiece{w, h, limit, caption};
}

// A refused piece reports -1 for both column and row, so the position is checked even on failure.
const Expect none{Outcome::NoRoom, -1, -1};
Expect at(s32 c, s32 r) { return {Outcome::Placed, c, r}; }
Expect on(s32 c, s32 r) { return {Outcome::Stacked, c, r}; }
} // namespace

TEST(GridPacking, PiecesGoToTheFirstFreeBlockRowByRowAndStackWhereTheyMay)
{
    // The stack limit counts the bottom piece: with a limit of 3, one piece is placed, two stack
    // on it and the fourth is refused. A piece of width 0 covers no cell that could be occupied,
    // so it gets (0, 0) even in a full grid, but a grid without columns offers no candidate at
    // all.
    const std::vector<Case> cases = {
        {"a full 2x2", 2, 2, {piece(2, 2), piece(1, 1)}, {at(0, 0), none}},
        {"one row fills up", 3, 1, {piece(1, 1), piece(1, 1), piece(1, 1), piece(1, 1)}, {at(0, 0), at(1, 0), at(2, 0), none}},
        {"row-major order", 2, 2, {piece(2, 1), piece(1, 1), piece(1, 1), piece(2, 1)}, {at(0, 0), at(0, 1), at(1, 1), none}},
        {"a block skips an occupied cell", 3, 2, {piece(1, 1), piece(2, 2)}, {at(0, 0), at(1, 0)}},
        {"a block never hangs over the edge", 3, 2, {piece(2, 1), piece(2, 1), piece(2, 1)}, {at(0, 0), at(0, 1), none}},
        {"too wide for the grid", 2, 3, {piece(3, 1)}, {none}},
        {"a stack holds its limit in all", 1, 1,
         {piece(1, 1, 3, "Arrows"), piece(1, 1, 3, "Arrows"), piece(1, 1, 3, "Arrows"), piece(1, 1, 3, "Arrows")},
         {at(0, 0), on(0, 0), on(0, 0), none}},
        {"other captions do not stack", 1, 1, {piece(1, 1, 3, "Arrows"), piece(1, 1, 3, "Bolts")}, {at(0, 0), none}},
        {"other limits do not stack", 1, 1, {piece(1, 1, 3, "Arrows"), piece(1, 1, 4, "Arrows")}, {at(0, 0), none}},
        {"a limit of 1 never stacks", 1, 1, {piece(1, 1, 1, "Arrows"), piece(1, 1, 1, "Arrows")}, {at(0, 0), none}},
        {"a piece of no cells takes the first candidate", 1, 1, {piece(1, 1), piece(0, 1)}, {at(0, 0), at(0, 0)}},
        {"no columns, no room", 0, 2, {piece(0, 1)}, {none}},
    };
    for (const Case& c : cases) {
        GridPacking grid(c.columns, c.rows);
        // Stops the test before a shorter expected list could be read past its end.
        ASSERT_EQ(c.pieces.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const GridPacking::Result result = grid.place(c.pieces[i]);
            EXPECT_EQ(result.outcome, c.expected[i].outcome) << c.what << ", piece " << i;
            EXPECT_EQ(result.column, c.expected[i].column) << c.what << ", piece " << i;
            EXPECT_EQ(result.row, c.expected[i].row) << c.what << ", piece " << i;
        }
    }
}

TEST(GridPacking, APlacedBlockCoversItsCellsAndAStackCountsOnItsTop)
{
    GridPacking grid(3, 2);
    // Placed blocks are numbered from 0 in the order they go in, and pieceAt reports these
    // numbers.
    EXPECT_EQ(grid.place(piece(1, 1)).piece, 0);
    // Cell (0, 0) is taken, so the 2x2 block starts at column 1 and covers columns 1 and 2 in both
    // rows, leaving only (0, 1) free.
    EXPECT_EQ(grid.place(piece(2, 2, 2, "Bomb")).piece, 1);
    EXPECT_EQ(grid.pieceAt(0, 0), 0);
    EXPECT_EQ(grid.pieceAt(0, 1), -1);
    for (auto [c, r] : std::initializer_list<std::pair<int, int>>{{1, 0}, {2, 0}, {1, 1}, {2, 1}})
        EXPECT_EQ(grid.pieceAt(c, r), 1) << c << "," << r;
    // Column 3 lies just outside a grid 3 wide and reads as -1, the same as an empty cell.
    EXPECT_EQ(grid.pieceAt(3, 0), -1);
    // The next bomb meets the bomb's block before it finds the free cell below the first piece.
    const GridPacking::Result stacked = grid.place(piece(2, 2, 2, "Bomb"));
    EXPECT_EQ(stacked.outcome, Outcome::Stacked);
    EXPECT_EQ(stacked.piece, 1);
    // Counts only the pieces on top, not the bottom one, so 1 here already means two bombs.
    EXPECT_EQ(grid.stackedOn(1), 1);
    // The stack has reached its limit of 2, and the one free cell cannot hold a 2x2 block.
    EXPECT_EQ(grid.place(piece(2, 2, 2, "Bomb")).outcome, Outcome::NoRoom);
}
