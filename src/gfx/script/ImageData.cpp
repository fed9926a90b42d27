/*
 * Gives scripts pixel buffers and a table of named textures, both held by reference counts. A
 * texture keeps its pixels in memory, and the driver's texture is built from them when getTexture
 * is called while a driver draws. Pixels pass between the two kinds by copying: data copies a
 * texture out, createFromData and update copy a buffer in, and update then refreshes the driver's
 * texture. Create and make ask for a pixel allowance first and a memory share second. The script
 * functions at the end reach the table through getScriptTextureTable, so startScriptTextureTable
 * must run before they can do any work.
 */
#include "gfx/script/ImageData.h"

#include <ITexture.h>
#include <IVideoDriver.h>

#include <cstring>
#include <new>

#include <angelscript.h>

#include "components/Sprite.h"
#include "components/SpriteLayer.h"
#include "console/Console.h"
#include "console/RateBoundedLine.h"
#include "data/FileMatcher.h"
#include "data/ScriptWriteFolder.h"
#include "gfx/render2d/DriverTexture.h"
#include "effects/Particles.h"
#include "gfx/render2d/Render2D.h"
#include "gfx/script/ScriptImageBudget.h"
#include "gfx/script/ScriptRegistration.h"
#include "script/ScriptLibraryMemory.h"

using namespace AngelScript;

// Raised in the constructor and lowered in Release just before the delete, so it is the number of
// buffers alive now.
s64 ImageData::liveCount = 0;

namespace {
std::unique_ptr<CScriptTextureTable> g_table;
// Bounds the product of a buffer's sides, not each side: a long, thin ImageData can pass with one
// side over kMaxImageSide, while make refuses that side for a texture.
constexpr s64 kMaxPixels = s64(kMaxImageSide) * s64(kMaxImageSide);
} // namespace

ImageData::ImageData(int width, int height) : w(width), h(height) { ++liveCount; }

// Gives a buffer of zeroed pixels, or null when refused. Create(4, 3) holds 12 pixels; Create(-3,
// 5) has the product -15, passes the limit and holds one pixel; Create(0, 7) holds one as well,
// through the max with 1.
ImageData* ImageData::Create(int width, int height)
{
    // Both sides are widened before the multiplication: 65536 x 65536 is 4294967296, which does
    // not fit an int.
    const s64 product = s64(width) * s64(height);
    if (product > kMaxPixels)
        return nullptr;
    // A negative side keeps its value, but the buffer is no image's: it
    // holds one pixel, whatever the product of the sides.
    const s64 count = width < 0 || height < 0 ? 1 : std::max<s64>(product, 1);
    // Asked before anything is allocated, so a refusal here leaves nothing to undo.
    if (!takeScriptImagePixels(u64(count), ScriptImageWork::Fill,
                               "ImageData(" + std::to_string(width) + ", " + std::to_string(height) + ")"))
        return nullptr;
    auto* made = new ImageData(width, height);
    // From here on a failure leaves through Release, which also takes back the liveCount raised by
    // the constructor.
    if (!made->share.take(size_t(count) * sizeof(SColor), "an image's pixels")) {
        made->Release();
        return nullptr;
    }
    // Running out of memory becomes a null result like the other refusals, so no C++ exception
    // reaches the caller from this allocation.
    try {
        made->pixels.assign(size_t(count), SColor(0));
    } catch (const std::bad_alloc&) {
        made->Release();
        return nullptr;
    }
    return made;
}

ImageData* ImageData::CreateForScript(int width, int height)
{
    if (ImageData* made = Create(width, height))
        return made;
    // Past the memory budget the script's call ends with its exception.
    if (asIScriptContext* ctx = asGetActiveContext(); ctx && ctx->GetState() == asEXECUTION_EXCEPTION)
        return nullptr;
    // Any other refusal (beyond the largest image, over the tick's pixels,
    // which had its own line) is no image: sides of 0 x 0 over one pixel,
    // which no texture takes, and the script goes on.
    if (s64(width) * s64(height) > kMaxPixels)
        printRefusalLine("image data size", ConsoleColour::ERROR,
                         "ImageData(" + std::to_string(width) + ", " + std::to_string(height) +
                             "): more pixels than an image may have; refused, its sides are 0 x 0");
    // Built directly, not through Create, which would ask the allowance again and could refuse
    // this one pixel too.
    auto* none = new ImageData(0, 0);
    none->pixels.assign(1, SColor(0));
    return none;
}

