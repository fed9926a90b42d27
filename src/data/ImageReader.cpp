/*
 * Decodes PNG bytes into 32-bit ARGB pixels and encodes them back, with libpng doing the
 * compression work. Decoding runs in two stages: the raw bytes are walked first to judge header,
 * sizes and chunk layout, and only then are buffers allocated from that header and filled by
 * libpng. The libpng stages report errors by longjmp, so the objects with destructors live in the
 * public functions, and the inner functions get plain pointers to them. A caller's output image is
 * emptied at the start and filled only after decoding has succeeded.
 */
#include "data/ImageReader.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "data/FileRead.h"

namespace {

constexpr u8 kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Deflate turns one byte into at most about 1032; a little more for the
// stream's own framing. Less compressed data than this can hold is a file
// whose pixel data is cut short or a lie about its size.
constexpr u64 kMaxDeflateRatio = 1100;
constexpr u64 kDeflateSlack = 4096;

// PNG stores its numbers high byte first. Each byte is widened to u32 before the shift, because a
// promoted int would overflow for a top byte of 0x80 or more.
u32 bigEndian32(const u8* p) { return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]); }

struct Header
{
    u32 width = 0, height = 0;
    u8 depth = 0, colourType = 0, interlace = 0;
};

// Bits of one pixel for a valid colour type and depth, 0 for an invalid pair.
u32 bitsPerPixel(u8 colourType, u8 depth)
{
    auto in = [depth](std::initializer_list<u8> allowed) {
        return std::find(allowed.begin(), allowed.end(), depth) != allowed.end();
    };
    // The factor is the number of channels: colour type 6 at depth 16 gives 4 * 16 = 64 bits,
    // while type 2 at depth 4 is an invalid pair and gives 0.
    switch (colourType) {
    case 0: return in({1, 2, 4, 8, 16}) ? depth : 0;            // grey
    case 2: return in({8, 16}) ? 3u * depth : 0;                 // RGB
    case 3: return in({1, 2, 4, 8}) ? depth : 0;                 // palette
    case 4: return in({8, 16}) ? 2u * depth : 0;                 // grey and alpha
    case 6: return in({8, 16}) ? 4u * depth : 0;                 // RGBA
    default: return 0;
    }
}

// Everything that can be judged from the bytes before decoding: signature,
// header, sides, the chunk layout up to IEND and the amount of pixel data.
bool checkStructure(const u8* bytes, size_t size, u32 maxSide, u64 maxPixels, Header& h, std::string& error)
{
    if (!bytes || size < 8 || std::memcmp(bytes, kSignature, 8) != 0) {
        error = "not a PNG image";
        return false;
    }
    // The 33 bytes are the signature (8), the chunk's length and type (8), its data (13) and its
    // checksum (4). This test is what keeps the fixed-offset reads below inside the buffer.
    if (size < 8 + 8 + 13 + 4 || bigEndian32(bytes + 8) != 13 || std::memcmp(bytes + 12, "IHDR", 4) != 0) {
        error = "bad PNG header";
        return false;
    }
    const u8* ihdr = bytes + 16;
    h.width = bigEndian32(ihdr);
    h.height = bigEndian32(ihdr + 4);
    h.depth = ihdr[8];
    h.colourType = ihdr[9];
    h.interlace = ihdr[12];
    const u32 bits = bitsPerPixel(h.colourType, h.depth);
    // Bytes 10 and 11 are the compression and filter methods, for which PNG defines only 0;
    // interlace is 0 for none or 1 for Adam7.
    if (bits == 0 || ihdr[10] != 0 || ihdr[11] != 0 || h.interlace > 1) {
        error = "bad PNG header";
        return false;
    }
    if (h.width == 0 || h.height == 0 || h.width > maxSide || h.height > maxSide) {
        error = "image size " + std::to_string(h.width) + "x" + std::to_string(h.height) + " out of range (1 to " +
                std::to_string(maxSide) + ")";
        return false;
    }
    if (u64(h.width) * u64(h.height) > maxPixels) {
        error = "image size " + std::to_string(h.width) + "x" + std::to_string(h.height) + ": " +
                kImageOverPixelBound + " (" + std::to_string(maxPixels) + ")";
        return false;
    }
    u64 compressed = 0;
    // The walk starts right behind the signature, so IHDR is stepped over like any other chunk.
    size_t pos = 8;
    bool ended = false;
    while (!ended) {
        // A chunk has 12 bytes besides its data: length, type and checksum, 4 each. The
        // subtraction cannot wrap, since pos moves only past chunks already found to fit.
        if (size - pos < 12) {
            error = "truncated PNG";
            return false;
        }
        const u32 length = bigEndian32(bytes + pos);
        if (length > 0x7fffffffu) {
            error = "bad PNG chunk";
            return false;
        }
        // Added in 64 bits, so that a large length plus 12 cannot wrap where size_t has 32 bits.
        if (u64(size - pos) < u64(length) + 12) {
            error = "truncated PNG";
            return false;
        }
        const u8* type = bytes + pos + 4;
        if (std::memcmp(type, "IDAT", 4) == 0)
            compressed += length;
        // IEND ends the walk; bytes after it are not looked at.
        ended = std::memcmp(type, "IEND", 4) == 0;
        pos += size_t(length) + 12;
    }
    // This is a lower bound, as filter bytes and row padding are left out. For 1000x1000 RGBA at
    // depth 8 it is 4,000,000: 3,000 compressed bytes allow 3,304,096 and are refused, 4,000 allow
    // 4,404,096 and pass.
    const u64 raw = u64(h.width) * u64(h.height) * bits / 8;
    if (compressed * kMaxDeflateRatio + kDeflateSlack < raw) {
        error = "truncated PNG";
        return false;
    }
    return true;
}

