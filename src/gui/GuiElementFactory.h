#pragma once
// Making the program's own GUI elements. The add functions build an element
// as a child of the parent (the environment's root when none is given); the
// parent holds it. installGuiElements registers them with the device's GUI
// environment under their type names, so that GUI layout files can name
// them:
//   "rangeScrollBar", "listBoxElement", "imageGrid", "imageElement",
//   "captionElement".
#include "gfx/GuiHeaders.h"

#include "app/CoreTypes.h"

namespace irr { class IrrlichtDevice; }
namespace irr::gui { class IGUIFont; }

class CRangeScrollBar;
class CListBoxElement;
class CCustomElement;
class CImageElement;
class CCaptionElement;

inline constexpr const char* kRangeScrollBarTypeName = "rangeScrollBar";
inline constexpr const char* kListBoxElementTypeName = "listBoxElement";
inline constexpr const char* kImageGridTypeName = "imageGrid";
inline constexpr const char* kImageElementTypeName = "imageElement";
inline constexpr const char* kCaptionElementTypeName = "captionElement";

CRangeScrollBar* addRangeScrollBar(irr::gui::IGUIEnvironment* environment, irr::gui::IGUIElement* parent,
                                   const irr::core::rect<s32>& rectangle, s32 id, bool horizontal = true);
CListBoxElement* addListBoxElement(irr::gui::IGUIEnvironment* environment, irr::gui::IGUIElement* parent,
                                   const irr::core::rect<s32>& rectangle, s32 id);
// The grid finds its environment through the device of installGuiElements.
CCustomElement* addImageGrid(irr::gui::IGUIElement* parent, const irr::core::rect<s32>& rectangle, u32 columns,
                             u32 rows, u32 cellWidth, u32 cellHeight, s32 id);
CImageElement* addImageElement(irr::gui::IGUIEnvironment* environment, irr::gui::IGUIElement* parent,
                               const irr::core::rect<s32>& rectangle, s32 id);
CCaptionElement* addCaptionElement(irr::gui::IGUIEnvironment* environment, irr::gui::IGUIFont* font,
                                   const wchar_t* text, irr::gui::IGUIElement* parent,
                                   const irr::core::rect<s32>& rectangle, s32 id);

// Builds an element in place of a layout's placeholder: same parent, id and
// relative rectangle; the placeholder is removed. make gets (parent,
// rectangle, id); null when there is no placeholder or make gives none.
template <typename Make>
irr::gui::IGUIElement* replacePlaceholderElement(irr::gui::IGUIElement* placeholder, Make&& make)
{
    if (!placeholder)
        return nullptr;
    irr::gui::IGUIElement* parent = placeholder->getParent();
    const irr::core::rect<s32> rectangle = placeholder->getRelativePosition();
    const s32 id = placeholder->getID();
    placeholder->remove();
    return make(parent, rectangle, id);
}

// Registers the element factory with the device's GUI environment (once per
// environment) and gives the image grids the device; null forgets the device
// (it is going).
void installGuiElements(irr::IrrlichtDevice* device);
