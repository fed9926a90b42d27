// The built-in behaviour of the built-in tile kinds (up to 255): their
// default flags and support, their damage stages and their drawing variations.
#include <cmath>
#include <cstdlib>

#include "map/Map.h"
#include "map/MapChunkLayer.h"
#include "map/MapHostServices.h"
#include "app/Random.h"

namespace {
// Both bounds are inclusive: in(k, 25, 28) holds for 25 and for 28.
constexpr bool in(u32 v, u32 lo, u32 hi) { return v >= lo && v <= hi; }
} // namespace

// Derives flags and support from the tile's kind and dirt, replacing whatever flags the tile had.
// With legacyTileDestroy off, or for kinds above 255, the tile stays untouched.
void CMap::SetDefaultTileFlags(Tile& tile) const
{
    const u32 k = tile.type;
    if (!legacyTileDestroy || k > 255)
        return;
    const bool solid = k == 16 || in(k, 29, 31) || k == 48 || in(k, 58, 63) || k == 80 || in(k, 91, 94) || k == 96 ||
                       in(k, 100, 104) || k == 106 || in(k, 196, 203) || k == 208 || in(k, 214, 218) || k == 224;
    // Kinds outside the solid list all pass light and water, including ones no later list names:
    // 128 ends with just these two flags and support 0.
    u16 flags = solid ? u16(SOLID | COLLISION) : u16(LIGHT_PASSES | WATER_PASSES);
    if (in(k, 25, 28) || k == 32 || k == 64 || in(k, 76, 79) || in(k, 205, 207) || k == 227)
        flags |= BACKGROUND;
    // Dirt blocks the light: kind 0 with dirt 0 is a source, while the same kind with dirt 50 is
    // not.
    if (tile.dirt == 0 && (k == 0 || in(k, 25, 28) || k == 78 || k == 79 || k == 207))
        flags |= LIGHT_SOURCE;
    if (in(k, 25, 28) || in(k, 196, 203) || in(k, 205, 207))
        flags |= FLAMMABLE;
    const MapRulesValues rules = mapRulesValues();
    u8 support = 0;
    // This group has a fixed 255, and takes in 32 although that kind is not solid. The next two
    // groups follow the rules, by default 4 and 3; kinds in no group keep 0.
    if (k == 16 || in(k, 29, 32) || k == 80 || in(k, 91, 94) || k == 96 || in(k, 100, 104) || k == 106 || k == 208 ||
        in(k, 214, 218))
        support = 255;
    else if (k == 48 || in(k, 58, 64) || in(k, 76, 79) || k == 224 || k == 227)
        support = rules.support_cost_castle;
    else if (in(k, 196, 203) || in(k, 205, 207))
        support = rules.support_cost_wood;
    if (k == 0)
        flags |= kFreshTileFlags;
    tile.flags = flags;
    tile.support = support;
}

