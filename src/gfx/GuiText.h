#pragma once
// The text that the GUI drawing functions draw and measure goes through
// these few functions only: the graphics object's fonts (its fixed slots and
// the fonts scripts load), the GUI environment's built-in font where it has
// none yet; without a drawing driver (the dedicated server) there is no font
// and nothing is drawn or measured.
#include <string>

#include <irrString.h>
#include <rect.h>

#include "app/CoreTypes.h"

namespace irr::gui { class IGUIFont; }

namespace guitext {

// The font of a name (see CGraphics::getFont); null without a drawing driver.
irr::gui::IGUIFont* fontFor(const std::string& name);
// The menu font (what the skin gets by default).
irr::gui::IGUIFont* menuFont();
// Half the GUI font's sample height (0 without a font).
s32 guiFontHalfHeight();
// Draws text into a box, moved 2 pixels right and down; shadowMode 1 always
// gives a black shadow one pixel further, 2 only for bright colours.
void draw(irr::gui::IGUIFont* font, const core::stringw& text, const irr::core::rect<s32>& box, u32 colour,
          bool hcenter, bool vcenter, int shadowMode, const irr::core::rect<s32>* clip);
// Width and height of the text in the font.
irr::core::dimension2d<u32> measure(irr::gui::IGUIFont* font, const core::stringw& text);

} // namespace guitext
