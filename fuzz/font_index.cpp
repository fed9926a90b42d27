// Fuzzes the reader of bitmap font indexes: whatever the bytes, it refuses
// them with a reason and nothing read, or gives a font whose every value lies
// within the bounds the engine's loader is trusted with.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gfx/FontFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    BitmapFontDescription font;
    std::string error;
    if (!parseBitmapFontXml(text, font, error)) {
        if (error.empty() || !font.textures.empty() || !font.glyphs.empty())
            std::abort();
        return 0;
    }
    if (!error.empty() || font.textures.empty() || font.glyphs.empty() || font.textures.size() > kMaxFontTextures ||
        font.glyphs.size() > kMaxFontGlyphs)
        std::abort();
    for (const BitmapFontTexture& texture : font.textures)
        if (texture.index >= font.textures.size() || texture.fileName.empty() ||
            texture.fileName.find("..") != std::string::npos)
            std::abort();
    for (const BitmapFontGlyph& glyph : font.glyphs)
        if (glyph.texture >= font.textures.size() || glyph.x1 < 0 || glyph.y1 < 0 || glyph.x2 < glyph.x1 ||
            glyph.y2 < glyph.y1 || glyph.x2 - glyph.x1 > kMaxGlyphSide || glyph.y2 - glyph.y1 > kMaxGlyphSide ||
            glyph.underhang < -kMaxGlyphHang || glyph.underhang > kMaxGlyphHang || glyph.character == 0)
            std::abort();
    return 0;
}