// Moves the tile at pos one stage along its family's chain, if the switch for that family is on.
// Damage is not summed up: any amount below 10 advances one stage, and 10 or more goes straight to
// kind 0. A position outside the map does nothing.
void CMap::DamageTileLegacy(bool ground, bool stone, bool castleAndWood, bool gold, const Vec2f& pos, f32 damage)
{
    if (tilesize <= 0.0f)
        return;
    const u32 offset = getTileOffset(pos);
    if (offset >= tileCount || offset >= tiles.size())
        return;
    const Tile old = tiles[offset];
    const u32 k = old.type;
    const bool destroy = damage >= 10.0f;
    bool change = false;
    // Set for the ground family alone: its new tile starts as a copy of the old one, so fields
    // such as dirt go along. The other families start from a default Tile.
    bool carry = false;
    u32 next = k;
    // A destroying hit overrides the requested stage: kind 94 goes to 32 at damage 5, but to 0 at
    // damage 10.
    auto stage = [&](u32 v) {
        next = destroy ? 0 : v;
        change = true;
    };
    // The chains are 25, 26, 27, 28, 0 and 16, 29, 30, 31, 0.
    if (ground && k <= 31 && (in(k, 25, 28) || k == 16 || in(k, 29, 31))) {
        carry = true;
        if (k == 28 || k == 31)
            stage(0);
        else if (k == 16)
            stage(29);
        else
            stage(k + 1);
    } else if (stone && (k == 96 || in(k, 100, 104) || k == 208 || in(k, 214, 218) || k == 106)) {
        // Kind 106 has no stages: below 10 damage it does not change. 208 runs through 214 to 218,
        // then joins the other chain at 100 and ends after 104, eleven hits in all; 96 enters at
        // 100 and takes six.
        if (k == 106) {
            if (destroy)
                stage(0);
        } else if (k == 96)
            stage(100);
        else if (k == 104)
            stage(0);
        else if (k == 208)
            stage(214);
        else if (k == 218)
            stage(100);
        else
            stage(k + 1);
    } else if (castleAndWood && (k == 48 || k == 224 || in(k, 58, 63) || k == 64 || k == 227 || in(k, 76, 79))) {
        // 48 enters at 58 and 224 one stage later at 59, both ending after 63. 64 enters at 76 and
        // 227 at 77, ending after 79. So 48 takes seven hits and 224 six.
        if (k == 48)
            stage(58);
        else if (k == 224)
            stage(59);
        else if (k == 63 || k == 79)
            stage(0);
        else if (k == 64)
            stage(76);
        else if (k == 227)
            stage(77);
        else
            stage(k + 1);
    } else if (gold && (k == 80 || in(k, 91, 94))) {
        // Worn down by stages, this chain ends in 32 instead of 0: 80, 91, 92, 93, 94, 32.
        if (k == 80)
            stage(91);
        else if (k == 94)
            stage(32);
        else
            stage(k + 1);
    } else if (castleAndWood && (in(k, 196, 203) || in(k, 205, 207))) {
        // 196 skips to 200 and is gone after 203, five hits in all. 205 and 206 share the single
        // stage 207.
        if (k == 196)
            stage(200);
        else if (k == 203 || k == 207)
            stage(0);
        else if (k == 205 || k == 206)
            stage(207);
        else
            stage(k + 1);
    }
    if (change) {
        Tile tile;
        if (carry)
            tile = old;
        tile.type = TileType(next);
        server_SetTile(pos, tile);
    }
    // Runs even when no stage changed, and reads the tile afresh instead of using old, so it tests
    // the state after server_SetTile. Grass over a tile that is not solid is cleared. The first
    // comparison keeps the top row from indexing before the array.
    if (offset >= tilemapwidth && offset < tiles.size() && !(tiles[offset].flags & SOLID) &&
        isTileGrass(tiles[offset - tilemapwidth].type)) {
        const u32 above = offset - tilemapwidth;
        // Turns the index into the tile's centre: with width 100 and tilesize 8, index 250 is
        // column 50, row 2, so (404, 20).
        server_SetTile(Vec2f((f32(above % tilemapwidth) + 0.5f) * tilesize, (f32(above / tilemapwidth) + 0.5f) * tilesize),
                       Tile());
    }
}

