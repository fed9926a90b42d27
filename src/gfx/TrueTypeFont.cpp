/*
 * Turns TrueType files into GUI fonts whose characters are rendered one by one, when text is first
 * measured or drawn. loadTrueTypeFont finds and reads the file, opens a FreeType face on its bytes
 * and hands both to a CTrueTypeFont, which it registers with the GUI environment. Drawing and
 * measuring share one glyph lookup, which fills the font's cache and makes driver textures.
 * FreeType is reached through a function table loaded once per process, and the faces share one
 * library handle, so both must exist before a face can be opened.
 */
#include "gfx/TrueTypeFont.h"

#include <IImage.h>
#include <ITexture.h>
#include <IVideoDriver.h>

#include "gfx/GuiHeaders.h"
#include <IGUIFont.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <dlfcn.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/PrintQueue.h"
#include "data/FileMatcher.h"

namespace {

// FreeType's functions, from the library loaded when the process makes its
// first font: a dedicated server never makes one, so it never maps FreeType
// nor the libraries it brings. When it cannot be loaded the console is told
// once and every font fails as one FreeType cannot read.
struct FreeTypeFunctions
{
    // The addresses found by name are cast to these types unchecked, so each signature must match
    // FreeType's own.
    FT_Error (*initFreeType)(FT_Library* library);
    FT_Error (*newMemoryFace)(FT_Library library, const FT_Byte* bytes, FT_Long size, FT_Long index, FT_Face* face);
    FT_Error (*setPixelSizes)(FT_Face face, FT_UInt width, FT_UInt height);
    FT_Error (*loadChar)(FT_Face face, FT_ULong code, FT_Int32 flags);
    FT_Error (*doneFace)(FT_Face face);
};

const FreeTypeFunctions* freeType()
{
    // The static keeps the outcome, null included, so a failed load is neither retried nor
    // reported again.
    static const FreeTypeFunctions* const functions = []() -> const FreeTypeFunctions* {
        const char* const soname = "libfreetype.so.6";
        // RTLD_NOW resolves the library's symbols here, so one that cannot be resolved fails the
        // load instead of a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded
        // later.
        void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        std::string whyNot;
        // Static because its address is returned and used long after this lambda has ended.
        static FreeTypeFunctions loaded{};
        if (!library) {
            const char* error = ::dlerror();
            whyNot = error ? error : "unknown error";
        } else {
            // Remembers the first missing function. One is enough to refuse the whole table, so
            // callers test the table pointer and not the single functions.
            auto find = [&](const char* name) {
                void* function = ::dlsym(library, name);
                if (!function && whyNot.empty())
                    whyNot = std::string(soname) + " has no " + name;
                return function;
            };
            loaded.initFreeType = reinterpret_cast<decltype(loaded.initFreeType)>(find("FT_Init_FreeType"));
            loaded.newMemoryFace = reinterpret_cast<decltype(loaded.newMemoryFace)>(find("FT_New_Memory_Face"));
            loaded.setPixelSizes = reinterpret_cast<decltype(loaded.setPixelSizes)>(find("FT_Set_Pixel_Sizes"));
            loaded.loadChar = reinterpret_cast<decltype(loaded.loadChar)>(find("FT_Load_Char"));
            loaded.doneFace = reinterpret_cast<decltype(loaded.doneFace)>(find("FT_Done_Face"));
        }
        if (!whyNot.empty()) {
            queueConsolePrint(("FreeType could not be loaded (" + whyNot + "): no TrueType font can be made").c_str());
            return nullptr;
        }
        return &loaded;
    }();
    return functions;
}

// One library handle for the process, made on first use. It is null when FreeType could not be
// loaded or initialised, and that result is kept too.
FT_Library freeTypeLibrary()
{
    static FT_Library library = [] {
        FT_Library made = nullptr;
        const FreeTypeFunctions* ft = freeType();
        if (!ft || ft->initFreeType(&made) != 0)
            made = nullptr;
        return made;
    }();
    return library;
}

// Owns the face and the file's bytes and holds a reference to the driver. The glyph cache is
// mutable because measuring, which is const, also renders characters not met before.
class CTrueTypeFont : public irr::gui::IGUIFont
{
public:
    CTrueTypeFont(irr::video::IVideoDriver* driver, std::vector<char> bytes, FT_Face face, u32 pixels, bool antialias,
                  std::string name)
        : driver(driver), bytes(std::move(bytes)), face(face), pixels(pixels), antialias(antialias),
          name(std::move(name))
    {
        driver->grab();
        // FreeType gives these metrics in 64ths of a pixel, and the descender is normally
        // negative. An ascender of 960 and a descender of -256 give an ascent of 15 and a line
        // height of 1216 / 64 = 19.
        ascent = s32(face->size->metrics.ascender >> 6);
        lineHeight = std::max<s32>(1, s32((face->size->metrics.ascender - face->size->metrics.descender) >> 6));
    }
    ~CTrueTypeFont() override
    {
        // The textures go while the driver is still held, and the face is closed while its bytes
        // still exist, since members are destroyed after this body.
        for (auto& [c, glyph] : glyphs)
            if (glyph.texture)
                driver->removeTexture(glyph.texture);
        freeType()->doneFace(face);
        driver->drop();
    }

