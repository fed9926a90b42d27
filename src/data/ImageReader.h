#pragma once
// The one reader of image files that come from outside: data files, mods,
// scripts, servers and web replies. Only PNG is read. The signature and the
// header are checked before anything is allocated (both sides within
// kMaxImageSide, sizes worked out in 64 bits, every chunk inside the bytes,
// enough compressed data for the declared size), then libpng decodes with
// its own limits set, every colour type and depth converted to 32-bit ARGB
// into memory the reader allocates. Irrlicht's image loaders never see
// outside bytes: an image that becomes a texture is handed over decoded.
#include <cstddef>
#include <string>
#include <vector>

#include "app/CoreTypes.h"

// The longest side an image may have.
inline constexpr u32 kMaxImageSide = 8192;
// The largest image file read at all.
inline constexpr size_t kMaxImageFileBytes = 64u << 20;

// A decoded image: width x height pixels, row by row, each a 32-bit ARGB
// value (alpha in the top byte, the layout of SColor).
struct ArgbImage
{
    u32 width = 0;
    u32 height = 0;
    std::vector<u32> pixels;
    // Whether the file had alpha (an alpha channel or a transparent colour).
    bool hadAlpha = false;
};

// No bound on the pixels of one image beyond its sides'.
inline constexpr u64 kAnyImagePixels = ~u64(0);
// The words of the error for an image with more pixels than the caller's
// bound (the reason, not a fault of the file).
inline constexpr const char* kImageOverPixelBound = "more pixels than may be decoded now";

// Decodes PNG bytes. On failure `error` says why in a few words and `out` is
// left empty. Sides above maxSide (never above kMaxImageSide) are refused,
// and so is an image of more than maxPixels pixels: both before anything is
// allocated or decoded.
bool decodePngImage(const u8* bytes, size_t size, ArgbImage& out, std::string& error, u32 maxSide = kMaxImageSide,
                    u64 maxPixels = kAnyImagePixels);

// Reads and decodes an image file (at most kMaxImageFileBytes, at most
// maxPixels pixels).
bool readImageFile(const std::string& path, ArgbImage& out, std::string& error, u64 maxPixels = kAnyImagePixels);

// Encodes an image as PNG: 8-bit RGBA, or RGB when withAlpha is false.
bool encodePngImage(const ArgbImage& image, bool withAlpha, std::vector<u8>& out, std::string& error);
