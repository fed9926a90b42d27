#pragma once
// PNG files made byte by byte for tests: any header (sizes no real image
// has), any chunk list, raw scanlines deflated with zlib, CRCs right or
// deliberately wrong.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvtest {

using PngBytes = std::vector<uint8_t>;

inline void appendBig32(PngBytes& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// One chunk: length, type, data, CRC over type and data.
inline void appendPngChunk(PngBytes& out, const char* type, const PngBytes& data)
{
    appendBig32(out, uint32_t(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + typeAt, uInt(4 + data.size()));
    appendBig32(out, uint32_t(crc));
}

inline PngBytes pngHeaderData(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, uint8_t interlace = 0)
{
    PngBytes ihdr;
    appendBig32(ihdr, width);
    appendBig32(ihdr, height);
    ihdr.insert(ihdr.end(), {depth, colourType, 0, 0, interlace});
    return ihdr;
}

inline PngBytes deflateBytes(const PngBytes& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    PngBytes out(size);
    compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9);
    out.resize(size);
    return out;
}

// A whole file: signature, IHDR, the extra chunks (PLTE, tRNS...), one IDAT
// with the scanlines (each starting with its filter byte), IEND.
inline PngBytes makePng(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, const PngBytes& scanlines,
                        const std::vector<std::pair<std::string, PngBytes>>& extra = {})
{
    PngBytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    appendPngChunk(out, "IHDR", pngHeaderData(width, height, depth, colourType));
    for (const auto& [type, data] : extra)
        appendPngChunk(out, type.c_str(), data);
    appendPngChunk(out, "IDAT", deflateBytes(scanlines));
    appendPngChunk(out, "IEND", {});
    return out;
}

// An 8-bit RGBA image from ARGB words, filter 0 on every row.
inline PngBytes makeRgbaPng(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb)
{
    PngBytes raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t c = argb[size_t(y) * width + x];
            raw.insert(raw.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)});
        }
    }
    return makePng(width, height, 8, 6, raw);
}

// A small file whose header declares width x height RGBA pixels and whose
// pixel data is a few hundred bytes of zeros: what a crafted file sends.
inline PngBytes makeLyingPng(uint32_t width, uint32_t height, size_t zeroBytes = 4096)
{
    return makePng(width, height, 8, 6, PngBytes(zeroBytes, 0));
}

inline std::string pngText(const PngBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace orvtest
