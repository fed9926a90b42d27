/*
 * Fills an element from its stored description, keeping its present alignment when the description
 * gives none that can be used. The flags and tab order go through references in `fields`, while
 * everything else passes through the element's public setters.
 */
#include "gui/ElementAttributes.h"

#include <EGUIAlignment.h>

irr::gui::EGUI_ALIGNMENT readAlignment(irr::io::IAttributes* in, const char* name, irr::gui::EGUI_ALIGNMENT current)
{
    // A null `in` gives -1, which is below EGUIA_UPPERLEFT and so returns `current`, just as an
    // unknown word does.
    const s32 value = in ? in->getAttributeAsEnumeration(name, irr::gui::GUIAlignmentNames) : -1;
    if (value < s32(irr::gui::EGUIA_UPPERLEFT) || value > s32(irr::gui::EGUIA_SCALE))
        return current;
    return irr::gui::EGUI_ALIGNMENT(value);
}

void readElementAttributes(irr::gui::IGUIElement& element, irr::io::IAttributes* in,
                           const ElementAttributeFields& fields)
{
    if (!in)
        return;
    element.setName(in->getAttributeAsString("Name"));
    element.setID(in->getAttributeAsInt("Id"));
    element.setText(in->getAttributeAsStringW("Caption").c_str());
    element.setVisible(in->getAttributeAsBool("Visible"));
    element.setEnabled(in->getAttributeAsBool("Enabled"));
    fields.tabStop = in->getAttributeAsBool("TabStop");
    fields.tabGroup = in->getAttributeAsBool("TabGroup");
    fields.tabOrder = in->getAttributeAsInt("TabOrder");

    // Both sizes are stored as signed positions, hence the conversion to unsigned dimensions.
    irr::core::position2di p = in->getAttributeAsPosition2d("MaxSize");
    element.setMaxSize(irr::core::dimension2du(u32(p.X), u32(p.Y)));
    p = in->getAttributeAsPosition2d("MinSize");
    element.setMinSize(irr::core::dimension2du(u32(p.X), u32(p.Y)));

    // Alignments go in before the rectangle, because setRelativePosition works out the proportions
    // of scaled edges from the alignments then in force.
    element.setAlignment(readAlignment(in, "LeftAlign", fields.left), readAlignment(in, "RightAlign", fields.right),
                         readAlignment(in, "TopAlign", fields.top), readAlignment(in, "BottomAlign", fields.bottom));
    element.setRelativePosition(in->getAttributeAsRect("Rect"));
    element.setNotClipped(in->getAttributeAsBool("NoClip"));
}
