#pragma once
// ImageData, a script's buffer of ARGB pixels, and the table of named
// runtime textures that scripts make from files, sizes, buffers or each
// other. Without a real video driver (always so on a dedicated server) a
// runtime texture is an image in memory; its pixels are ARGB words.
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/CoreTypes.h"
#include "data/ImageReader.h"
#include "script/ScriptLibraryMemory.h"
#include "script_bindings/NativeArray.h"

namespace AngelScript { class asIScriptEngine; }
namespace irr::video { class ITexture; }

class ImageData
{
public:
    // A buffer of max(w x h, 1) pixels, all 0 (one pixel when a side is
    // negative); null when w x h is beyond the largest image (kMaxImageSide
    // squared), over what is left of the tick's pixels to make (with a
    // line), beyond the script memory budget (with the script's exception)
    // or the memory cannot be had. Its pixels count against the budget.
    static ImageData* Create(int w, int h);
    // The script's factory: the same, but a size that Create refuses for
    // its pixels (with a line) gives sides of 0 x 0 over one pixel, which no
    // texture takes; past the memory budget null, with the exception.
    static ImageData* CreateForScript(int w, int h);

    void AddRef() { ++refCount; }
    void Release();

    int width() const { return w; }
    int height() const { return h; }
    int size() const { return int(pixels.size()); }
    SColor get(int x, int y) const { return pixels[index(x, y)]; }
    void put(int x, int y, const SColor& v) { pixels[index(x, y)] = v; }
    SColor& at(int i) { return pixels[clampIndex(s64(i))]; }
    // Replaces colours: see the script declaration. Linear in the pixels
    // and the colours.
    void remap(const NativeArray<SColor>& inCol, const NativeArray<SColor>& outCol, u8 alphaThreshold,
               bool ignoreSourceAlpha, bool preserveSourceAlpha);

    std::vector<SColor> pixels;

    // Buffers alive (made minus released).
    static s64 liveCount;

private:
    ImageData(int w, int h);
    ~ImageData() = default;
    ScriptMemoryShare share;
    size_t clampIndex(s64 i) const { return size_t(std::clamp<s64>(i, 0, s64(pixels.size()) - 1)); }
    size_t index(int x, int y) const { return clampIndex(s64(x) + s64(y) * s64(w)); }

    int w, h;
    int refCount = 1;
};

// One runtime texture: a driver texture or an image in memory. Counted: the
// table holds one reference, and whoever draws with it takes its own, so
// that destroying the name never frees what is still in use.
class CScriptTexture
{
public:
    void AddRef() { ++refCount; }
    void Release();

    u32 width() const { return image.width; }
    u32 height() const { return image.height; }

    // Made from the image on first use while a driver draws (held).
    irr::video::ITexture* texture = nullptr;
    ArgbImage image;

private:
    friend class CScriptTextureTable;
    CScriptTexture() = default;
    ~CScriptTexture() = default;
    int refCount = 1;
    ScriptMemoryShare share;
};

class CScriptTextureTable
{
public:
    CScriptTextureTable() = default;
    ~CScriptTextureTable() { Clear(); }
    CScriptTextureTable(const CScriptTextureTable&) = delete;
    CScriptTextureTable& operator=(const CScriptTextureTable&) = delete;

    // The driver texture of a name; null when missing or an image.
    irr::video::ITexture* getTexture(const std::string& name) const;
    // The runtime texture of a name with a reference for the caller, or null.
    CScriptTexture* acquire(const std::string& name);
    bool exists(const std::string& name) const { return map.count(name) != 0; }

    bool createFromFile(const std::string& name, const std::string& filename);
    bool createBySize(const std::string& name, int w, int h);
    bool createFromData(const std::string& name, const ImageData& data);
    bool createFromCopy(const std::string& name, const std::string& other);
    bool destroy(const std::string& name);
    int width(const std::string& name) const;
    int height(const std::string& name) const;
    // A new buffer with the texture's pixels, or null.
    ImageData* data(const std::string& name);
    bool update(const std::string& name, const ImageData& data);

    void Clear();
    size_t count() const { return map.size(); }

private:
    CScriptTexture* find(const std::string& name) const;
    // A new image texture of w x h ARGB pixels, or null for sides outside 1
    // to kMaxImageSide; its share counts its pixels and its entry of that
    // name in the table.
    static CScriptTexture* make(int w, int h, const std::string& name);
    // What an entry of the table holds beside the pixels: its node and name.
    static size_t entryBytes(const std::string& name) { return 96 + name.size() + 1; }
    static bool copyInto(CScriptTexture& texture, const ImageData& data);
    // The driver texture takes the image's pixels again.
    static void upload(CScriptTexture& texture);

    std::unordered_map<std::string, CScriptTexture*> map;
};

// The process's table while the graphics object runs, else null.
CScriptTextureTable* getScriptTextureTable();
// Makes the table, or empties the one there is.
void startScriptTextureTable();
void stopScriptTextureTable();

void registerImageDataScriptTypes(AngelScript::asIScriptEngine* engine);