void ImageData::Release()
{
    if (--refCount != 0)
        return;
    if (liveCount <= 0)
        if (CConsole* console = getConsole())
            console->print("MEMORY MANAGEMENT ERROR: more ImageDatas have been deleted than created",
                           ConsoleColour::ERROR);
    --liveCount;
    delete this;
}

// Replaces each pixel whose colour is in inCol by the outCol entry of the same index. Every pixel
// is looked up once, so a replaced colour is not matched again: with red, blue in and blue, red
// out the two colours swap.
void ImageData::remap(const NativeArray<SColor>& inCol, const NativeArray<SColor>& outCol, u8 alphaThreshold,
                      bool ignoreSourceAlpha, bool preserveSourceAlpha)
{
    if (inCol.elements.size() != outCol.elements.size()) {
        // A script may call this every frame: the line is rate-bounded.
        printRefusalLine("ImageData::remap sizes", ConsoleColour::ERROR,
                         "error: ImageData::remap - in_col.size() != out_col.size()");
        return;
    }
    if (pixels.empty() || inCol.elements.empty())
        return;
    // The mask is applied to table and pixel alike. With alpha ignored, 0x80FF0000 and 0xFFFF0000
    // both become the key 0x00FF0000 and match each other.
    const u32 mask = ignoreSourceAlpha ? 0x00FFFFFFu : 0xFFFFFFFFu;
    // The first entry of each colour.
    std::unordered_map<u32, size_t> first;
    first.reserve(inCol.elements.size());
    // emplace leaves a key that is already there alone: for red, blue, red, the key red stays at
    // index 0 and the third entry has no effect.
    for (size_t j = 0; j < inCol.elements.size(); ++j)
        first.emplace(inCol.elements[j].color & mask, j);
    for (SColor& pixel : pixels) {
        // At a threshold of 255 only fully opaque pixels are changed; at 0 no pixel is skipped
        // here.
        if (pixel.getAlpha() < alphaThreshold)
            continue;
        const auto it = first.find(pixel.color & mask);
        if (it == first.end())
            continue;
        const u32 out = outCol.elements[it->second].color;
        // With the source alpha preserved, pixel 0x80FF0000 and entry 0xFF00FF00 give 0x8000FF00;
        // otherwise the entry is taken whole, alpha included.
        pixel.color = preserveSourceAlpha ? ((pixel.color & 0xFF000000u) | (out & 0x00FFFFFFu)) : out;
    }
}

void CScriptTexture::Release()
{
    if (--refCount != 0)
        return;
    // The driver texture (made while a driver draws) leaves the driver's
    // cache; the reference held here is the last.
    if (texture) {
        // The particles let go first, while the texture still exists; after the drop below the
        // pointer may be dangling.
        particlesForgetTexture(texture);
        if (irr::video::IVideoDriver* driver = render2d::drawingDriver())
            driver->removeTexture(texture);
        texture->drop();
    }
    delete this;
}

CScriptTexture* CScriptTextureTable::find(const std::string& name) const
{
    const auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
}

// Returns null for an unknown name, and also while no driver draws. In the second case nothing is
// stored, so a later call tries again.
irr::video::ITexture* CScriptTextureTable::getTexture(const std::string& name) const
{
    CScriptTexture* t = find(name);
    if (!t)
        return nullptr;
    // Made from the pixels on first use, while a driver draws.
    if (!t->texture)
        if (irr::video::IVideoDriver* driver = render2d::drawingDriver()) {
            t->texture = makeTextureFromImage(driver, t->image, "_stx_" + name);
            if (t->texture)
                t->texture->grab();
        }
    return t->texture;
}

