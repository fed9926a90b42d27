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
        texture = nullptr;
    }
}

bool RateBoundedLine::printAt(uint64_t nowMs, SColor colour, const std::string& text)
{
    if (printed && nowMs - lastMs < kIntervalMs) {
        ++held;
        return false;
    }
    std::string line = text;
    if (held > 0)
        line += " (" + std::to_string(held) + " more held back)";
    printed = true;
    lastMs = nowMs;
    held = 0;
    if (CConsole* console = getConsole())
        console->print(line, colour);
    return true;
}

void RateBoundedLine::print(SColor colour, const std::string& text)
{
    using namespace std::chrono;
    printAt(uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()), colour, text);
}

namespace {
std::unordered_map<const char*, RateBoundedLine>& refusalLines()
{
    static std::unordered_map<const char*, RateBoundedLine> lines;
    return lines;
}
} // namespace

void refuse(const char* kind, const std::string& text) { refusalLines()[kind].print(ConsoleColour::ERROR, text); }

void resetRefusals() { refusalLines().clear(); }

} // namespace renderscript
