#pragma once
// CFileImage: a script's pixel image in memory, read from an image file
// (through the image reader, never the library's loaders) or made empty,
// walked with a pixel cursor and saved as PNG below "Maps/" or "../Cache/".
//
// Pixels are kept as 32-bit ARGB words whatever the file held. An image
// made without alpha keeps that as a flag: its pixels read with alpha 255,
// writes drop the alpha, and it is saved as RGB.
#include <string>

#include "app/CoreTypes.h"
#include "data/ImageReader.h"
#include "script/ScriptLibraryMemory.h"

namespace AngelScript { class asIScriptEngine; }

enum ImageFileBase
{
    IMAGE_FILENAME_BASE_MAPS = 0,
    IMAGE_FILENAME_BASE_CACHE = 1,
};

class CFileImage
{
public:
    // Loads the first file the file index matches for the name (or the
    // named file itself when it lies below one of the two save folders).
    explicit CFileImage(const std::string& name);
    // An empty image of w x h pixels; sides outside 1 to kMaxImageSide make
    // no image.
    CFileImage(s32 w, s32 h, bool hasAlpha);

    void AddRef() { ++refCount; }
    void Release();

    bool isLoaded() const { return loaded; }
    void ResetPixel();
    bool canRead() const;
    bool nextPixel();
    SColor readPixel() const;
    bool readPixel(u8& a, u8& r, u8& g, u8& b) const;
    Vec2f getPixelPosition() const;
    void setPixelPosition(Vec2f pos);
    int getPixelOffset() const;
    void setPixelOffset(int pos);
    int getWidth() const { return loaded ? int(image.width) : 0; }
    int getHeight() const { return loaded ? int(image.height) : 0; }
    int getSizeInPixels() const { return loaded ? int(u64(image.width) * image.height) : 0; }
    // The base's folder and the name with everything up to its last "./"
    // dropped, ".png" added unless it names an image type. False (with a
    // line, the file name cleared) for a base other than the two, or a name
    // left with a control character or a backslash.
    bool setFilename(const std::string& name, int base);
    const std::string& getFilename() const { return filename; }
    // True when the file was written: PNG only, below the two folders, into
    // a temporary file renamed over the old one.
    bool Save();
    void setPixel(u8 a, u8 r, u8 g, u8 b);
    void setPixel(SColor col);
    void setPixelAndAdvance(u8 a, u8 r, u8 g, u8 b);
    void setPixelAndAdvance(SColor col);
    void setPixelAtPosition(u32 x, u32 y, SColor col, bool blendAlpha);

    static bool silentErrors;

private:
    ~CFileImage() = default;
    // Counts the kept file name when a call that may change it returns.
    struct KeptNameCount;
    // The pixel index of the cursor when it lies inside the image, else -1.
    s64 cursorPixel() const;
    void advance();

    std::string filename;
    // The last setFilename was refused (its line said so): a Save then says
    // nothing more.
    bool filenameRefused = false;
    ArgbImage image;
    bool loaded = false;
    bool hasAlpha = true;
    // The offset and the cursor move together except after ResetPixel (and
    // at the start): offset -1 with the cursor on pixel 0.
    s64 offset = -1;
    s64 cursor = 0;
    int refCount = 1;
    // The pixels held and the file name kept, counted against the script
    // memory budget.
    ScriptMemoryShare share;
    ScriptMemoryShare nameShare;
};

// Whether a path names a file below "Maps/" or "../Cache/" with no "." or
// ".." part, no backslash and no control character.
bool isImageSavePath(const std::string& path);
// The alpha blend the library's image uses to draw one pixel over another.
u32 blendPixel(u32 destination, u32 source);

void registerFileImageScriptType(AngelScript::asIScriptEngine* engine);