// Brings the driver's texture in line with changed pixels. Before the first getTexture there is
// none, and nothing needs doing, since it will be made from the current pixels.
void CScriptTextureTable::upload(CScriptTexture& t)
{
    irr::video::ITexture* texture = t.texture;
    if (!texture)
        return;
    const irr::core::dimension2d<irr::u32> size = texture->getSize();
    // The direct copy needs the same 32-bit layout and the same sides, and a pitch that holds a
    // full row. If any of this fails, or the lock does, the texture is discarded below.
    if (texture->getColorFormat() == irr::video::ECF_A8R8G8B8 && size.Width == t.image.width &&
        size.Height == t.image.height && texture->getPitch() >= size.Width * 4)
        if (void* locked = texture->lock(irr::video::ETLM_WRITE_ONLY, 0)) {
            // Copied row by row because the pitch may be wider than the pixels: at 100 pixels a
            // row has 400 bytes, but with a pitch of 512 the next row starts 512 bytes on.
            for (u32 y = 0; y < size.Height; ++y)
                std::memcpy(static_cast<u8*>(locked) + size_t(y) * texture->getPitch(),
                            &t.image.pixels[size_t(y) * size.Width], size_t(size.Width) * 4);
            texture->unlock();
            return;
        }
    // A texture the driver keeps in another size or format is made again.
    particlesForgetTexture(texture);
    if (irr::video::IVideoDriver* driver = render2d::drawingDriver())
        driver->removeTexture(texture);
    texture->drop();
    // Cleared so that the next getTexture builds a new one from the image; the old pointer must
    // not be used again.
    t.texture = nullptr;
}

// Unlike find, this adds a reference, which the caller has to give back with Release. It keeps the
// texture alive even if its name is destroyed meanwhile.
CScriptTexture* CScriptTextureTable::acquire(const std::string& name)
{
    CScriptTexture* t = find(name);
    if (t)
        t->AddRef();
    return t;
}

// Makes a zeroed texture that is not yet in the table. The caller owns its one reference and must
// either store it in the map or release it.
CScriptTexture* CScriptTextureTable::make(int w, int h, const std::string& name)
{
    if (w < 1 || h < 1 || u32(w) > kMaxImageSide || u32(h) > kMaxImageSide)
        return nullptr;
    const u64 pixels = u64(w) * u64(h);
    if (!takeScriptImagePixels(pixels, ScriptImageWork::Fill,
                               "Texture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels"))
        return nullptr;
    auto* t = new CScriptTexture();
    // The share covers four bytes a pixel plus the cost of the table entry, which is why the name
    // is passed in before the entry exists.
    if (!t->share.take(size_t(pixels) * 4 + entryBytes(name), "a texture's pixels")) {
        t->Release();
        return nullptr;
    }
    try {
        t->image.pixels.assign(size_t(s64(w) * s64(h)), 0u);
    } catch (const std::bad_alloc&) {
        t->Release();
        return nullptr;
    }
    t->image.width = u32(w);
    t->image.height = u32(h);
    t->image.hadAlpha = true;
    return t;
}

// Changes only the pixels in memory, and nothing at all when it returns false; a driver texture
// that already exists needs upload afterwards.
bool CScriptTextureTable::copyInto(CScriptTexture& texture, const ImageData& data)
{
    if (data.width() != int(texture.width()) || data.height() != int(texture.height()))
        return false;
    // Same sides, and a pixel of the buffer for each of the texture's: a
    // buffer short of its sides is no image of them.
    const size_t count = texture.image.pixels.size();
    if (data.pixels.size() < count)
        return false;
    for (size_t i = 0; i < count; ++i)
        texture.image.pixels[i] = data.pixels[i].color;
    return true;
}

