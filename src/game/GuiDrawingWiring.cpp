#include "game/GuiDrawingWiring.h"

#include "game/GameModule.h"
#include "gfx/script/GuiDrawing.h"
#include "gui/GuiSkin.h"

void installGuiDrawingHooks()
{
    GuiDrawingHooks hooks;
    hooks.loadSkin = [](const std::string& path, irr::gui::IGUIFont* font) { return CGUISkin::LoadSkin(path, font); };
    hooks.drawSkinStyle = drawCurrentSkinStyle;
    hooks.hasSkin = [] { return getCurrentGUISkin() != nullptr; };
    hooks.releaseSkin = releaseCurrentGUISkin;
    hooks.translate = [](const std::string& text) {
        CGameModule* module = getGameModule();
        return module ? module->locales.translate(text) : text;
    };
    // NOTE: the icon-token table and the camera's screen transforms are not
    // here yet: names fall back to the default token, and screen and world
    // points are the same.
    setGuiDrawingHooks(hooks);
}
