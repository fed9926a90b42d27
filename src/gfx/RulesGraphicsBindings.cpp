/*
 * Answers the rules' queries through plain functions that ask for the graphics object on each
 * call, so they can be bound before it exists and nothing is cached between calls. Drawing takes
 * the same route and hands the work to the graphics object's own text drawing.
 */
#include "gfx/RulesGraphicsBindings.h"

#include <angelscript.h>

#include <string>

#include "app/CoreTypes.h"
#include "app/TextUtils.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "gfx/GuiDrawing.h"

using namespace AngelScript;

namespace {
u32 fontHeight()
{
    const CGraphics* graphics = getGraphics();
    return graphics ? graphics->fontHalfHeights[CGraphics::HudFont] : 0;
}
u32 screenHeight()
{
    const CGraphics* graphics = getGraphics();
    // The sign is tested before the cast, because a height of -1 would otherwise turn into
    // 4294967295 as a u32.
    return graphics && graphics->getScreenHeight() > 0 ? u32(graphics->getScreenHeight()) : 0;
}
u32 screenWidth()
{
    const CGraphics* graphics = getGraphics();
    return graphics && graphics->getScreenWidth() > 0 ? u32(graphics->getScreenWidth()) : 0;
}
bool playerListShowing()
{
    const CGraphics* graphics = getGraphics();
    const CWindowListOverlay* overlay = graphics ? graphics->getWindowListOverlay() : nullptr;
    return overlay && overlay->playerListShowing;
}
void drawRulesFont(const std::string& text, SColor colour, Vec2f topLeft, Vec2f bottomRight, bool hcenter, bool vcenter)
{
    CGraphics* graphics = getGraphics();
    irr::gui::IGUIFont* font = graphics ? graphics->fonts[CGraphics::HudFont] : nullptr;
    // Testing the font first also covers a missing graphics object, since font is null then; only
    // after that may graphics be dereferenced.
    if (!font || !graphics->getVideoDriver())
        return;
    core::rect<s32> box(guidraw::toPixel(topLeft.X), guidraw::toPixel(topLeft.Y), guidraw::toPixel(bottomRight.X),
                        guidraw::toPixel(bottomRight.Y));
    graphics->drawText(fromUtf8(text), box, colour, hcenter, vcenter, nullptr, font);
}
} // namespace

void RegisterRulesGraphicsFunctions(asIScriptEngine* engine)
{
    if (!engine)
        return;
    engine->RegisterGlobalFunction("u32 getFontHeight()", asFUNCTION(fontHeight), asCALL_CDECL);
    engine->RegisterGlobalFunction("u32 getScreenHeight()", asFUNCTION(screenHeight), asCALL_CDECL);
    engine->RegisterGlobalFunction("u32 getScreenWidth()", asFUNCTION(screenWidth), asCALL_CDECL);
    engine->RegisterGlobalFunction("bool isPlayerListShowing()", asFUNCTION(playerListShowing), asCALL_CDECL);
    // The declaration can only be parsed once both value types are known to the engine. Register
    // SColor and Vec2f first, or drawRulesFont is left out while the four functions above still
    // work.
    if (engine->GetTypeInfoByName("SColor") && engine->GetTypeInfoByName("Vec2f"))
        engine->RegisterGlobalFunction("void drawRulesFont(string text, SColor colour, Vec2f topleft, Vec2f bottomright, "
                                       "bool halign, bool valign)",
                                       asFUNCTION(drawRulesFont), asCALL_CDECL);
}
