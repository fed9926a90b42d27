/*
 * Builds a PNG of the map over many calls, so that no single call has to colour a large map.
 * begin() checks the map and sizes the pixel buffer, step() fills it from the last position and,
 * after the last tile, encodes and sends, and release() frees the buffer. The done flag steers
 * this: step() does nothing once it is set.
 */
#include "web/MinimapUploader.h"

#include <png.h>

#include "console/Console.h"
#include "map/Map.h"

namespace {

void appendPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<u8>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

void say(const char* text)
{
    if (CConsole* console = getConsole())
        console->printDefault(text);
}

} // namespace

bool encodeMinimapPng(const std::vector<u32>& argb, u32 width, u32 height, std::vector<u8>& out)
{
    out.clear();
    if (width == 0 || height == 0 || argb.size() < size_t(width) * height)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<u8> row(size_t(width) * 4);
    // libpng reports errors by jumping back here, so the row buffer is built before this point and
    // the partly written output is dropped.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.clear();
        return false;
    }
    png_set_write_fn(png, &out, appendPngBytes, flushNothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (u32 y = 0; y < height; ++y) {
        for (u32 x = 0; x < width; ++x) {
            const u32 c = argb[size_t(y) * width + x];
            // 0xFF102030 becomes the bytes 10 20 30 FF: colour first, alpha last.
            row[x * 4 + 0] = u8(c >> 16);
            row[x * 4 + 1] = u8(c >> 8);
            row[x * 4 + 2] = u8(c);
            row[x * 4 + 3] = u8(c >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

void MinimapUploader::begin(CMap* map)
{
    release();
    // Set first, so that each early return below leaves nothing to do.
    done = true;
    begunMap = map;
    if (!map || map->tileCount == 0 || map->tilemapwidth == 0 || map->tilemapheight == 0)
        return;
    map->RefreshMinimapColourHook();
    width = s32(map->tilemapwidth);
    height = s32(map->tilemapheight);
    tileCount = s32(map->tileCount);
    // Tile numbers serve as row-by-row pixel positions, which holds only when the counts agree.
    if (u64(width) * u64(height) != u64(tileCount))
        return;
    pixels.assign(size_t(tileCount), 0);
    nextTile = 0;
    done = false;
}

void MinimapUploader::step(CMap* map, const Send& send)
{
    if (done)
        return;
    if (!map || map != begunMap || s32(map->tileCount) != tileCount || tileCount == 0) {
        done = true;
        return;
    }
    // A map of 120 tiles takes three steps of 50, 50 and 20.
    for (s32 n = 0; n < kMinimapTilesPerStep && nextTile < tileCount; ++n, ++nextTile)
        pixels[size_t(nextTile)] = map->getMinimapColour(u32(nextTile)).color;
    if (nextTile < tileCount)
        return;
    std::vector<u8> png;
    if (!encodeMinimapPng(pixels, u32(width), u32(height), png))
        say("minimap couldn't be saved to memory for whatever reason");
    else if (send)
        send(png);
    // Set after a failed encoding too, so it is not tried again.
    done = true;
}

void MinimapUploader::release()
{
    pixels.clear();
    pixels.shrink_to_fit();
}