// Chooses the frame to draw from the neighbours, the coordinates and a hash of them. It draws no
// random numbers, so an unchanged map looks the same each time. kind comes in as the tile's kind
// and leaves as the frame; k keeps the original for the tests.
void CMap::TileVariation(u32 x, u32 y, u16& kind, u16& behind, bool& mirror, bool& flip, bool& rotate,
                         bool& foreground) const
{
    mirror = flip = rotate = false;
    foreground = true;
    behind = 0;
    const s64 W = tilemapwidth, H = tilemapheight;
    // Cells outside the map read as kind 0, so the map's border looks like open space to the tests
    // below.
    auto at = [&](s64 cx, s64 cy) -> u32 {
        if (cx < 0 || cy < 0 || cx >= W || cy >= H)
            return 0;
        size_t o = size_t(cx + cy * W);
        return o < tiles.size() ? tiles[o].type : 0;
    };
    const s64 X = x, Y = y;
    const u32 k = kind;
    // Checkerboard parity, which alternates two frames between direct neighbours.
    const u32 p = u32((X + Y) % 2);
    // The hash starts from x * y, so (2, 3) and (3, 2) give equal values, and row 0 and column 0
    // give h = 0 throughout.
    const s32 v = s32(u32(x) * u32(y));
    s32 h = s32(u32(v) ^ (u32(v) << 11));
    h = h ^ (h >> 8);
    const s32 M = h ^ 0x549139A;
    // Widened before negating, because the smallest s32 has no positive counterpart in 32 bits.
    const u32 hm = u32(h < 0 ? -(s64)h : h);
    const u32 Mm = u32(M < 0 ? -(s64)M : M);
    const u32 above = at(X, Y - 1), below = at(X, Y + 1), left = at(X - 1, Y), right = at(X + 1, Y);
    const u8 dirt = (size_t(X + Y * W) < tiles.size()) ? tiles[size_t(X + Y * W)].dirt : 0;
    auto castleBack = [](u32 t) { return t == 64 || in(t, 76, 79); };
    auto castle = [](u32 t) { return t == 48 || in(t, 58, 63) || t == 224; };
    auto solid = [](u32 t) { return isTileSolidKind(t); };
    // Only dirt from 1 to 99 puts frame 32 behind the tile; 0 and values from 100 up leave behind
    // at 0.
    auto behindGround = [&]() {
        if (dirt >= 1 && dirt <= 99)
            behind = 32;
    };
    // The first match wins, so the order matters: a tile open both above and to the left gets 16,
    // not 19. Frames 17, 21 and 22 are reached only when all four direct neighbours are filled; 17
    // then marks an empty cell two up or diagonally above.
    if (k == 16) {
        if (in(above, 25, 28))
            kind = u16(23 + p);
        else if (above == 0 || Y == 0)
            kind = 16;
        else if (below == 0)
            kind = 20;
        else if (left == 0 && right == 0)
            kind = u16(19 + (Y % 2));
        else if (left == 0)
            kind = 19;
        else if (right == 0)
            kind = 18;
        else if (at(X, Y - 2) == 0 || at(X - 1, Y - 1) == 0 || at(X + 1, Y - 1) == 0)
            kind = 17;
        else
            kind = u16(21 + p);
        behindGround();
    } else if (k == 32) {
        foreground = false;
        const bool oa = above == 0, ob = below == 0, ol = left == 0, orr = right == 0;
        // One bit per empty side: above 1, below 2, left 4, right 8. Above and left make 5, frame
        // 38 as it is; above and right make 9, the same frame mirrored.
        const int open = (oa ? 1 : 0) | (ob ? 2 : 0) | (ol ? 4 : 0) | (orr ? 8 : 0);
        switch (open) {
        // With no side open, solid neighbours decide; otherwise a 2 x 2 pattern repeats, so (3, 2)
        // gives 33.
        case 0:
            if (!solid(above) && solid(below))
                kind = 37;
            else if (solid(above) && !solid(below))
                kind = 36;
            else
                kind = u16(32 + (X % 2) + 2 * (Y % 2));
            break;
        case 1: kind = 39; break;
        case 2: kind = 39, flip = true; break;
        case 4: kind = 39, mirror = rotate = true; break;
        case 8: kind = 39, rotate = true; break;
        case 3: kind = 40; break;
        case 12: kind = 40, rotate = true; break;
        case 5: kind = 38; break;
        case 9: kind = 38, mirror = true; break;
        case 6: kind = 38, flip = true; break;
        case 10: kind = 38, mirror = flip = true; break;
        // Three open sides share frame 41, turned by the side that is closed: 7 leaves the right
        // one.
        case 7: kind = 41, mirror = rotate = true; break;
        case 11: kind = 41, rotate = true; break;
        case 13: kind = 41; break;
        case 14: kind = 41, flip = true; break;
        default: kind = 41, rotate = true; break;
        }
    } else if (k == 48) {
        // Near the top and bottom borders the second cell counts as open without being looked at.
        const bool twoAboveOpen = Y <= 3 || !solid(at(X, Y - 2));
        const bool twoBelowOpen = Y >= H - 3 || !solid(at(X, Y + 2));
        if (castleBack(above) && twoAboveOpen)
            kind = 50;
        else if (castleBack(below) && twoBelowOpen)
            kind = 51, mirror = p == 0;
        else if (castle(above) && castle(below) && (castleBack(left) || left == 227) && (castleBack(right) || right == 227))
            kind = 52, mirror = p == 0;
        else if (castle(above) && castle(below) && (castleBack(left) || castleBack(right)))
            kind = 52, mirror = castleBack(left);
        else
            kind = u16(48 + p);
    } else if (k == 64) {
        foreground = false;
        // The empty cell above is tested before the sides, and the sides before solid neighbours,
        // so a tile open above and left gets 69.
        if (above == 0 || Y == 0)
            kind = 69;
        else if (left == 0 && right == 0)
            kind = 68, mirror = p == 0;
        else if (left == 0)
            kind = 68;
        else if (right == 0)
            kind = 68, mirror = true;
        else if (solid(below))
            kind = 65;
        else if (solid(above))
            kind = 64;
        else
            kind = u16(66 + p);
    } else if (in(k, 76, 79)) {
        foreground = false;
        behindGround();
    } else if (k == 80) {
        // Gives 80 to 84. Where h is 0, as in all of row 0, the result is 81.
        kind = u16(80 + Mm % 5);
    } else if (k == 96) {
        kind = u16(96 + p);
    } else if (k == 106) {
        if (Y > 0 && solid(above))
            kind = u16(106 + (u32(hm ^ 2) % 4));
        else
            kind = u16(109 + Mm % 3);
    } else if (k == 128 || k == 130) {
        // Only the lower end of a vertical run gets k + 1: of three stacked tiles the last one
        // changes, while a lone tile below the top row stays k.
        if ((Y == 0 || above == k) && !(Y == H - 1 || below == k))
            kind = u16(k + 1);
    } else if (k == 132 || k == 133) {
        foreground = false;
    } else if (k == 196) {
        mirror = ((X + Y) % 2) != 0;
        // The bottom row counts as having a back tile below, and the top row as having a solid one
        // above.
        const bool backBelow = Y == H - 1 || below == 64 || in(below, 76, 79) || in(below, 205, 207) || below == 227;
        const bool topSolid = Y == 0 || solid(above);
        if (backBelow)
            kind = topSolid ? 197 : 196;
        else if (solid(below))
            kind = topSolid ? 198 : 196;
        else
            kind = 196;
    } else if (in(k, 200, 203)) {
        rotate = true;
    } else if (k == 205) {
        foreground = false;
        const bool l = in(left, 205, 207) || solid(left);
        const bool r = in(right, 205, 207) || solid(right);
        // Held on both sides gives 205, on one side 206, mirrored when that side is the right, and
        // on neither 173.
        kind = l && r ? 205 : l ? 206 : r ? 206 : 173;
        mirror = !l && r;
    } else if (k == 206 || k == 207) {
        foreground = false;
        behindGround();
    } else if (k == 208) {
        kind = u16(208 + p);
    } else if (k == 224) {
        // Like kind 48, but the border margin is narrower: rows 0 and 1, and the last two.
        if (castleBack(above) && (Y <= 1 || !solid(at(X, Y - 2))))
            kind = 226;
        else if (castleBack(below) && (Y >= H - 2 || !solid(at(X, Y + 2))))
            kind = 225;
        else
            kind = 224;
    } else if (k == 227) {
        foreground = false;
        if (solid(below))
            kind = 228;
        else if (solid(above))
            kind = 231;
        else
            kind = u16(227 + (u32(hm ^ 2) % 4));
    }
}