// Serves libpng as both the read source and the error target, so one object must outlive the whole
// decode. pos never exceeds size.
struct ReadState
{
    const u8* bytes;
    size_t size;
    size_t pos;
    char message[128];
};

void readBytes(png_structp png, png_bytep into, png_size_t length)
{
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    // Comparing with what remains avoids the overflow that pos + length could have. png_error does
    // not return, so the copy is reached only when the bytes are there.
    if (length > state->size - state->pos)
        png_error(png, "truncated PNG");
    std::memcpy(into, state->bytes + state->pos, length);
    state->pos += length;
}

// libpng requires that an error handler does not return. The text is copied first, cut to the
// buffer if too long, because the jump abandons the frames that may hold it.
void onError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message ? message : "PNG error");
    png_longjmp(png, 1);
}

// Set so that libpng does not print warnings to stderr by its default handler.
void onWarning(png_structp, png_const_charp) {}

void onWriteError(png_structp png, png_const_charp message)
{
    // Here the error pointer is the bare message array of encodePngImage; its size is lost in the
    // pointer, so the 128 below must match that declaration.
    auto* text = static_cast<char*>(png_get_error_ptr(png));
    std::snprintf(text, 128, "%s", message ? message : "PNG error");
    png_longjmp(png, 1);
}

// The libpng part. Only plain data lives in this frame across setjmp; the
// pixel and row buffers are made by the caller before the call.
bool decodeWithLibpng(ReadState& state, const Header& h, u32 maxSide, u32* pixels, png_bytep* rows, bool& hadAlpha)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
    if (!png) {
        std::snprintf(state.message, sizeof state.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(state.message, sizeof state.message, "out of memory");
        return false;
    }
    // Errors raised by the calls below land here with a nonzero value. png and info are not
    // changed between setjmp and such a jump, so their values are still valid for the cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &state, readBytes);
    png_set_user_limits(png, maxSide, maxSide);
    png_set_chunk_cache_max(png, 128);
    png_set_chunk_malloc_max(png, 4u << 20);
    // Text, colour profiles and the like are never used: not decompressed.
    static const png_byte ignored[] = "iCCP\0iTXt\0tEXt\0zTXt\0sPLT\0eXIf\0";
    // Each entry is a four-letter name and a NUL. The array has 31 bytes with the literal's own
    // NUL, and 31 / 5 gives the 6 entries; a name added without its \0 would shift the rest.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, ignored, int(sizeof ignored / 5));
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    // The pixel and row buffers were sized from h, so libpng must agree with it before it writes
    // into them.
    if (width != h.width || height != h.height)
        png_error(png, "bad PNG header");
    const bool transparentColour = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    hadAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparentColour;
    // From here each kind of input is steered to four 8-bit channels. A 16-bit grey image, for
    // example, is scaled to 8 bits, spread to three equal channels and given an opaque fourth byte
    // of 0xff.
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (transparentColour)
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_scale_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (!hadAlpha)
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    // B, G, R, A in memory: the little-endian form of an ARGB word.
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Last check before the row pointers are used: a wider layout than 4 bytes a pixel would write
    // past the end of the pixel buffer.
    if (png_get_rowbytes(png, info) != png_size_t(h.width) * 4 || png_get_bit_depth(png, info) != 8 ||
        png_get_channels(png, info) != 4)
        png_error(png, "unexpected PNG layout");
    for (u32 y = 0; y < h.height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(pixels + size_t(y) * h.width);
    png_read_image(png, rows);
    // Reads on to the end of the file, so an error behind the pixel data still fails the decode.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void writeBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<u8>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// writeBytes appends straight to the vector, so nothing is buffered that would need flushing.
void flushNothing(png_structp) {}

// The caller provides row with at least 4 bytes for each pixel of the width, and a message buffer
// of 128 bytes.
bool encodeWithLibpng(const ArgbImage& image, bool withAlpha, std::vector<u8>& out, u8* row, char* message)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, onWriteError, onWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, writeBytes, flushNothing);
    png_set_IHDR(png, info, image.width, image.height, 8, withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t channels = withAlpha ? 4 : 3;
    for (u32 y = 0; y < image.height; ++y) {
        const u32* source = image.pixels.data() + size_t(y) * image.width;
        for (u32 x = 0; x < image.width; ++x) {
            const u32 c = source[x];
            u8* p = row + size_t(x) * channels;
            // Shifts make this independent of the host's byte order: 0x80FF4020 is written as FF,
            // 40, 20 and, with alpha, 80.
            p[0] = u8(c >> 16);
            p[1] = u8(c >> 8);
            p[2] = u8(c);
            if (withAlpha)
                p[3] = u8(c >> 24);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool decodePngImage(const u8* bytes, size_t size, ArgbImage& out, std::string& error, u32 maxSide, u64 maxPixels)
{
    out = ArgbImage{};
    maxSide = std::min(maxSide, kMaxImageSide);
    Header h;
    if (!checkStructure(bytes, size, maxSide, maxPixels, h, error))
        return false;
    std::vector<u32> pixels;
    std::vector<png_bytep> rows;
    try {
        pixels.resize(size_t(u64(h.width) * u64(h.height)));
        rows.resize(h.height);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    ReadState state{bytes, size, 0, {}};
    bool hadAlpha = false;
    if (!decodeWithLibpng(state, h, maxSide, pixels.data(), rows.data(), hadAlpha)) {
        error = state.message[0] ? state.message : "PNG error";
        return false;
    }
    // libpng wrote the bytes B, G, R, A, which a big-endian host reads as 0xBBGGRRAA; reversing
    // them gives the ARGB word.
    if constexpr (std::endian::native == std::endian::big)
        for (u32& p : pixels)
            p = (p >> 24) | ((p >> 8) & 0xff00u) | ((p << 8) & 0xff0000u) | (p << 24);
    out.width = h.width;
    out.height = h.height;
    out.pixels = std::move(pixels);
    out.hadAlpha = hadAlpha;
    return true;
}

bool readImageFile(const std::string& path, ArgbImage& out, std::string& error, u64 maxPixels)
{
    out = ArgbImage{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    std::vector<u8> bytes;
    bool readAll = false;
    // Asking the open descriptor rather than the path makes kind and size those of the very file
    // that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a file";
    } else if (u64(st.st_size) > kMaxImageFileBytes) {
        error = "file too large";
    } else {
        bytes.resize(size_t(st.st_size));
        readAll = readUpTo(fd, bytes.data(), bytes.size()) == bytes.size();
        if (!readAll)
            error = "read error";
    }
    ::close(fd);
    return readAll && decodePngImage(bytes.data(), bytes.size(), out, error, kMaxImageSide, maxPixels);
}

bool encodePngImage(const ArgbImage& image, bool withAlpha, std::vector<u8>& out, std::string& error)
{
    out.clear();
    // More pixels than width times height are accepted and the surplus ignored; fewer would let
    // the encoder read past the end.
    if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide || image.height > kMaxImageSide ||
        image.pixels.size() < size_t(u64(image.width) * image.height)) {
        error = "no image";
        return false;
    }
    std::vector<u8> row(size_t(image.width) * 4);
    char message[128] = {};
    if (!encodeWithLibpng(image, withAlpha, out, row.data(), message)) {
        // Part of the file may already have been appended when the error came.
        out.clear();
        error = "PNG encoding failed";
        return false;
    }
    return true;
}