// Existing names are never replaced: a script has to destroy the old texture first, or use update.
bool CScriptTextureTable::createFromFile(const std::string& name, const std::string& filename)
{
    if (exists(name))
        return false;
    const ScriptRead read = scriptReadPath(filename, "Texture::createFromFile");
    if (read.place == ScriptReadPlace::Refused)
        return false;
    CFileMatcher matcher;
    const std::string path = read.place == ScriptReadPlace::File ? read.path : matcher.search(filename);
    if (path.empty())
        return false;
    ArgbImage image;
    std::string why;
    // The pixels left this tick are passed in as the reader's bound, and the real size is charged
    // only after a successful read.
    if (!readImageFile(path, image, why, scriptImagePixelsLeft())) {
        const bool overBudget = why.find(kImageOverPixelBound) != std::string::npos;
        printRefusalLine(overBudget ? "texture file over the tick's pixels" : "texture file refused",
                         ConsoleColour::WARNING,
                         "Texture::createFromFile: " + path + " refused: " + why +
                             (overBudget ? "; scripts may decode " + std::to_string(kScriptImagePixelsPerTick) +
                                               " pixels a tick"
                                         : std::string()));
        return false;
    }
    spendScriptImagePixels(u64(image.width) * image.height);
    auto* t = new CScriptTexture();
    // The size is read here, before the image is moved into the texture and its pixel vector is
    // given away.
    if (!t->share.take(image.pixels.size() * 4 + entryBytes(name), "a texture's pixels")) {
        t->Release();
        return false;
    }
    t->image = std::move(image);
    // The map takes over the reference the texture was created with; destroy or Clear releases it.
    map.emplace(name, t);
    return true;
}

bool CScriptTextureTable::createBySize(const std::string& name, int w, int h)
{
    if (exists(name))
        return false;
    CScriptTexture* t = make(w, h, name);
    if (!t)
        return false;
    map.emplace(name, t);
    return true;
}

bool CScriptTextureTable::createFromData(const std::string& name, const ImageData& data)
{
    if (exists(name))
        return false;
    CScriptTexture* t = make(data.width(), data.height(), name);
    if (!t)
        return false;
    if (!copyInto(*t, data)) {
        // The texture never reached the map, so this drops its only reference.
        t->Release();
        return false;
    }
    map.emplace(name, t);
    return true;
}

// Goes through a temporary ImageData, so the pixel allowance is asked twice: copying a 256 x 256
// texture asks for 65536 pixels in data and 65536 more in make.
bool CScriptTextureTable::createFromCopy(const std::string& name, const std::string& other)
{
    if (exists(name) || !exists(other))
        return false;
    ImageData* copy = data(other);
    if (!copy)
        return false;
    const bool made = createFromData(name, *copy);
    copy->Release();
    return made;
}

bool CScriptTextureTable::destroy(const std::string& name)
{
    const auto it = map.find(name);
    if (it == map.end())
        return false;
    CScriptTexture* t = it->second;
    // The entry goes before the reference does, so the table never holds a pointer to a deleted
    // texture.
    map.erase(it);
    t->Release();
    return true;
}

// An unknown name gives -1, as it does for height.
int CScriptTextureTable::width(const std::string& name) const
{
    const CScriptTexture* t = find(name);
    return t ? int(t->width()) : -1;
}

int CScriptTextureTable::height(const std::string& name) const
{
    const CScriptTexture* t = find(name);
    return t ? int(t->height()) : -1;
}

// The caller owns the returned buffer. It is a copy, so writing to it leaves the texture alone
// until update is called. Null means an unknown name or a refusal by Create.
ImageData* CScriptTextureTable::data(const std::string& name)
{
    CScriptTexture* t = acquire(name);
    if (!t)
        return nullptr;
    ImageData* out = ImageData::Create(int(t->width()), int(t->height()));
    if (out)
        for (size_t i = 0; i < t->image.pixels.size() && i < out->pixels.size(); ++i)
            out->pixels[i] = SColor(t->image.pixels[i]);
    t->Release();
    return out;
}

