#pragma once
// What the script material, mesh and render functions share: the device's
// video driver, the texture a script names, the debug level, texture
// references that a material record keeps, and console lines for refused
// input that a script may repeat every frame.
#include <SMaterial.h>

#include <cstdint>
#include <string>

#include "app/CoreTypes.h"
#include "console/RateBoundedLine.h"

namespace irr::video { class ITexture; class IVideoDriver; }

namespace renderscript {

// The graphics object's video driver (the null driver on a server), or null
// without a graphics object or device.
irr::video::IVideoDriver* videoDriver();

// g_debug (0 without an application).
int debugLevel();

// The texture a script names: a name holding ".png", ".jpg" or ".jpeg" is a
// file, loaded through the graphics object's texture loading; any other is a
// runtime texture of the Texture namespace. Null when none (always so
// without a drawing driver).
irr::video::ITexture* findTexture(const std::string& name);

// Keeps the textures of a material record alive while the record names them:
// a script may destroy a runtime texture, or the driver drop a file's, while
// a material still points at it. follow() takes a reference on each texture
// the record names and lets go of those it no longer names.
class HeldTextures
{
public:
    HeldTextures() = default;
    ~HeldTextures() { clear(); }
    HeldTextures(const HeldTextures&) = delete;
    HeldTextures& operator=(const HeldTextures&) = delete;

    void follow(const irr::video::SMaterial& material);
    void clear();

private:
    irr::video::ITexture* held[irr::video::MATERIAL_MAX_TEXTURES] = {};
};

// A console line for a refusal that a script can repeat every frame.
using ::RateBoundedLine;

// Prints a refusal through the rate-bounded line of its kind (a literal
// naming the check, compared by address), so that one kind repeated every
// frame does not hide another.
void refuse(const char* kind, const std::string& text);
// Forgets the clocks of those lines.
void resetRefusals();

} // namespace renderscript
