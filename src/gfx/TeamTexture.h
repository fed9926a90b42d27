#pragma once
// Team-coloured copies of sprite sheets. A sheet is painted in key colours;
// the copy for team t has every key colour replaced by column t of the team
// palette "Sprites/TeamPalette.png". Loading a copy also finds the marker
// pixels of each frame (magenta +1, yellow -1: points that things attach
// to), records them and hides them.
//
// Images come only through the image reader (never the engine's loaders),
// by paths from the file index.
#include <memory>
#include <string>
#include <vector>

#include <tsl/robin_map.h>

#include "app/CoreTypes.h"
#include "data/ImageReader.h"
#include "gfx/render2d/DriverTexture.h"

namespace irr::video { class ITexture; class IVideoDriver; }

struct PixelOffset
{
    s32 x = 0;
    s32 y = 0;
    s32 level = 0; // +1 magenta, -1 yellow, 0 a frame without marker
};

// The number of team colours a sheet is made in.
inline constexpr s32 kTeamColours = 8;

// A team colour as an index 0 to 7: the remainder by 8, negative teams
// counted from the end (-1 is 7).
s32 normaliseTeamColour(s32 team);

class TeamTexture
{
public:
    TeamTexture(std::string name, s32 frameWidth, s32 frameHeight);
    ~TeamTexture();
    TeamTexture(const TeamTexture&) = delete;
    TeamTexture& operator=(const TeamTexture&) = delete;

    // The sheet coloured for the team colour, made on first use; null
    // without a drawing driver or when the sheet cannot be read. The skin
    // colour only names the texture.
    irr::video::ITexture* getTexture(s32 teamColour, s32 skinColour);
    // The marker of entry index (frame order), or null.
    PixelOffset* getPixelOffset(s32 index);

    const std::string& getName() const { return name; }
    s32 frameWidth() const { return frameW; }
    s32 frameHeight() const { return frameH; }
    std::vector<irr::video::ITexture*>& textures() { return made; }
    std::vector<PixelOffset>& pixelOffsets() { return offsets; }

private:
    std::string name;
    s32 frameW, frameH;
    std::vector<irr::video::ITexture*> made; // the driver's cache owns them
    std::vector<PixelOffset> offsets;
};

// The graphics object's table: one record per sheet, keyed by the FNV-1a
// hash of the sheet's matched path. Records are never removed.
class CTeamTextureTable
{
public:
    TeamTexture* add(const std::string& name, s32 frameWidth, s32 frameHeight);
    TeamTexture* find(const std::string& name);
    template <typename Fn> void forEach(Fn&& fn)
    {
        for (auto& [key, record] : records)
            fn(*record);
    }
    size_t size() const { return records.size(); }
    void clear() { records.clear(); }

private:
    tsl::robin_map<u32, std::unique_ptr<TeamTexture>> records;
};

// 32-bit FNV-1a.
u32 fnv1a32(const std::string& text);
// The first match of the file index for a name (".png" added when it has no dot).
std::string matchTexturePath(const std::string& name);

// Appends the markers of every frame of the texture and hides them (alpha 1).
void ComputePixelOffsets(irr::video::ITexture* texture, s32 frameWidth, s32 frameHeight,
                         std::vector<PixelOffset>& list);
// "name.T.S" -> "name" with team T and skin S; other names unchanged, 0 and 0.
std::string& SplitTeamTextureName(std::string& name, s32& team, s32& skin);

// The markers of an image's frames, hidden in the image (alpha 1).
void computePixelOffsets(ArgbImage& image, s32 frameWidth, s32 frameHeight, std::vector<PixelOffset>& list,
                         const std::string& textureName);
// Recolours a 32-bit driver texture in place with the team palette; false
// when nothing could be done (no palette, another format, no driver).
bool applyTeamPaletteToTexture(irr::video::ITexture* texture, s32 teamColour);
// One warning per path for an image file that cannot be read.
void reportUnreadableImage(const std::string& path, const std::string& error);
// Makes a driver texture from an image file read by the image reader; null
// (with one warning per path) when it cannot be read.
irr::video::ITexture* makeTextureFromFile(irr::video::IVideoDriver* driver, const std::string& path,
                                          const std::string& textureName);
