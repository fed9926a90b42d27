/*
 * Builds the program's own GUI elements, from code through the add functions or by type name
 * through a factory registered with the engine. Both ways meet in the add functions, which pick a
 * parent, construct the element and leave the parent as its owner. The image grid takes no
 * environment and finds one through the device stored by the install step, so that step has to run
 * before a grid can be made without a parent.
 */
#include "gui/GuiElementFactory.h"

#include <IGUIElementFactory.h>
#include <IrrlichtDevice.h>

#include <cstring>

#include "gui/ImageElement.h"
#include "gui/ImageGridElement.h"
#include "gui/ListBoxElement.h"
#include "gui/RangeScrollBar.h"

namespace {
// A new element starts with one reference, and its constructor makes the parent take another.
// Dropping the first leaves the parent as sole owner, so callers must not drop the returned
// pointer. Without a parent the first reference stays and belongs to the caller.
template <typename Element> Element* adopt(Element* element, irr::gui::IGUIElement* parent)
{
    // The parent holds the element from here on.
    if (parent)
        element->drop();
    return element;
}

// The result is null only when there is no parent and no environment, or the environment has no
// root.
irr::gui::IGUIElement* parentOr(irr::gui::IGUIEnvironment* environment, irr::gui::IGUIElement* parent)
{
    return parent ? parent : environment ? environment->getRootGUIElement() : nullptr;
}

// This table and kTypes are read with the same index, and its length is the count reported to the
// engine. A new element needs an entry at the same position in both, and a branch in
// addGUIElement.
const char* const kTypeNames[] = {kRangeScrollBarTypeName, kListBoxElementTypeName, kImageGridTypeName,
                                  kImageElementTypeName, kCaptionElementTypeName};
const irr::gui::EGUI_ELEMENT_TYPE kTypes[] = {irr::gui::EGUIET_SCROLL_BAR, irr::gui::EGUIET_LIST_BOX,
                                              irr::gui::EGUIET_ELEMENT, irr::gui::EGUIET_IMAGE,
                                              irr::gui::EGUIET_ELEMENT};

class CElementFactory : public irr::gui::IGUIElementFactory
{
public:
    explicit CElementFactory(irr::gui::IGUIEnvironment* environment) : environment(environment) {}

    // The engine's own types are the engine's factory's to make.
    irr::gui::IGUIElement* addGUIElement(irr::gui::EGUI_ELEMENT_TYPE, irr::gui::IGUIElement*) override
    {
        return nullptr;
    }
    irr::gui::IGUIElement* addGUIElement(const irr::c8* typeName, irr::gui::IGUIElement* parent) override
    {
        if (!typeName)
            return nullptr;
        const irr::core::rect<s32> r(0, 0, 100, 100);
        if (!std::strcmp(typeName, kRangeScrollBarTypeName))
            return addRangeScrollBar(environment, parent, r, -1);
        if (!std::strcmp(typeName, kListBoxElementTypeName))
            return addListBoxElement(environment, parent, r, -1);
        // The parent is settled here with the factory's own environment, because addImageGrid
        // would otherwise ask the stored device for one.
        if (!std::strcmp(typeName, kImageGridTypeName))
            return addImageGrid(parentOr(environment, parent), r, 1, 1, 32, 32, -1);
        if (!std::strcmp(typeName, kImageElementTypeName))
            return addImageElement(environment, parent, r, -1);
        if (!std::strcmp(typeName, kCaptionElementTypeName))
            return addCaptionElement(environment, nullptr, L"", parent, r, -1);
        return nullptr;
    }
    s32 getCreatableGUIElementTypeCount() const override { return s32(std::size(kTypeNames)); }
    irr::gui::EGUI_ELEMENT_TYPE getCreateableGUIElementType(s32 idx) const override
    {
        // An index outside the table gives EGUIET_COUNT here and null from the name lookup below.
        return idx >= 0 && idx < getCreatableGUIElementTypeCount() ? kTypes[idx] : irr::gui::EGUIET_COUNT;
    }
    const irr::c8* getCreateableGUIElementTypeName(s32 idx) const override
    {
        return idx >= 0 && idx < getCreatableGUIElementTypeCount() ? kTypeNames[idx] : nullptr;
    }
    // A type alone cannot pick a name: EGUIET_ELEMENT stands for both the image grid and the
    // caption.
    const irr::c8* getCreateableGUIElementTypeName(irr::gui::EGUI_ELEMENT_TYPE) const override { return nullptr; }

private:
    irr::gui::IGUIEnvironment* environment;
};
} // namespace

CRangeScrollBar* addRangeScrollBar(irr::gui::IGUIEnvironment* environment, irr::gui::IGUIElement* parent,
                                   const irr::core::rect<s32>& rectangle, s32 id, bool horizontal)
{
    parent = parentOr(environment, parent);
    return adopt(new CRangeScrollBar(horizontal, environment, parent, id, rectangle), parent);
}

CListBoxElement* addListBoxElement(irr::gui::IGUIEnvironment* environment, irr::gui::IGUIElement* parent,
                                   const irr::core::rect<s32>& rectangle, s32 id)
{
    parent = parentOr(environment, parent);
    return adopt(new CListBoxElement(environment, parent, id, rectangle), parent);
}

CCustomElement* addImageGrid(irr::gui::IGUIElement* parent, const irr::core::rect<s32>& rectangle, u32 columns,
                             u32 rows, u32 cellWidth, u32 cellHeight, s32 id)
{
    irr::IrrlichtDevice* device = CCustomElement::getDevice();
    parent = parentOr(device ? device->getGUIEnvironment() : nullptr, parent);
    return adopt(new CCustomElement(parent, rectangle, columns, rows, cellWidth, cellHeight, id), parent);
}

CImageElement* addImageElement(irr::gui::IGUIEnvironment* environment, irr::gui::IGUIElement* parent,
                               const irr::core::rect<s32>& rectangle, s32 id)
{
    parent = parentOr(environment, parent);
    return adopt(new CImageElement(environment, parent, id, rectangle), parent);
}

CCaptionElement* addCaptionElement(irr::gui::IGUIEnvironment* environment, irr::gui::IGUIFont* font,
                                   const wchar_t* text, irr::gui::IGUIElement* parent,
                                   const irr::core::rect<s32>& rectangle, s32 id)
{
    parent = parentOr(environment, parent);
    return adopt(new CCaptionElement(font, text, environment, rectangle, parent, id), parent);
}

void installGuiElements(irr::IrrlichtDevice* device)
{
    // The device is stored before the null check, so that a call with null clears it.
    CCustomElement::setDevice(device);
    if (!device)
        return;
    irr::gui::IGUIEnvironment* environment = device->getGUIEnvironment();
    if (!environment)
        return;
    // A factory of this class already in the environment ends the call, so repeated installs do
    // not register a second one.
    for (u32 i = 0; i < environment->getRegisteredGUIElementFactoryCount(); ++i)
        if (dynamic_cast<CElementFactory*>(environment->getGUIElementFactory(i)))
            return;
    CElementFactory* factory = new CElementFactory(environment);
    environment->registerGUIElementFactory(factory);
    // The environment took its own reference when the factory was registered; this gives up the
    // creator's.
    factory->drop();
}
