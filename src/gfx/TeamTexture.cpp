/*
 * Turns sprite sheets into textures per team colour. CTeamTextureTable owns one TeamTexture per
 * hashed file path, and a record makes its textures on demand: it reads the file, applies the team
 * palette, lifts marker pixels into the offset list and hands the image to the driver. Textures
 * that already exist can get the same treatment in place, through a locked copy of their pixels.
 * Without a drawing driver no texture is made or altered.
 */
#include "gfx/TeamTexture.h"

#include <IImage.h>
#include <ITexture.h>
#include <IVideoDriver.h>

#include <fmt/format.h>

#include <unordered_map>
#include <cstring>
#include <unordered_set>

#include "console/Console.h"
#include "data/FileMatcher.h"
#include "data/ImageReader.h"
#include "gfx/TeamPalette.h"
#include "gfx/render2d/Render2D.h"

s32 normaliseTeamColour(s32 team)
{
    // The remainder keeps the sign of team in C++, so -1 gives -1 here and is lifted to
    // kTeamColours - 1. The result is always a valid index from 0.
    const s32 t = team % kTeamColours;
    return t < 0 ? t + kTeamColours : t;
}

u32 fnv1a32(const std::string& text)
{
    u32 h = 0x811C9DC5u;
    // Reading the text as unsigned char keeps bytes above 127 from being sign-extended and
    // upsetting the hash. The multiplication is meant to wrap at 32 bits.
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::string matchTexturePath(const std::string& name)
{
    std::string withExtension = name;
    // A dot anywhere, even in a folder name, counts as an extension and keeps ".png" from being
    // added.
    if (withExtension.find('.') == std::string::npos)
        withExtension += ".png";
    CFileMatcher matcher;
    matcher.search(withExtension);
    return matcher.getFirst();
}

irr::video::ITexture* makeTextureFromFile(irr::video::IVideoDriver* driver, const std::string& path,
                                          const std::string& textureName)
{
    if (!driver || path.empty())
        return nullptr;
    ArgbImage image;
    std::string error;
    if (!readImageFile(path, image, error)) {
        reportUnreadableImage(path, error);
        return nullptr;
    }
    return makeTextureFromImage(driver, image, textureName);
}

void reportUnreadableImage(const std::string& path, const std::string& error)
{
    // One line per file, however often it is asked for.
    static std::unordered_set<std::string> reported;
    // insert().second is true only for a path not seen before. The size limit bounds the set's
    // memory; once 4096 paths are held, no further file is reported.
    if (reported.size() < 4096 && reported.insert(path).second)
        if (CConsole* console = getConsole())
            console->printf(ConsoleColour::WARNING, "Couldn't read image %s: %s", path.c_str(), error.c_str());
}

// ---------------------------------------------------------------------------
// Markers

void computePixelOffsets(ArgbImage& image, s32 frameWidth, s32 frameHeight, std::vector<PixelOffset>& list,
                         const std::string& textureName)
{
    if (frameWidth <= 0 || frameHeight <= 0) {
        if (CConsole* console = getConsole())
            console->printf(ConsoleColour::WARNING, "FrameWidth/Height == 0! Texture: %s", textureName.c_str());
        return;
    }
    // Integer division ignores partial frames: an image 100 wide with frames of 32 has 3 per row,
    // and its last 4 columns are not scanned. A frame larger than the image gives no entries.
    const u32 perRow = image.width / u32(frameWidth);
    const u32 rows = image.height / u32(frameHeight);
    for (u32 r = 0; r < rows; ++r)
        for (u32 c = 0; c < perRow; ++c) {
            // Each frame adds at least one entry, with level 0 when it has no marker. An index
            // therefore equals the frame number only as long as no earlier frame holds several
            // markers.
            bool found = false;
            for (u32 y = 0; y < u32(frameHeight); ++y)
                for (u32 x = 0; x < u32(frameWidth); ++x) {
                    // With an image 128 wide and frames of 32 by 16, pixel (4, 3) of row 1, column
                    // 2 is at (16 + 3) * 128 + 64 + 4 = 2500.
                    u32& p = image.pixels[size_t(r * u32(frameHeight) + y) * image.width + c * u32(frameWidth) + x];
                    // A marker is fully opaque with full red: 0xFFFF00FF (magenta) is level 1 and
                    // 0xFFFFFF00 (yellow) is level -1.
                    if ((p >> 24) != 0xFF || ((p >> 16) & 0xFF) != 0xFF)
                        continue;
                    const u32 g = (p >> 8) & 0xFF, b = p & 0xFF;
                    s32 level = 0;
                    if (g == 0 && b == 0xFF)
                        level = 1;
                    else if (g == 0xFF && b == 0)
                        level = -1;
                    if (level == 0)
                        continue;
                    list.push_back(PixelOffset{s32(x), s32(y), level});
                    // Alpha drops to 1 and the colour stays, so 0xFFFF00FF becomes 0x01FF00FF. The
                    // marker all but vanishes when blended, and a second scan of the same pixels
                    // no longer finds it.
                    p = (p & 0x00FFFFFFu) | 0x01000000u;
                    found = true;
                }
            if (!found)
                list.push_back(PixelOffset{0, 0, 0});
        }
}

namespace {
// The texture's pixels as an image while locked; false when its format is
// not 32-bit ARGB (nothing is touched then).
template <typename Fn> bool withLockedPixels(irr::video::ITexture* texture, Fn&& fn)
{
    if (!texture || texture->getColorFormat() != irr::video::ECF_A8R8G8B8)
        return false;
    const irr::core::dimension2d<irr::u32> size = texture->getSize();
    // The pitch is the length of a row in bytes and may exceed width * 4, so rows are copied one
    // at a time and the padding is left alone.
    const u32 pitch = texture->getPitch();
    if (pitch < size.Width * 4)
        return false;
    void* locked = texture->lock(irr::video::ETLM_READ_WRITE, 0);
    if (!locked)
        return false;
    ArgbImage image;
    image.width = size.Width;
    image.height = size.Height;
    image.pixels.resize(size_t(size.Width) * size.Height);
    auto* bytes = static_cast<u8*>(locked);
    for (u32 y = 0; y < size.Height; ++y)
        std::memcpy(&image.pixels[size_t(y) * size.Width], bytes + size_t(y) * pitch, size_t(size.Width) * 4);
    // fn reports whether the pixels need writing back. The function's own result says only that
    // they could be reached, and there is no return between lock and unlock that would leave the
    // texture locked.
    const bool changed = fn(image);
    if (changed)
        for (u32 y = 0; y < size.Height; ++y)
            std::memcpy(bytes + size_t(y) * pitch, &image.pixels[size_t(y) * size.Width], size_t(size.Width) * 4);
    texture->unlock();
    return true;
}
} // namespace

void ComputePixelOffsets(irr::video::ITexture* texture, s32 frameWidth, s32 frameHeight,
                         std::vector<PixelOffset>& list)
{
    if (!texture || !render2d::drawingDriver())
        return;
    withLockedPixels(texture, [&](ArgbImage& image) {
        computePixelOffsets(image, frameWidth, frameHeight, list, texture->getName().getPath().c_str());
        return true;
    });
}

bool applyTeamPaletteToTexture(irr::video::ITexture* texture, s32 teamColour)
{
    if (!texture || !render2d::drawingDriver())
        return false;
    const TeamPalette* palette = teamPalette();
    if (!palette)
        return false;
    // True means the palette was run over the texture, even if no pixel matched a key.
    return withLockedPixels(texture, [&](ArgbImage& image) { return palette->apply(image, teamColour); });
}

// Undoes the "name.team.skin" form with one digit each: "knight.3.1" becomes "knight", team 3,
// skin 1. A name ending in "g", as ".png" does, or lacking the last dot is returned whole with
// both numbers 0.
std::string& SplitTeamTextureName(std::string& name, s32& team, s32& skin)
{
    team = 0;
    skin = 0;
    const size_t n = name.size();
    if (n <= 4 || name[n - 1] == 'g' || name[n - 2] != '.')
        return name;
    team = s32(name[n - 3]) - '0';
    skin = s32(name[n - 1]) - '0';
    name.resize(n - 4);
    return name;
}

// ---------------------------------------------------------------------------
// Records

TeamTexture::TeamTexture(std::string name, s32 frameWidth, s32 frameHeight)
    : name(std::move(name)), frameW(frameWidth), frameH(frameHeight)
{
}

TeamTexture::~TeamTexture() = default;

irr::video::ITexture* TeamTexture::getTexture(s32 teamColour, s32 skinColour)
{
    irr::video::IVideoDriver* driver = render2d::drawingDriver();
    if (!driver)
        return nullptr;
    const s32 t = normaliseTeamColour(teamColour);
    const s32 s = normaliseTeamColour(skinColour);
    // Grows only as far as the highest team asked for. A null slot means not made yet, and a
    // failed load leaves it null, so the next call tries again.
    if (made.size() < size_t(t) + 1)
        made.resize(size_t(t) + 1, nullptr);
    if (made[size_t(t)])
        return made[size_t(t)];
    const std::string path = matchTexturePath(name);
    ArgbImage image;
    std::string error;
    if (path.empty() || !readImageFile(path, image, error)) {
        if (CConsole* console = getConsole())
            console->printf(ConsoleColour::WARNING, "Couldn't load team texture: '%s'", name.c_str());
        return nullptr;
    }
    // Team 0 keeps the file's own colours, since palette column 0 holds the keys themselves.
    if (t != 0)
        if (const TeamPalette* palette = teamPalette())
            palette->apply(image, t);
    // Emptied first so that a second team's texture does not append its markers to those of the
    // first. Refilling the list invalidates pointers that getPixelOffset handed out earlier.
    offsets.clear();
    const std::string textureName = t == 0 ? name : fmt::format("{}.{}.{}", name, t, s);
    computePixelOffsets(image, frameW, frameH, offsets, textureName);
    made[size_t(t)] = makeTextureFromImage(driver, image, textureName);
    return made[size_t(t)];
}

PixelOffset* TeamTexture::getPixelOffset(s32 index)
{
    if (index < 0 || size_t(index) >= offsets.size()) {
        // Called for its side effect: making the base texture fills offsets. If that texture was
        // already cached and the list is still empty, its pixels are scanned directly instead.
        irr::video::ITexture* base = getTexture(0, 0);
        if (offsets.empty() && base)
            ComputePixelOffsets(base, frameW, frameH, offsets);
    }
    if (index < 0 || size_t(index) >= offsets.size())
        return nullptr;
    return &offsets[size_t(index)];
}

TeamTexture* CTeamTextureTable::add(const std::string& name, s32 frameWidth, s32 frameHeight)
{
    // Hashing the matched path lets "knight" and "knight.png" share a record when they resolve to
    // the same file. The first call fixes the name and frame size; later sizes are ignored.
    const u32 key = fnv1a32(matchTexturePath(name));
    auto found = records.find(key);
    if (found != records.end())
        return found->second.get();
    auto record = std::make_unique<TeamTexture>(name, frameWidth, frameHeight);
    // Taken before the move empties record. The object lives on the heap, so the pointer stays
    // good while the table grows.
    TeamTexture* raw = record.get();
    records.emplace(key, std::move(record));
    return raw;
}

TeamTexture* CTeamTextureTable::find(const std::string& name)
{
    const auto found = records.find(fnv1a32(matchTexturePath(name)));
    return found == records.end() ? nullptr : found->second.get();
}