    void draw(const core::stringw& text, const core::rect<s32>& position, SColor color, bool hcenter, bool vcenter,
              const core::rect<s32>* clip) override
    {
        const core::dimension2d<u32> size = getDimension(text.c_str());
        s32 x = position.UpperLeftCorner.X, y = position.UpperLeftCorner.Y;
        // Centring moves the text as one block: its widest line is centred and the other lines
        // start at the same left edge.
        if (hcenter)
            x += (position.getWidth() - s32(size.Width)) / 2;
        if (vcenter)
            y += (position.getHeight() - s32(size.Height)) / 2;
        const s32 left = x;
        for (u32 i = 0; i < text.size(); ++i) {
            const wchar_t c = text[i];
            if (c == L'\n') {
                x = left;
                y += lineHeight;
                continue;
            }
            const Glyph& glyph = glyphOf(c);
            // y + ascent is the baseline and top the bitmap's height above it: with ascent 15 and
            // top 12 the image starts 3 pixels below the line's top. The source rectangle leaves
            // out the texture's padding.
            if (glyph.texture && !invisible(c))
                driver->draw2DImage(glyph.texture,
                                    core::vector2di(x + glyph.left, y + ascent - glyph.top),
                                    core::rect<s32>(0, 0, glyph.width, glyph.height), clip, color, true);
            // Characters that are invisible or have no texture still move the pen.
            x += glyph.advance + kerningWidth;
        }
    }

    // The width is that of the widest line, with kerning counted after its last character too.
    // Null or empty text is zero wide and one line high.
    core::dimension2d<u32> getDimension(const wchar_t* text) const override
    {
        s32 width = 0, lineWidth = 0, lines = 1;
        for (const wchar_t* c = text; c && *c; ++c) {
            if (*c == L'\n') {
                ++lines;
                lineWidth = 0;
                continue;
            }
            lineWidth += glyphOf(*c).advance + kerningWidth;
            width = std::max(width, lineWidth);
        }
        return core::dimension2d<u32>(u32(std::max(0, width)), u32(lines * lineHeight + (lines - 1) * kerningHeight));
    }

    // Gives the first character whose right edge reaches pixel_x: with three advances of 8 and no
    // kerning, pixel 10 gives index 1. Text that ends before the pixel gives -1.
    s32 getCharacterFromPos(const wchar_t* text, s32 pixel_x) const override
    {
        s32 x = 0;
        for (s32 i = 0; text && text[i]; ++i) {
            x += glyphOf(text[i]).advance + kerningWidth;
            if (x >= pixel_x)
                return i;
        }
        return -1;
    }