// Replaces the pixels of an existing texture; the sides cannot change, because copyInto refuses a
// source of another size.
bool CScriptTextureTable::update(const std::string& name, const ImageData& source)
{
    CScriptTexture* t = acquire(name);
    if (!t)
        return false;
    // The operands run in order: the allowance is taken first, and the copy is made only if it was
    // granted.
    const bool copied = takeScriptImagePixels(t->image.pixels.size(), ScriptImageWork::Fill,
                                              "Texture::update of " + std::to_string(t->width()) + " x " +
                                                  std::to_string(t->height()) + " pixels") &&
                        copyInto(*t, source);
    if (copied)
        upload(*t);
    t->Release();
    return copied;
}

void CScriptTextureTable::Clear()
{
    std::unordered_map<std::string, CScriptTexture*> old;
    // The map is emptied before the first Release, so a lookup made during the releases finds no
    // half-deleted entry.
    old.swap(map);
    for (auto& [name, t] : old)
        t->Release();
}

CScriptTextureTable* getScriptTextureTable() { return g_table.get(); }

// A second start keeps the same table object and only empties it, so pointers from
// getScriptTextureTable stay valid.
void startScriptTextureTable()
{
    if (g_table)
        g_table->Clear();
    else
        g_table = std::make_unique<CScriptTextureTable>();
}

// After this getScriptTextureTable returns null, and the script functions below answer false, -1
// or null.
void stopScriptTextureTable() { g_table.reset(); }

namespace {

ImageData* imageDataFactory(int w, int h) { return ImageData::CreateForScript(w, h); }
// The object comes last in the parameters to match asCALL_CDECL_OBJLAST; imageDataRemap follows
// the same order.
SColor& imageDataIndex(int i, ImageData* self) { return self->at(i); }
void imageDataRemap(const NativeArray<SColor>& inCol, const NativeArray<SColor>& outCol, u8 threshold, bool ignore,
                    bool preserve, ImageData* self)
{
    self->remap(inCol, outCol, threshold, ignore, preserve);
}

bool systemEnabled() { return getScriptTextureTable() != nullptr; }
bool createFromFile(const std::string& name, const std::string& filename)
{
    // The table is fetched anew in every call, not kept, since it may have been stopped in
    // between.
    CScriptTextureTable* t = getScriptTextureTable();
    return t && t->createFromFile(name, filename);
}
bool createBySize(const std::string& name, int w, int h)
{
    CScriptTextureTable* t = getScriptTextureTable();
    return t && t->createBySize(name, w, h);
}
bool createFromData(const std::string& name, const ImageData& data)
{
    CScriptTextureTable* t = getScriptTextureTable();
    return t && t->createFromData(name, data);
}
bool createFromCopy(const std::string& name, const std::string& other)
{
    CScriptTextureTable* t = getScriptTextureTable();
    return t && t->createFromCopy(name, other);
}
bool destroyTexture(const std::string& name)
{
    CScriptTextureTable* t = getScriptTextureTable();
    return t && t->destroy(name);
}
bool textureExists(const std::string& name)
{
    CScriptTextureTable* t = getScriptTextureTable();
    return t && t->exists(name);
}
int textureWidth(const std::string& name)
{
    CScriptTextureTable* t = getScriptTextureTable();
    return t ? t->width(name) : -1;
}
int textureHeight(const std::string& name)
{
    CScriptTextureTable* t = getScriptTextureTable();
    return t ? t->height(name) : -1;
}
ImageData* textureData(const std::string& name)
{
    CScriptTextureTable* t = getScriptTextureTable();
    return t ? t->data(name) : nullptr;
}
// A sprite shows a texture of its own only through a real video driver,
// which this program does not create: there are no pixels to read.
ImageData* dataFromSprite(CSprite*) { return nullptr; }
// The layer's handle came with a reference, given back here.
ImageData* dataFromSpriteLayer(CSpriteLayer* layer)
{
    if (layer)
        layer->Release();
    return nullptr;
}
bool updateTexture(const std::string& name, const ImageData& data)
{
    CScriptTextureTable* t = getScriptTextureTable();
    return t && t->update(name, data);
}

} // namespace

