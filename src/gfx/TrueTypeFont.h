#pragma once
// TrueType fonts, rasterised by FreeType into glyph textures on demand.
//
// The file is read through the file index, whole and bounded
// (kMaxTrueTypeFileBytes), and handed to FreeType from memory; the pixel
// size is clamped to [kMinTrueTypePixels, kMaxTrueTypePixels] (0 takes the
// default); a font keeps at most kMaxTrueTypeGlyphs glyph images of at most
// kMaxTrueTypeGlyphPixels pixels together (characters past that draw as
// blanks a third of the size wide). The font is an engine GUI
// font, registered with the GUI environment under its file name and size, so
// that the environment draws, caches and removes it like its bitmap fonts.
#include <string>

#include "app/CoreTypes.h"

namespace irr::video { class IVideoDriver; }
namespace irr::gui { class IGUIEnvironment; class IGUIFont; }

inline constexpr size_t kMaxTrueTypeFileBytes = 32u << 20;
inline constexpr u32 kMinTrueTypePixels = 4;
inline constexpr u32 kMaxTrueTypePixels = 256;
inline constexpr u32 kDefaultTrueTypePixels = 16;
inline constexpr u32 kMaxTrueTypeGlyphs = 2048;
inline constexpr size_t kMaxTrueTypeGlyphPixels = 8u << 20;

// The font of the file at that pixel size (antialiased or one bit a pixel);
// null with `error` set when it cannot be read.
irr::gui::IGUIFont* loadTrueTypeFont(irr::gui::IGUIEnvironment* environment, irr::video::IVideoDriver* driver,
                                     const std::string& path, u32 pixelSize, bool antialias, std::string& error);
