/*
 * Sorts tile type numbers into kinds by fixed values and inclusive ranges; the two sets at the end
 * are unions of the kinds above.
 */
#include "map/Tile.h"

namespace {
constexpr bool in(u32 v, u32 lo, u32 hi) { return v >= lo && v <= hi; }
} // namespace

bool isTileGround(u32 t) { return t == 16 || in(t, 29, 31); }
bool isTileGroundBack(u32 t) { return t == 32; }
bool isTileGrass(u32 t) { return in(t, 25, 28); }
bool isTileCastle(u32 t) { return t == 48 || in(t, 58, 63) || t == 224; }
bool isTileGold(u32 t) { return t == 80 || in(t, 91, 94); }
bool isTileThickStone(u32 t) { return t == 208 || in(t, 214, 218); }
// Thick stone counts as stone too, so 208 and 214 to 218 pass both tests.
bool isTileStone(u32 t) { return t == 96 || in(t, 100, 104) || isTileThickStone(t); }
bool isTileBedrock(u32 t) { return t == 106; }
bool isTileWood(u32 t) { return in(t, 196, 203); }
bool isTileSand(u32) { return false; }

bool isTileSolidKind(u32 t)
{
    return isTileGround(t) || isTileCastle(t) || isTileGold(t) || isTileStone(t) || isTileBedrock(t) || isTileWood(t);
}

// Unlike the solid set, this leaves out castle and wood.
bool isTileGroundStuff(u32 t)
{
    return isTileGround(t) || isTileGroundBack(t) || isTileGold(t) || isTileStone(t) || isTileBedrock(t);
}
