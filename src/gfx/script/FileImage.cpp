#include "gfx/script/FileImage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include <angelscript.h>

#include "app/ScriptOrigin.h"
#include "console/Console.h"
#include "console/RateBoundedLine.h"
#include "data/FileMatcher.h"
#include "data/FileReplace.h"
#include "data/ScriptWriteFolder.h"
#include "gfx/script/ScriptImageBudget.h"
#include "gfx/script/ScriptRegistration.h"
#include "script/ScriptLibraryMemory.h"

using namespace AngelScript;

bool CFileImage::silentErrors = false;

namespace {

// A script may make an image of a bad size every tick: a few lines a second.
void printError(const std::string& text)
{
    if (CFileImage::silentErrors)
        return;
    printLineASecond("image not created", ConsoleColour::ERROR, text);
}

// A failed load or save: a script may try one every tick, so these lines are
// rate-bounded, each kind on its own.
void printLoadError(const char* kind, const std::string& text)
{
    if (!CFileImage::silentErrors)
        printRefusalLine(kind, ConsoleColour::ERROR, text);
}

// 128 x 128.
constexpr u64 kMinSavePixels = 16384;

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool isRegularFile(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

bool isImageSavePath(const std::string& path)
{
    std::string rest;
    if (startsWith(path, "Maps/"))
        rest = path.substr(5);
    else if (startsWith(path, "../Cache/"))
        rest = path.substr(9);
    else
        return false;
    if (rest.empty() || rest.back() == '/')
        return false;
    for (char c : rest)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\')
            return false;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos)
            end = rest.size();
        const std::string part = rest.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

u32 blendPixel(u32 destination, u32 source)
{
    u32 alpha = source & 0xFF000000u;
    if (alpha == 0)
        return destination;
    if (alpha == 0xFF000000u)
        return source;
    alpha >>= 24;
    alpha += alpha >> 7;
    const u32 srcRB = source & 0x00FF00FFu, srcXG = source & 0x0000FF00u;
    const u32 dstRB = destination & 0x00FF00FFu, dstXG = destination & 0x0000FF00u;
    u32 rb = srcRB - dstRB;
    u32 xg = srcXG - dstXG;
    rb *= alpha;
    xg *= alpha;
    rb >>= 8;
    xg >>= 8;
    rb += dstRB;
    xg += dstXG;
    return (source & 0xFF000000u) | (rb & 0x00FF00FFu) | (xg & 0x0000FF00u);
}

namespace {
// What an image keeps outside its pixels: the object and its file name's
// text (none once the name is let go).
size_t imageKeptBytes(const std::string& filename)
{
    return sizeof(CFileImage) + (filename.capacity() > 15 ? filename.capacity() + 1 : 0);
}
} // namespace

CFileImage::CFileImage(const std::string& name)
{
    // The object and the name it may keep count against the script memory
    // budget; a name the image does not keep is let go with its room.
    if (!admitScriptMemory(sizeof(CFileImage) + name.size() + 1, "an image's file name")) {
        nameShare.hold(sizeof(CFileImage));
        return;
    }
    struct CountName
    {
        CFileImage& image;
        ~CountName()
        {
            if (image.filename.empty())
                std::string().swap(image.filename);
            image.nameShare.hold(imageKeptBytes(image.filename));
        }
    } countName{*this};
    // A file this program saved is read straight from its place; anything
    // else is looked up in the file index.
    std::string path;
    const ScriptRead read = scriptReadPath(name, "An image's load");
    if (read.place == ScriptReadPlace::Refused) {
        filename.clear();
        return;
    }
    if (read.place == ScriptReadPlace::File) {
        path = read.path;
    } else if (!receivedCodeRunning() && isImageSavePath(name) && isRegularFile(name)) {
        path = name;
    } else {
        CFileMatcher matcher;
        matcher.search(name);
        path = matcher.getFirst();
    }
    if (path.empty()) {
        filename.clear();
        printLoadError("image not found", "Error loading image  - no file found");
        return;
    }
    filename = path;
    std::string why;
    const u64 allowed = scriptImagePixelsLeft();
    if (!readImageFile(path, image, why, allowed)) {
        image = ArgbImage{};
        if (why.find(kImageOverPixelBound) != std::string::npos)
            printLoadError("image over the tick's pixels",
                           "Error loading image " + path + " - refused: " + why + "; scripts may decode " +
                               std::to_string(kScriptImagePixelsPerTick) + " pixels a tick");
        else
            printLoadError("image not loaded", "Error loading image " + path + " - image could not be loaded");
        return;
    }
    spendScriptImagePixels(u64(image.width) * image.height);
    if (!share.take(image.pixels.size() * sizeof(u32), "an image's pixels")) {
        image = ArgbImage{};
        return;
    }
    loaded = true;
    // A file without alpha behaves as a 3-byte image: alpha reads 255 and
    // writes drop it.
    hasAlpha = image.hadAlpha;
}

CFileImage::CFileImage(s32 w, s32 h, bool withAlpha) : hasAlpha(withAlpha)
{
    nameShare.hold(sizeof(CFileImage));
    if (w < 1 || h < 1 || u32(w) > kMaxImageSide || u32(h) > kMaxImageSide) {
        printError("Error creating image - image could not be created");
        return;
    }
    const u64 pixels = u64(w) * u64(h);
    if (!takeScriptImagePixels(pixels, ScriptImageWork::Fill,
                               "CFileImage(" + std::to_string(w) + ", " + std::to_string(h) + ")") ||
        !share.take(size_t(pixels) * sizeof(u32), "an image's pixels"))
        return;
    try {
        image.pixels.assign(size_t(u64(w) * u64(h)), withAlpha ? 0u : 0xFF000000u);
    } catch (const std::bad_alloc&) {
        image.pixels.clear();
        share.giveBack();
        printError("Error creating image - image could not be created");
        return;
    }
    image.width = u32(w);
    image.height = u32(h);
    image.hadAlpha = withAlpha;
    loaded = true;
}

void CFileImage::Release()
{
    if (--refCount == 0)
        delete this;
}

s64 CFileImage::cursorPixel() const
{
    if (!loaded || cursor < 0 || cursor >= s64(image.pixels.size()))
        return -1;
    return cursor;
}

void CFileImage::ResetPixel()
{
    offset = -1;
    cursor = 0;
}

bool CFileImage::canRead() const { return loaded && offset < s64(image.pixels.size()); }

void CFileImage::advance()
{
    // Counting on past the end stops well before the offset could wrap.
    if (offset < std::numeric_limits<s64>::max() / 2)
        ++offset;
    cursor = offset;
}

bool CFileImage::nextPixel()
{
    advance();
    return loaded && offset < s64(image.pixels.size());
}

SColor CFileImage::readPixel() const
{
    const s64 at = cursorPixel();
    if (at < 0)
        return SColor(0);
    const u32 c = image.pixels[size_t(at)];
    return SColor(hasAlpha ? c : (c | 0xFF000000u));
}

bool CFileImage::readPixel(u8& a, u8& r, u8& g, u8& b) const
{
    if (cursorPixel() < 0)
        return false;
    const SColor c = readPixel();
    a = u8(c.getAlpha());
    r = u8(c.getRed());
    g = u8(c.getGreen());
    b = u8(c.getBlue());
    return true;
}

Vec2f CFileImage::getPixelPosition() const
{
    if (!loaded || image.width == 0)
        return Vec2f(0, 0);
    const s64 p = std::max<s64>(offset, 0);
    return Vec2f(f32(p % image.width), f32(p / image.width));
}

void CFileImage::setPixelPosition(Vec2f pos)
{
    if (!loaded)
        return;
    const f32 at = f32(image.width) * pos.Y + pos.X;
    // A position no pixel has (not a number, or beyond any image) leaves the
    // cursor outside the image.
    if (!std::isfinite(at) || at < -1.0f || at > f32(kMaxImageSide) * f32(kMaxImageSide))
        offset = -2;
    else
        offset = s64(at);
    cursor = offset;
}

int CFileImage::getPixelOffset() const
{
    return int(std::clamp<s64>(offset, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

void CFileImage::setPixelOffset(int pos)
{
    if (!loaded)
        return;
    offset = pos;
    cursor = offset;
}

bool CFileImage::setFilename(const std::string& name, int base)
{
    // The name the image keeps counts against the script memory budget.
    const size_t asked = name.size() + 32;
    if (asked > nameShare.bytes() && !admitScriptMemory(asked - nameShare.bytes(), "an image's file name"))
        return false;
    struct CountName
    {
        CFileImage& image;
        ~CountName()
        {
            if (image.filename.empty())
                std::string().swap(image.filename);
            image.nameShare.hold(imageKeptBytes(image.filename));
        }
    } countName{*this};
    std::string path;
    if (base == IMAGE_FILENAME_BASE_MAPS)
        path = "Maps/";
    else if (base == IMAGE_FILENAME_BASE_CACHE)
        path = "../Cache/";
    // Everything up to and including the last "./" goes, so no "../" is left
    // to climb out of the folder; repeated slashes fold into one, as the
    // file system reads them, and a leading one goes.
    const size_t dotSlash = name.rfind("./");
    const std::string rest = dotSlash == std::string::npos ? name : name.substr(dotSlash + 2);
    std::string tail;
    for (char c : rest)
        if (c != '/' || (!tail.empty() && tail.back() != '/'))
            tail.push_back(c);
    if (tail.find(".png") == std::string::npos && tail.find(".jpg") == std::string::npos &&
        tail.find(".jpeg") == std::string::npos && tail.find(".bmp") == std::string::npos)
        tail += ".png";
    if (scriptWritesConfined()) {
        // A joined server's scripts write into that server's folder, under a
        // plain name, whichever base they give.
        filename = base == IMAGE_FILENAME_BASE_MAPS || base == IMAGE_FILENAME_BASE_CACHE
                       ? scriptWritePath(tail, "An image file name")
                       : std::string();
        if (filename.empty() && base != IMAGE_FILENAME_BASE_MAPS && base != IMAGE_FILENAME_BASE_CACHE)
            printLoadError("image file name", "Error setting image file name " + name +
                                                  " - a joined server's scripts save below Maps/ or ../Cache/ only");
        filenameRefused = filename.empty();
        return !filenameRefused;
    }
    path += tail;
    // A base with no folder would let a script write any file of the data
    // folder (its scripts and configs among them) or, by an absolute name,
    // anywhere: only names below Maps/ or ../Cache/ are kept.
    if (!isImageSavePath(path)) {
        filename.clear();
        filenameRefused = true;
        // A script may try one every tick: the line is rate-bounded.
        printLoadError("image file name",
                       "Error setting image file name " + name + " - only names below Maps/ or ../Cache/ are allowed");
        return false;
    }
    filename = path;
    filenameRefused = false;
    return true;
}

bool CFileImage::Save()
{
    // A refused name had its line, and nothing is opened: nothing more is
    // said.
    if (filename.empty() && filenameRefused)
        return false;
    if (filename.empty())
        printLineASecond("image saved without a name", ConsoleColour::ERROR, "Error saving image - filename not set.");
    // A script may save every tick: the failures' lines are rate-bounded.
    if (!isImageSavePath(filename)) {
        printLoadError("image save refused", "Error saving image " + filename + " - could not open file.");
        return false;
    }
    std::vector<u8> bytes;
    std::string why;
    const bool png = filename.size() >= 4 && filename.compare(filename.size() - 4, 4, ".png") == 0;
    // Each save costs the pixels of at least a small image: the file's
    // writing is work of its own, however few pixels it holds.
    if (loaded && png &&
        !takeScriptImagePixels(std::max<u64>(image.pixels.size(), kMinSavePixels), ScriptImageWork::Encode,
                               "Saving image " + filename))
        return false;
    if (!loaded || !png || !encodePngImage(image, hasAlpha, bytes, why)) {
        printLoadError("image save failed", "Error saving image " + filename + " - error on saving");
        return false;
    }
    if (scriptWritesConfined() && !admitScriptWrite(filename, bytes.size(), "An image's save"))
        return false;
    if (!replaceFileWithoutLinks(filename, bytes.data(), bytes.size(), why)) {
        printLoadError("image save refused", "Error saving image " + filename + " - could not open file.");
        return false;
    }
    if (CConsole* console = getConsole())
        console->print("Saved image to " + filename, ConsoleColour::GENERIC);
    return true;
}

void CFileImage::setPixel(u8 a, u8 r, u8 g, u8 b)
{
    const s64 at = cursorPixel();
    if (at < 0)
        return;
    const u32 alpha = hasAlpha ? a : 0xFF;
    image.pixels[size_t(at)] = (alpha << 24) | (u32(r) << 16) | (u32(g) << 8) | b;
}

void CFileImage::setPixel(SColor col)
{
    setPixel(u8(col.getAlpha()), u8(col.getRed()), u8(col.getGreen()), u8(col.getBlue()));
}

void CFileImage::setPixelAndAdvance(u8 a, u8 r, u8 g, u8 b)
{
    setPixel(a, r, g, b);
    advance();
}

void CFileImage::setPixelAndAdvance(SColor col)
{
    setPixel(col);
    advance();
}

void CFileImage::setPixelAtPosition(u32 x, u32 y, SColor col, bool blendAlpha)
{
    if (!loaded || x >= image.width || y >= image.height)
        return;
    u32& pixel = image.pixels[size_t(y) * image.width + x];
    if (!hasAlpha)
        pixel = col.color | 0xFF000000u;
    else
        pixel = blendAlpha ? blendPixel(pixel, col.color) : col.color;
}

namespace {

CFileImage* loadFactory(const std::string& name) { return new CFileImage(name); }
CFileImage* createFactory(s32 w, s32 h, bool hasAlpha) { return new CFileImage(w, h, hasAlpha); }
bool readPixelParts(u8& a, u8& r, u8& g, u8& b, CFileImage* self) { return self->readPixel(a, r, g, b); }
SColor readPixelColour(CFileImage* self) { return self->readPixel(); }
void setPixelParts(u8 a, u8 r, u8 g, u8 b, CFileImage* self) { self->setPixel(a, r, g, b); }
void setPixelColour(SColor col, CFileImage* self) { self->setPixel(col); }
void setPixelPartsAndAdvance(u8 a, u8 r, u8 g, u8 b, CFileImage* self) { self->setPixelAndAdvance(a, r, g, b); }
void setPixelColourAndAdvance(SColor col, CFileImage* self) { self->setPixelAndAdvance(col); }
bool setFilenameIn(const std::string& name, int base, CFileImage* self) { return self->setFilename(name, base); }

} // namespace

void registerFileImageScriptType(asIScriptEngine* engine)
{
    ScriptRegistration reg(engine, "CFileImage");
    reg.check(engine->RegisterEnum("ImageFileBase"), "ImageFileBase");
    reg.check(engine->RegisterEnumValue("ImageFileBase", "IMAGE_FILENAME_BASE_MAPS", IMAGE_FILENAME_BASE_MAPS),
              "IMAGE_FILENAME_BASE_MAPS");
    reg.check(engine->RegisterEnumValue("ImageFileBase", "IMAGE_FILENAME_BASE_CACHE", IMAGE_FILENAME_BASE_CACHE),
              "IMAGE_FILENAME_BASE_CACHE");
    reg.check(engine->RegisterObjectType("CFileImage", 0, asOBJ_REF), "type");
    reg.behaviour(asBEHAVE_FACTORY, "CFileImage@ f( const string &in filename )", asFUNCTION(loadFactory),
                  asCALL_CDECL);
    reg.behaviour(asBEHAVE_FACTORY, "CFileImage@ f( s32 w, s32 h, bool has_alpha )", asFUNCTION(createFactory),
                  asCALL_CDECL);
    reg.behaviour(asBEHAVE_ADDREF, "void f()", asMETHOD(CFileImage, AddRef), asCALL_THISCALL);
    reg.behaviour(asBEHAVE_RELEASE, "void f()", asMETHOD(CFileImage, Release), asCALL_THISCALL);
    reg.method("bool isLoaded()", asMETHOD(CFileImage, isLoaded), asCALL_THISCALL);
    reg.method("void ResetPixel()", asMETHOD(CFileImage, ResetPixel), asCALL_THISCALL);
    reg.method("bool canRead()", asMETHOD(CFileImage, canRead), asCALL_THISCALL);
    reg.method("bool nextPixel()", asMETHOD(CFileImage, nextPixel), asCALL_THISCALL);
    reg.method("SColor readPixel()", asFUNCTION(readPixelColour), asCALL_CDECL_OBJLAST);
    reg.method("bool readPixel( u8 &out a, u8 &out r, u8 &out g, u8 &out b)", asFUNCTION(readPixelParts),
               asCALL_CDECL_OBJLAST);
    reg.method("Vec2f getPixelPosition()", asMETHOD(CFileImage, getPixelPosition), asCALL_THISCALL);
    reg.method("void setPixelPosition( Vec2f pos )", asMETHOD(CFileImage, setPixelPosition), asCALL_THISCALL);
    reg.method("int getPixelOffset()", asMETHOD(CFileImage, getPixelOffset), asCALL_THISCALL);
    reg.method("void setPixelOffset( int pos )", asMETHOD(CFileImage, setPixelOffset), asCALL_THISCALL);
    reg.method("int getWidth()", asMETHOD(CFileImage, getWidth), asCALL_THISCALL);
    reg.method("int getHeight()", asMETHOD(CFileImage, getHeight), asCALL_THISCALL);
    reg.method("int getSizeInPixels()", asMETHOD(CFileImage, getSizeInPixels), asCALL_THISCALL);
    // Both report whether they did it (a script that ignores the answer
    // compiles as before).
    reg.method("bool setFilename(const string &in filename, ImageFileBase base )", asFUNCTION(setFilenameIn),
               asCALL_CDECL_OBJLAST);
    reg.method("bool Save()", asMETHOD(CFileImage, Save), asCALL_THISCALL);
    reg.method("void setPixel(u8 a, u8 r, u8 g, u8 b)", asFUNCTION(setPixelParts), asCALL_CDECL_OBJLAST);
    reg.method("void setPixelAndAdvance(u8 a, u8 r, u8 g, u8 b)", asFUNCTION(setPixelPartsAndAdvance),
               asCALL_CDECL_OBJLAST);
    reg.method("void setPixel(SColor col)", asFUNCTION(setPixelColour), asCALL_CDECL_OBJLAST);
    reg.method("void setPixelAndAdvance(SColor col)", asFUNCTION(setPixelColourAndAdvance), asCALL_CDECL_OBJLAST);
    reg.method("void setPixelAtPosition(u32 x, u32 y, SColor col, bool blend_alpha)",
               asMETHOD(CFileImage, setPixelAtPosition), asCALL_THISCALL);
    engine->SetDefaultNamespace("CFileImage");
    reg.check(engine->RegisterGlobalProperty("bool silent_errors", &CFileImage::silentErrors), "silent_errors");
    engine->SetDefaultNamespace("");
}