// The string, SColor, u8 and array types named in these declarations must be registered with the
// engine before this runs.
void registerImageDataScriptTypes(asIScriptEngine* engine)
{
    ScriptRegistration reg(engine, "ImageData");
    // The type comes first, since the behaviours, methods and Texture functions below name it. The
    // size is 0 because scripts hold it only by handle, with memory managed by the factory and the
    // two reference behaviours.
    reg.check(engine->RegisterObjectType("ImageData", 0, asOBJ_REF), "type");
    reg.behaviour(asBEHAVE_FACTORY, "ImageData@ f( int w, int h )", asFUNCTION(imageDataFactory), asCALL_CDECL);
    reg.behaviour(asBEHAVE_ADDREF, "void f()", asMETHOD(ImageData, AddRef), asCALL_THISCALL);
    reg.behaviour(asBEHAVE_RELEASE, "void f()", asMETHOD(ImageData, Release), asCALL_THISCALL);
    reg.method("int width() const", asMETHOD(ImageData, width), asCALL_THISCALL);
    reg.method("int height() const", asMETHOD(ImageData, height), asCALL_THISCALL);
    reg.method("int size() const", asMETHOD(ImageData, size), asCALL_THISCALL);
    reg.method("SColor get(int x, int y)", asMETHOD(ImageData, get), asCALL_THISCALL);
    reg.method("void put(int x, int y, const SColor &in v)", asMETHOD(ImageData, put), asCALL_THISCALL);
    reg.method("void remap(const array<SColor>& in in_col, const array<SColor>& in out_col, u8 remap_alpha_threshold "
               "= 255, bool ignore_source_alpha = false, bool preserve_source_alpha = false)",
               asFUNCTION(imageDataRemap), asCALL_CDECL_OBJLAST);
    // Both forms share one function: the const one hands scripts a read-only reference, this one
    // allows assignment to a pixel.
    reg.method("SColor &opIndex(int)", asFUNCTION(imageDataIndex), asCALL_CDECL_OBJLAST);
    reg.method("const SColor &opIndex(int) const", asFUNCTION(imageDataIndex), asCALL_CDECL_OBJLAST);

    ScriptRegistration fns(engine, "Texture");
    engine->SetDefaultNamespace("Texture");
    fns.function("bool systemEnabled()", asFUNCTION(systemEnabled));
    fns.function("bool createFromFile(const string &in name, const string &in filename)", asFUNCTION(createFromFile));
    fns.function("bool createBySize(const string &in name, int w, int h)", asFUNCTION(createBySize));
    fns.function("bool createFromData(const string &in name, const ImageData &in data)", asFUNCTION(createFromData));
    fns.function("bool createFromCopy(const string &in name, const string &in othername)",
                 asFUNCTION(createFromCopy));
    fns.function("bool destroy(const string &in name)", asFUNCTION(destroyTexture));
    fns.function("bool exists(const string &in name)", asFUNCTION(textureExists));
    fns.function("int width(const string &in name)", asFUNCTION(textureWidth));
    fns.function("int height(const string &in name)", asFUNCTION(textureHeight));
    fns.function("ImageData@ data(const string &in name)", asFUNCTION(textureData));
    // A declaration naming an unregistered type would be rejected by the engine, so the two sprite
    // functions are added only where their types exist.
    if (engine->GetTypeInfoByName("CSprite"))
        fns.function("ImageData@ dataFromSprite(CSprite@ s)", asFUNCTION(dataFromSprite));
    if (engine->GetTypeInfoByName("CSpriteLayer"))
        fns.function("ImageData@ dataFromSpriteLayer(CSpriteLayer@ s)", asFUNCTION(dataFromSpriteLayer));
    fns.function("bool update(const string &in name, const ImageData &in data)", asFUNCTION(updateTexture));
    // Back to the global namespace, or whatever is registered next would end up inside Texture.
    engine->SetDefaultNamespace("");
}
