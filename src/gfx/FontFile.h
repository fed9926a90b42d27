#pragma once
// Bitmap font files, checked before the engine's font loader sees them.
//
// A bitmap font is an XML index ("<font type="bitmap">") of glyph images
// ("<Texture index filename hasAlpha>") and glyphs ("<c c r i u o>": the
// character, its rectangle "x1, y1, x2, y2" in the image, the image index,
// under- and overhang). The engine's loader trusts every value (a missing
// character attribute, an image index of four billion, digits that overflow,
// a font without glyphs), and it hands image files to its own image loaders.
// So a font file is read here first, whole and bounded, through a strict
// reader of that small XML form; its glyph images are found through the file
// index, decoded by the one checked image reader and put into the driver's
// texture cache under the names the engine asks for; only then does the
// engine's loader read the (now known good) file, and it finds every image in
// the cache. Anything else is refused with a reason and never reaches the
// engine.
#include <string>
#include <vector>

#include "app/CoreTypes.h"

namespace irr::video { class IVideoDriver; }
namespace irr::gui { class IGUIEnvironment; class IGUIFont; }

// Bounds of a font file.
inline constexpr size_t kMaxFontFileBytes = 1u << 20;
inline constexpr u32 kMaxFontTextures = 16;
inline constexpr u32 kMaxFontGlyphs = 65536;
// The largest glyph side (pixels) and the largest |under/overhang|.
inline constexpr s32 kMaxGlyphSide = 512;
inline constexpr s32 kMaxGlyphHang = 512;

struct BitmapFontTexture
{
    u32 index = 0;
    std::string fileName;
    bool hasAlpha = true;
};

struct BitmapFontGlyph
{
    u32 character = 0;
    s32 x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    u32 texture = 0;
    s32 underhang = 0, overhang = 0;
};

struct BitmapFontDescription
{
    std::vector<BitmapFontTexture> textures;
    std::vector<BitmapFontGlyph> glyphs;
};

// Reads the XML text of a bitmap font. Plain ASCII only (no byte-order mark,
// no other encoding), the elements font / Texture / c with the attributes
// above, comments and the XML declaration; the five predefined entities in
// values. On failure `error` says why, `out` is empty and false is returned.
bool parseBitmapFontXml(const std::string& text, BitmapFontDescription& out, std::string& error);

// Loads a checked bitmap font through the engine: reads `path` (found
// through the file index), checks it, makes its glyph images textures
// through the image reader, then lets the GUI environment load it. Null on
// any failure, with `error` set; the engine never sees a refused file.
irr::gui::IGUIFont* loadCheckedBitmapFont(irr::gui::IGUIEnvironment* environment, irr::video::IVideoDriver* driver,
                                          const std::string& path, std::string& error);

// One warning line per font file and reason, at most a bounded number over
// the process (hostile mods could otherwise fill the console).
void reportFontProblem(const std::string& path, const std::string& reason);
