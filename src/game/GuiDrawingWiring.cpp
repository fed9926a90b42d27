#include "game/GuiDrawingWiring.h"

#include "game/GameModule.h"
#include "gfx/Camera.h"
#include "gfx/Graphics.h"
#include "gfx/GuiDrawing.h"
#include "gui/Banner.h"
#include "gui/GuiConfig.h"
#include "gui/GuiElementFactory.h"
#include "gui/GuiSkin.h"

void installGuiDrawingHooks()
{
    GuiDrawingHooks hooks;
    hooks.loadSkin = [](const std::string& path, irr::gui::IGUIFont* font) { return CGUISkin::LoadSkin(path, font); };
    hooks.drawSkinStyle = drawCurrentSkinStyle;
    hooks.hasSkin = [] { return getCurrentGUISkin() != nullptr; };
    hooks.releaseSkin = releaseCurrentGUISkin;
    hooks.installElements = installGuiElements;
    hooks.translate = [](const std::string& text) {
        CGameModule* module = getGameModule();
        return module ? module->locales.translate(text) : text;
    };
    // World and screen points through the world camera (the same point
    // without a camera or a drawing driver).
    hooks.worldToScreen = [](Vec2f world) {
        CGraphics* graphics = getGraphics();
        if (!graphics || !getCurrentCamera())
            return world;
        const core::vector2di p = graphics->getScreenPosFromWorldPos(world);
        return Vec2f(f32(p.X), f32(p.Y));
    };
    hooks.screenToWorld = [](Vec2f screen) {
        CGraphics* graphics = getGraphics();
        if (!graphics || !getCurrentCamera())
            return screen;
        const core::vector3df p = graphics->getWorldPosFromScreenPos(screen);
        return Vec2f(p.X, p.Y);
    };
    // Icon tokens come from the banners' token table (a colour token, or an
    // icon whose texture does not load, has no texture).
    hooks.findIconToken = [](const std::string& name, GuiIconToken& out) {
        const BannerToken* token = bannertokens::find(name);
        if (!token)
            return false;
        out.texture = token->hasTexture ? bannertokens::textureOf(*token) : nullptr;
        out.frameWidth = token->frameWidth;
        out.frameHeight = token->frameHeight;
        out.frame = token->frame;
        return true;
    };
    hooks.drawRichText = &drawBannerText;
    hooks.popupTextColour = [] { return guiConfig().inventoryHoverColour; };
    setGuiDrawingHooks(hooks);
}
