/*
 * Looks up the driver, debug level and textures afresh on each call, so nothing goes stale when
 * the graphics object changes. HeldTextures mirrors a material's texture pointers slot by slot,
 * with one counted reference for each non-null slot.
 */
#include "gfx/RenderScriptSupport.h"

#include <ITexture.h>

#include <chrono>
#include <unordered_map>

#include "app/ApplicationState.h"
#include "console/Console.h"
#include "gfx/Graphics.h"
#include "gfx/script/ImageData.h"

namespace renderscript {

irr::video::IVideoDriver* videoDriver()
{
    CGraphics* graphics = getGraphics();
    return graphics ? graphics->getVideoDriver() : nullptr;
}

int debugLevel()
{
    CApplicationState* app = getApplicationState();
    return app ? app->g_debug : 0;
}

irr::video::ITexture* findTexture(const std::string& name)
{
    // The match is case-sensitive and may fall anywhere in the name: "a.png.1" counts as a file,
    // "A.PNG" as a runtime texture.
    const bool file = name.find(".png") != std::string::npos || name.find(".jpg") != std::string::npos ||
                      name.find(".jpeg") != std::string::npos;
    if (file) {
        CGraphics* graphics = getGraphics();
        return graphics ? graphics->LoadTexture(name.c_str(), 0) : nullptr;
    }
    CScriptTextureTable* table = getScriptTextureTable();
    return table ? table->getTexture(name) : nullptr;
}

void HeldTextures::follow(const irr::video::SMaterial& material)
{
    for (irr::u32 i = 0; i < irr::video::MATERIAL_MAX_TEXTURES; ++i) {
        irr::video::ITexture* texture = material.TextureLayer[i].Texture;
        if (texture == held[i])
            continue;
        // The new reference is taken before the old one is dropped, so the incoming texture is
        // held before anything can be destroyed.
        if (texture)
            texture->grab();
        if (held[i])
            held[i]->drop();
        held[i] = texture;
    }
}

void HeldTextures::clear()
{
    for (irr::video::ITexture*& texture : held) {
        if (texture)
            texture->drop();
        // Nulling the slot makes a second clear() harmless, such as the destructor's after an
        // explicit call.
        texture = nullptr;
    }
}

void refuse(const char* kind, const std::string& text) { printRefusalLine(kind, ConsoleColour::ERROR, text); }

void resetRefusals() { resetRefusalLines(); }

} // namespace renderscript