    void setKerningWidth(s32 kerning) override { kerningWidth = std::clamp(kerning, -64, 64); }
    void setKerningHeight(s32 kerning) override { kerningHeight = std::clamp(kerning, -64, 64); }
    s32 getKerningWidth(const wchar_t* = nullptr, const wchar_t* = nullptr) const override { return kerningWidth; }
    s32 getKerningHeight() const override { return kerningHeight; }
    // Null empties the set, so that even the space, invisible by default, is drawn if it has an
    // image.
    void setInvisibleCharacters(const wchar_t* s) override { invisibleCharacters = s ? s : L""; }

private:
    struct Glyph
    {
        irr::video::ITexture* texture = nullptr;
        s32 left = 0, top = 0, width = 0, height = 0, advance = 0;
    };

    bool invisible(wchar_t c) const { return invisibleCharacters.find(c) != std::wstring::npos; }

    // The glyph of a character, rendered on first use (a blank past the cap
    // or where the face has none to render).
    const Glyph& glyphOf(wchar_t c) const
    {
        auto it = glyphs.find(c);
        if (it != glyphs.end())
            return it->second;
        Glyph glyph;
        // Characters already cached are still served past the caps. New ones share this one blank
        // and are not stored, so the cache stops growing; at 16 pixels the blank advances 5.
        if (glyphs.size() >= kMaxTrueTypeGlyphs || pixelsUsed >= kMaxTrueTypeGlyphPixels) {
            blank.advance = s32(pixels / 3);
            return blank;
        }
        // The mono target yields one bit a pixel, the normal one grey levels; makeTexture reads
        // both.
        const FT_Int32 flags = FT_LOAD_RENDER | (antialias ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
        if (freeType()->loadChar(face, FT_ULong(c), flags) == 0) {
            // The face has a single glyph slot, overwritten by the next load, so what is needed
            // later is copied out here.
            const FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            glyph.advance = s32(slot->advance.x >> 6);
            glyph.left = slot->bitmap_left;
            glyph.top = slot->bitmap_top;
            glyph.width = s32(bitmap.width);
            glyph.height = s32(bitmap.rows);
            // An empty bitmap, such as a space, keeps its advance but gets no texture. Sides above
            // 4 * 256 = 1024 pixels get none either, which bounds the memory makeTexture asks for.
            if (bitmap.width > 0 && bitmap.rows > 0 && bitmap.width <= 4 * kMaxTrueTypePixels &&
                bitmap.rows <= 4 * kMaxTrueTypePixels)
                glyph.texture = makeTexture(c, bitmap);
        }
        // Failed characters are stored as well, with zero advance, and not tried again. The
        // reference stays valid as the cache grows, since an unordered_map does not move its
        // elements.
        return glyphs.emplace(c, glyph).first->second;
    }

    irr::video::ITexture* makeTexture(wchar_t c, const FT_Bitmap& bitmap) const
    {
        // Sides of powers of two, the glyph at the top left: no driver
        // rescales the image to fit its texture sides.
        auto powerOfTwo = [](u32 v) {
            // 20 becomes 32, while 16 stays 16. The side limit in glyphOf keeps the shift from
            // overflowing.
            u32 p = 1;
            while (p < v)
                p <<= 1;
            return p;
        };
        const u32 w = powerOfTwo(bitmap.width), h = powerOfTwo(bitmap.rows);
        // The padded size is counted, not the glyph's: a 20 by 10 bitmap costs 32 * 16 = 512
        // pixels.
        pixelsUsed += size_t(w) * h;
        // Pixels are white throughout and coverage goes into alpha alone, so the colour passed to
        // draw tints the glyph.
        std::vector<u32> argb(size_t(w) * h, 0x00FFFFFF);
        for (u32 y = 0; y < bitmap.rows; ++y) {
            // The pitch is signed and may be negative; the 64-bit product keeps the sign, which
            // unsigned arithmetic would lose.
            const unsigned char* row = bitmap.buffer + s64(y) * bitmap.pitch;
            for (u32 x = 0; x < bitmap.width; ++x) {
                u32 coverage = 0;
                // Eight pixels share a byte, the leftmost in the highest bit: x = 10 reads byte 1
                // with mask 0x20.
                if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                    coverage = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
                else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
                    coverage = bitmap.num_grays > 1 ? row[x] * 255u / u32(bitmap.num_grays - 1) : row[x];
                argb[size_t(y) * w + x] = (coverage << 24) | 0x00FFFFFF;
            }
        }
        // With the first false the image copies the pixels, so argb may end with this function.
        irr::video::IImage* image = driver->createImageFromData(
            irr::video::ECF_A8R8G8B8, core::dimension2d<u32>(w, h), argb.data(), false, false);
        if (!image)
            return nullptr;
        // The font's name holds path, size and rendering, so the same character in two fonts gets
        // two textures.
        const std::string textureName = name + "#" + std::to_string(u32(c));
        irr::video::ITexture* texture = driver->addTexture(textureName.c_str(), image);
        // Only the image is released here; the texture stays with the driver until the font's
        // destructor removes it.
        image->drop();
        return texture;
    }

    irr::video::IVideoDriver* driver;
    // FreeType reads the face from these bytes for as long as it lives.
    std::vector<char> bytes;
    FT_Face face;
    u32 pixels;
    bool antialias;
    std::string name;
    s32 ascent = 0, lineHeight = 1;
    s32 kerningWidth = 0, kerningHeight = 0;
    std::wstring invisibleCharacters = L" ";
    mutable std::unordered_map<wchar_t, Glyph> glyphs;
    mutable Glyph blank;
    mutable size_t pixelsUsed = 0;
};

} // namespace

irr::gui::IGUIFont* loadTrueTypeFont(irr::gui::IGUIEnvironment* environment, irr::video::IVideoDriver* driver,
                                     const std::string& wanted, u32 pixelSize, bool antialias, std::string& error)
{
    if (!environment || !driver) {
        error = "no video driver";
        return nullptr;
    }
    // 0 gives 16, while 2 is raised to 4 and 300 lowered to 256.
    const u32 pixels =
        pixelSize == 0 ? kDefaultTrueTypePixels : std::clamp(pixelSize, kMinTrueTypePixels, kMaxTrueTypePixels);
    CFileMatcher matcher;
    matcher.search(wanted);
    const std::string path = matcher.getFirst();
    if (path.empty()) {
        error = "not found";
        return nullptr;
    }
    // The environment keeps one font per file, size and rendering.
    const std::string name = path + "@" + std::to_string(pixels) + (antialias ? "a" : "m");
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 when the file could not be opened, so a missing file and an empty one both
    // end as "cannot be read".
    if (!in || size <= 0 || size_t(size) > kMaxTrueTypeFileBytes) {
        error = size > 0 ? "larger than " + std::to_string(kMaxTrueTypeFileBytes) + " bytes" : "cannot be read";
        return nullptr;
    }
    in.seekg(0);
    std::vector<char> bytes(static_cast<size_t>(size));
    if (!in.read(bytes.data(), size)) {
        error = "cannot be read";
        return nullptr;
    }
    FT_Library library = freeTypeLibrary();
    FT_Face face = nullptr;
    // The library is tested first: when it is set, the function table is known to be loaded and
    // freeType() can be used without a test.
    if (!library ||
        freeType()->newMemoryFace(library, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()), 0,
                                  &face) != 0) {
        error = "not a font FreeType reads";
        return nullptr;
    }
    // Width 0 means the same as the height. On failure the face is closed here, as no font owns it
    // yet.
    if (freeType()->setPixelSizes(face, 0, pixels) != 0) {
        freeType()->doneFace(face);
        error = "no glyphs at " + std::to_string(pixels) + " pixels";
        return nullptr;
    }
    // Moving the vector keeps its buffer at the same address, so the pointer FreeType was given
    // stays valid; a copy would break it.
    auto* font = new CTrueTypeFont(driver, std::move(bytes), face, pixels, antialias, name);
    // The environment takes its own reference, so the one from new is dropped. If the name is
    // already registered, the existing font comes back and the drop destroys the new one. The
    // caller must not drop the result.
    irr::gui::IGUIFont* added = environment->addFont(name.c_str(), font);
    font->drop();
    return added;
}