// Defaults must come first: they overwrite the flags, so shapes folded in earlier would be lost.
void CMap::SetTileFlags_Legacy(u32 offset)
{
    if (offset >= tileCount || offset >= tiles.size())
        return;
    SetDefaultTileFlags(tiles[offset]);
    mapBlobs().ApplyShapesToTile(*this, offset);
}

// Puts a digit from low to high in place of the first '?'. Only one character is written, so high
// must not exceed 9. With 1 to 3, a draw of 0.5 gives '2'. A name without the mark comes back
// unchanged and uses no draw.
std::string ReplaceRandomVariant(const std::string& name, s32 low, s32 high)
{
    std::string out = name;
    const size_t mark = out.find('?');
    if (mark == std::string::npos)
        return out;
    const f32 u = engineRandom().NextFloat();
    out[mark] = char('0' + low + s32(std::floor(f32(high - low + 1) * u)));
    return out;
}

// Makes the particles of a tile change, chosen mainly by the old kind. From 249 live particles on
// nothing is made; sheet debris already stops at 150. Missing host callbacks are skipped.
void CMap::TileChangeEffect(TileType newType, TileType oldType, s32 amount, const Vec2f& pos)
{
    const MapHostServices& host = mapHostServices();
    const s32 alive = host.liveParticles ? host.liveParticles() : 0;
    if (alive >= 249)
        return;
    const u32 o = oldType, n = newType;
    // True for a change from 27 to 26, false from 26 to 27.
    const bool grassStep = in(n, 25, 28) && o >= n;
    const f32 ts = tilesize;
    // Debris: pixels of the old kind's sheet frame (not for a placed block,
    // a block put into air or a grass step).
    const bool placed = n == 48 || n == 64 || n == 196 || n == 205;
    // The last two tests guard the arithmetic below: no division by a zero row length, and no
    // frame of size 0.
    if (!placed && o != 0 && alive <= 149 && !grassStep && mapHasVideoDriver() && host.sheetDebris && tileSheet &&
        sheetTilesPerRow > 0 && ts >= 1.0f) {
        const s32 size = s32(ts);
        // With 16 tiles per row and size 8, kind 50 is column 2, row 3, so its frame starts at
        // (16, 24).
        const s32 left = s32(o % sheetTilesPerRow) * size, top = s32(o / sheetTilesPerRow) * size;
        const s32 chance = (n == 0 || n == 32 || n == 227 ? 2 : 14) * amount;
        host.sheetDebris(tileSheet, sheetWidth, sheetHeight, left, top, left + size, top + size, 30, chance, pos,
                         Vec2f(0.54f, 0.79f));
    }
    // Limits only what follows, not the debris above. Starting from 0, two calls get through
    // before the counter stops the rest; it is not lowered here.
    if (effectCooldown > 1)
        return;
    ++effectCooldown;
    // pos is the tile's corner, so fire is looked up half a tile further in. The result only holds
    // back the grass pieces at the end.
    const bool burning = fire && ts > 0.0f && fire->isSet(pos + Vec2f(ts * 0.5f, ts * 0.5f));
    const Vec2f centre = pos + Vec2f(ts * 0.5f, ts * 0.5f);
    auto draw10 = [] { return s32(std::floor(engineRandom().NextFloat() * 10.0f)); };
    // Makes nothing while the tile at pos is still solid.
    auto smokeAbove = [&](const char* file, f32 rise) {
        if (host.smokePuff && !isTileSolid(pos + Vec2f(ts * 0.5f, ts * 0.5f)))
            host.smokePuff(file, pos - Vec2f(0, rise), Vec2f(0, 0), 1.0f);
    };
    if (o == 16 || o == 29 || o == 30) {
        ReplaceRandomVariant("Sounds/dig_dirt?.ogg", 1, 3);
    } else if (o == 31) {
        // One piece more than the rounded-down draw: 0.5 gives two. With i and j both 9, a piece
        // leaves at (2, -4.05).
        const s32 pieces = 1 + s32(std::floor(engineRandom().NextFloat() * 3.0f));
        for (s32 k = 0; k < pieces && host.texturedPieceOnScreenLimited; ++k) {
            const s32 i = draw10(), j = draw10();
            host.texturedPieceOnScreenLimited("Sprites/dirts.png", centre,
                                              Vec2f(f32(i - 5) * 0.5f, f32(j - 5) * -0.6f - 1.65f));
        }
    } else if (o == 48 || in(o, 58, 62) || o == 224) {
        ReplaceRandomVariant("Entities/Structures/Sounds/PickStone?.ogg", 1, 3);
        smokeAbove("Sprites/Smoke.png", ts * 0.5f);
    } else if (o == 63) {
        smokeAbove("Sprites/Smoke.png", ts * 0.5f);
    } else if (o == 64 || in(o, 76, 78) || o == 227) {
        ReplaceRandomVariant("Entities/Structures/Sounds/PickStone?.ogg", 1, 3);
    } else if (o == 96 || in(o, 100, 103) || o == 208 || in(o, 214, 217) || o == 80 || in(o, 91, 93)) {
        ReplaceRandomVariant("Sounds/dig_stone?.ogg", 1, 3);
    } else if (o == 106) {
        // The same three pieces on every hit: the platform generator is
        // seeded afresh before each draw.
        static const unsigned kSeeds[3][2] = {{20, 20}, {120, 270}, {220, 520}};
        // vx lies between -2.0 and 1.9, vy between -3.9 and -2.0. Seeding also resets the sequence
        // for other users of std::rand.
        for (const auto& seeds : kSeeds) {
            std::srand(seeds[0]);
            const f32 vx = f32(std::rand() % 40) / 10.0f - 2.0f;
            std::srand(seeds[1]);
            const f32 vy = -(f32(std::rand() % 20) / 10.0f + 2.0f);
            if (host.rockPiece)
                host.rockPiece(centre, Vec2f(vx, vy));
        }
    } else if (in(o, 196, 203)) {
        smokeAbove("Sprites/dust.png", ts);
    }
    if (in(o, 25, 28) && !grassStep && !burning) {
        ReplaceRandomVariant("Sounds/cut_grass?.ogg", 1, 2);
        // i sets both offset and sideways speed, so pieces fly outwards: i = 9 starts 4 to the
        // right with speed 1.2. The vertical speed is never positive.
        for (int k = 0; k < 5 && host.texturedPieceOnScreen; ++k) {
            const s32 i = draw10(), j = draw10();
            const f32 dy = f32(j - 5) * 0.5f;
            host.texturedPieceOnScreen("Sprites/grassparts.png", pos + Vec2f(f32(i - 5), dy),
                                       Vec2f(0.3f * f32(i - 5), -0.3f * std::fabs(dy)));
        }
    }
}
