#pragma once
// Reading what every GUI element's description holds (a layout file). The
// engine's own reading takes each of the four alignments as an enumeration
// and, for one the description leaves out or names with a word it does not
// know, hands -1 to setAlignment: no alignment at all. Our elements read
// their descriptions through readElementAttributes instead, which does what
// the engine's reading does, except that such an alignment keeps the one
// the element has.
#include "gfx/GuiHeaders.h"

#include <IAttributes.h>
#include <IGUIElement.h>

#include "app/CoreTypes.h"

// The element's protected fields that its description sets, bound by the
// element's own member function.
struct ElementAttributeFields
{
    bool& tabStop;
    bool& tabGroup;
    s32& tabOrder;
    irr::gui::EGUI_ALIGNMENT left, right, top, bottom;
};

// An alignment's number in a description, or `current` when the description
// has none or an unknown word.
irr::gui::EGUI_ALIGNMENT readAlignment(irr::io::IAttributes* in, const char* name, irr::gui::EGUI_ALIGNMENT current);

void readElementAttributes(irr::gui::IGUIElement& element, irr::io::IAttributes* in,
                           const ElementAttributeFields& fields);

// For use inside an element's deserializeAttributes, in place of
// IGUIElement::deserializeAttributes.
#define ORV_READ_ELEMENT_ATTRIBUTES(in)                                                                               \
    readElementAttributes(*this, (in),                                                                                \
                          ElementAttributeFields{IsTabStop, IsTabGroup, TabOrder, AlignLeft, AlignRight, AlignTop,   \
                                                 AlignBottom})
