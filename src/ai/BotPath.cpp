/*
 * Draws a tile path as arrows by turning each tile into the screen position of its centre and
 * joining neighbours in order.
 */
#include "ai/BotPath.h"

#include <cmath>

#include "app/WorldPainter.h"
#include "map/Map.h"
#include "map/MapHostServices.h"

void CBotPath::debugDraw(const std::vector<TilePos>& path, s32 highlight, SColor colour)
{
    CWorldPainter* draw = getWorldPainter();
    const MapHostServices& services = mapHostServices();
    CMap* map = services.worldMap ? services.worldMap() : nullptr;
    if (!draw || !map || path.size() < 2)
        return;
    const f32 size = map->tilesize;
    auto centre = [&](const TilePos& tile) {
        return draw->toScreen(Vec2f(std::trunc(f32(tile.x) * size) + size * 0.5f,
                                    std::trunc(f32(tile.y) * size) + size * 0.5f));
    };
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        SColor c = colour;
        c.setAlpha(0xFF);
        // Compared as signed values, so a negative highlight matches no segment. Segment i joins
        // path[i] and path[i + 1], so three tiles give segments 0 and 1.
        if (s64(i) == s64(highlight)) {
            c.setRed(0x16);
            c.setBlue(0xFF);
        }
        draw->arrowLine(centre(path[i]), centre(path[i + 1]), c);
    }
}
