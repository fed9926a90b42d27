#include "gfx/GuiText.h"

#include <IVideoDriver.h>

#include "gfx/Graphics.h"
#include "gfx/GuiHeaders.h"
#include "gfx/render2d/Render2D.h"

#include <IGUIFont.h>

namespace guitext {

namespace {
// The built-in font, where the graphics object has no font of its own (its
// fixed fonts not loaded yet).
irr::gui::IGUIFont* builtInFont(CGraphics& graphics)
{
    return graphics.getGUIEnvironment() ? graphics.getGUIEnvironment()->getBuiltInFont() : nullptr;
}
} // namespace

irr::gui::IGUIFont* menuFont()
{
    CGraphics* graphics = getGraphics();
    if (!graphics || !render2d::drawingDriver())
        return nullptr;
    if (irr::gui::IGUIFont* font = graphics->fonts[CGraphics::MenuFont])
        return font;
    return builtInFont(*graphics);
}

// The graphics object's font of the name (its fixed slots, "irrlicht", a
// script-loaded font, else the menu text font).
irr::gui::IGUIFont* fontFor(const std::string& name)
{
    CGraphics* graphics = getGraphics();
    if (!graphics || !render2d::drawingDriver())
        return nullptr;
    if (irr::gui::IGUIFont* font = graphics->getFont(name))
        return font;
    return builtInFont(*graphics);
}

s32 guiFontHalfHeight()
{
    CGraphics* graphics = getGraphics();
    if (graphics && graphics->fonts[CGraphics::GuiFont])
        return s32(graphics->guiFontHalfHeight());
    irr::gui::IGUIFont* font = menuFont();
    return font ? s32(font->getDimension(L"A").Height / 2) : 0;
}

void draw(irr::gui::IGUIFont* font, const core::stringw& text, const irr::core::rect<s32>& box, u32 colour,
          bool hcenter, bool vcenter, int shadowMode, const irr::core::rect<s32>* clip)
{
    if (!font || text.empty())
        return;
    // The font draws straight through the driver: what is queued for the
    // screen goes first, so that the text lies above it.
    if (render2d::drawingDriver())
        render2d::render(render2d::screenQueue, true);
    irr::core::rect<s32> moved = box;
    moved += irr::core::position2d<s32>(2, 2);
    const irr::video::SColor c(colour);
    const bool bright = c.getLuminance() > 128.0f;
    if (shadowMode == 1 || (shadowMode == 2 && bright)) {
        irr::core::rect<s32> shadow = moved;
        shadow += irr::core::position2d<s32>(1, 1);
        font->draw(text, shadow, irr::video::SColor(c.getAlpha(), 0, 0, 0), hcenter, vcenter, clip);
    }
    font->draw(text, moved, c, hcenter, vcenter, clip);
}

irr::core::dimension2d<u32> measure(irr::gui::IGUIFont* font, const core::stringw& text)
{
    return font ? font->getDimension(text.c_str()) : irr::core::dimension2d<u32>();
}

} // namespace guitext
