// The graphics object's textures: loading by name, drawing a part of one,
// team textures and the reload of changed files.
#include <ITexture.h>
#include <IVideoDriver.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/ApplicationState.h"
#include "console/Console.h"
#include "data/FileMatcher.h"
#include "data/ImageReader.h"
#include "gfx/Graphics.h"
#include "gfx/TeamPalette.h"
#include "gfx/TeamTexture.h"
#include "gfx/render2d/Render2D.h"

namespace {
// LoadTexture turns to this path when a name matches no file or the matched file gives no texture.
// It is used as it stands, without a search of the file index.
constexpr const char* kDefaultTexture = "Sprites/default.png";

std::string lowerAscii(std::string text)
{
    // std::tolower is undefined for negative values, which a plain char can hold for bytes above
    // 127, hence the cast.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The driver's texture of a path: the cached one, else made from the file.
irr::video::ITexture* textureOfPath(irr::video::IVideoDriver* driver, const std::string& path)
{
    // The path doubles as the texture's name, so a later call finds the texture here and
    // ReloadTexture can compare it with a changed file.
    if (irr::video::ITexture* cached = driver->findTexture(path.c_str()))
        return cached;
    return makeTextureFromFile(driver, path, path);
}
} // namespace

// Resolves the name through the file index, then takes the driver's texture or makes one. Null
// comes back without a drawing driver, for a null name or one shorter than two characters, or when
// the default texture cannot be made either.
irr::video::ITexture* CGraphics::LoadTexture(const char* name, int /*allow16Bit: textures are 32-bit*/)
{
    irr::video::IVideoDriver* drawing = render2d::drawingDriver();
    if (!drawing || !name || std::char_traits<char>::length(name) < 2)
        return nullptr;
    std::string wanted = name;
    // A dot anywhere counts as an extension: "knight" is searched as "knight.png", "knight.bmp" as
    // it is.
    if (wanted.find('.') == std::string::npos)
        wanted += ".png";
    CFileMatcher matcher;
    matcher.search(wanted);
    const std::string matched = matcher.getFirst();
    irr::video::ITexture* texture = nullptr;
    if (matched.size() >= 3) {
        CApplicationState* app = getApplicationState();
        if (app && app->g_debug >= 2 && matched != wanted)
            if (CConsole* console = getConsole())
                console->printf(ConsoleColour::WARNING, "Loading texture %s [matched %s]", wanted.c_str(),
                                matched.c_str());
        texture = textureOfPath(drawing, matched);
    }
    if (!texture)
        texture = textureOfPath(drawing, kDefaultTexture);
    // The flag belongs to the driver, not to this texture: it stays off for textures created
    // afterwards.
    drawing->setTextureCreationFlag(irr::video::ETCF_ALWAYS_16_BIT, false);
    return texture;
}

// The destination starts at (x, y) and takes its size from the source rectangle times the scale: a
// source 32 wide at x = 100 with scale 1.5 ends at 148.
void CGraphics::DrawTexture(irr::video::ITexture* texture, s32 x, s32 y, s32 sx0, s32 sy0, s32 sx1, s32 sy1,
                            Vec2f scale, u8 flag, u32 colour)
{
    if (!texture)
        return;
    render2d::Quad quad(texture);
    // Converting a NaN, an infinity or a value outside s32 is undefined, so the test has to come
    // before the cast.
    auto scaled = [](s32 from, s32 length, f32 factor) {
        const f32 v = f32(from) + f32(length) * factor;
        // Truncated toward zero; beyond the integers the edge stays where it is.
        return std::isfinite(v) && std::fabs(v) < 2.0e9f ? s32(v) : from;
    };
    quad.setDestination(irr::core::rect<s32>(x, y, scaled(x, sx1 - sx0, scale.X), scaled(y, sy1 - sy0, scale.Y)));
    quad.setSource(irr::core::rect<s32>(sx0, sy0, sx1, sy1));
    quad.setColour(SColor(colour));
    render2d::submitScreenQuad(quad, flag);
}

TeamTexture* CGraphics::AddTeamTexture(const char* name, Vec2f frameDimension)
{
    if (!name)
        return nullptr;
    // Fractions are cut off (32.9 gives 32); a size that is not finite or is too large for the
    // conversion becomes 0.
    auto toInt = [](f32 v) { return std::isfinite(v) && std::fabs(v) < 1.0e9f ? s32(v) : 0; };
    return teamTextures->add(name, toInt(frameDimension.X), toInt(frameDimension.Y));
}

TeamTexture* CGraphics::getTeamTexture(const char* name) { return name ? teamTextures->find(name) : nullptr; }

// Only looks up: a null name or a sheet without a record gives null, and no record is made, unlike
// in getTextureForTeam.
PixelOffset* CGraphics::getPixelOffset(const char* name, s32 index)
{
    TeamTexture* record = getTeamTexture(name);
    return record ? record->getPixelOffset(index) : nullptr;
}

irr::video::ITexture* CGraphics::getTextureForTeam(const char* name, s32 teamColour, s32 skinColour)
{
    if (!name)
        return nullptr;
    TeamTexture* record = teamTextures->find(name);
    if (!record) {
        irr::video::ITexture* plain = LoadTexture(name, 0);
        if (!plain)
            return nullptr;
        // A sheet without a record is entered as one frame covering the whole image, so a sheet of
        // several frames has to go through AddTeamTexture first.
        const irr::core::dimension2d<irr::u32> size = plain->getOriginalSize();
        record = teamTextures->add(name, s32(size.Width), s32(size.Height));
    }
    return record->getTexture(teamColour, skinColour);
}

void CGraphics::ApplyTeamPalette(irr::video::ITexture* texture, s32 teamColour)
{
    applyTeamPaletteToTexture(texture, normaliseTeamColour(teamColour));
}

// Overwrites the pixels in place, so pointers to the texture held elsewhere stay valid.
void CGraphics::ReloadTextureFromFile(const char* path, irr::video::ITexture* texture)
{
    irr::video::IVideoDriver* drawing = render2d::drawingDriver();
    if (!drawing || !path)
        return;
    ArgbImage image;
    std::string error;
    if (!readImageFile(path, image, error))
        return;
    if (!texture) {
        if (CConsole* console = getConsole())
            console->print("RELOADING NULL TEXTURE!", ConsoleColour::ERROR);
        return;
    }
    const irr::core::dimension2d<irr::u32> size = texture->getSize();
    // Rows are copied raw, so the texture needs the image's exact size, four bytes a pixel and a
    // pitch that holds a full row. A file saved in another size leaves the texture unchanged.
    if (texture->getColorFormat() != irr::video::ECF_A8R8G8B8 || size.Width != image.width ||
        size.Height != image.height || texture->getPitch() < image.width * 4)
        return;
    void* locked = texture->lock(irr::video::ETLM_WRITE_ONLY, 0);
    if (!locked)
        return;
    // The pitch can be larger than a row of pixels: with 30 pixels (120 bytes) and a pitch of 128,
    // row 2 starts at byte 256, not 240.
    for (u32 y = 0; y < image.height; ++y)
        std::memcpy(static_cast<u8*>(locked) + size_t(y) * texture->getPitch(), &image.pixels[size_t(y) * image.width],
                    size_t(image.width) * 4);
    texture->unlock();
}

void CGraphics::ReloadTexture(const char* changed)
{
    if (!changed)
        return;
    // The lower-case copy with forward slashes serves comparison alone; the file is read by the
    // path as it was passed in.
    std::string path = changed;
    std::replace(path.begin(), path.end(), '\\', '/');
    path = lowerAscii(path);
    // This has to happen before the recolouring below, which would otherwise use the palette
    // already held.
    if (path.find("teampalette") != std::string::npos)
        forgetTeamPalette();
    irr::video::IVideoDriver* drawing = render2d::drawingDriver();
    if (!drawing)
        return;
    // A texture is made from this file when its own path, team suffix cut,
    // is the file's path (matched whole, not as a part of a longer name).
    auto sameFile = [&](std::string name) {
        s32 team = 0, skin = 0;
        name = lowerAscii(SplitTeamTextureName(name, team, skin));
        if (name == path)
            return true;
        // A longer name matches when it ends in the path right after a slash: "a/b.png" matches
        // "base/a/b.png" but not "base/xa/b.png".
        return name.size() > path.size() && name.compare(name.size() - path.size(), path.size(), path) == 0 &&
               name[name.size() - path.size() - 1] == '/';
    };
    std::vector<irr::video::ITexture*> plain;
    for (irr::u32 i = 0; i < drawing->getTextureCount(); ++i)
        if (irr::video::ITexture* texture = drawing->getTextureByIndex(i))
            if (sameFile(texture->getName().getPath().c_str()))
                plain.push_back(texture);
    teamTextures->forEach([&](TeamTexture& record) {
        const std::string matched = lowerAscii(matchTexturePath(record.getName()));
        if (matched != path && !sameFile(record.getName()))
            return;
        record.pixelOffsets().clear();
        std::vector<irr::video::ITexture*>& made = record.textures();
        for (size_t t = 0; t < made.size(); ++t) {
            if (!made[t])
                continue;
            // Team copies leave the plain list, or the last loop would overwrite their colours
            // with the file's key colours.
            plain.erase(std::remove(plain.begin(), plain.end(), made[t]), plain.end());
            // The order matters: the file's pixels bring back key colours and markers, then the
            // palette recolours them, then the markers are hidden. The position in the list is the
            // team, and team 0 keeps the file's colours.
            ReloadTextureFromFile(changed, made[t]);
            if (t != 0)
                ApplyTeamPalette(made[t], s32(t));
            // The markers are hidden again (they are found anew on request).
            std::vector<PixelOffset> scratch;
            ComputePixelOffsets(made[t], record.frameWidth(), record.frameHeight(), scratch);
        }
    });
    for (irr::video::ITexture* texture : plain)
        ReloadTextureFromFile(changed, texture);
}
