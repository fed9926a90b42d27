#pragma once
// A grid of small images (cells) of which the user picks one with the mouse.
// A click selects the cell, outlines it, writes index + SelectionBase into
// the creator's integer, tells the owner it changed and tells the parent
// (an event of kind kImageGridEventKind carrying the element type and the
// cell index).
#include "gfx/GuiHeaders.h"

#include "app/CoreTypes.h"
#include "gui/GuiElementFactory.h"

namespace irr { class IrrlichtDevice; }
namespace irr::video { class ITexture; }

// The event kind a grid sends its parent on a click (beyond the engine's):
// UserEvent.UserData1 is the element type (23), UserData2 the cell index.
inline constexpr irr::EEVENT_TYPE kImageGridEventKind = irr::EEVENT_TYPE(6);

// What the grid tells its owner (a menu) after a click.
class CImageGridOwner
{
public:
    virtual ~CImageGridOwner() = default;
    virtual void setChanged() = 0;
};

class CCustomElement : public irr::gui::IGUIElement
{
public:
    struct Cell
    {
        irr::video::ITexture* Texture = nullptr;
        irr::core::rect<s32> SourceRect;
        irr::core::stringw Text;
    };

    // Columns or rows of 0 are 1. The device handle (setDevice) gives the
    // GUI environment.
    CCustomElement(irr::gui::IGUIElement* parent, const irr::core::rect<s32>& rectangle, u32 columns, u32 rows,
                   u32 cellWidth, u32 cellHeight, s32 id);

    static void setDevice(irr::IrrlichtDevice* device);
    static irr::IrrlichtDevice* getDevice();

    void addImage(irr::video::ITexture* texture, const irr::core::rect<s32>& source, const wchar_t* text);
    // The name the menus use for adding a cell.
    void LayoutText(irr::video::ITexture* texture, const irr::core::rect<s32>& source, const wchar_t* text)
    {
        addImage(texture, source, text);
    }
    void setSpacing(s32 spacing) { Spacing = spacing; }
    void setSelected(u32 index);
    u32 getSelected() const { return Selected; }
    u32 getCellCount() const { return Cells.size(); }

    bool OnEvent(const irr::SEvent& event) override;
    void draw() override;
    const irr::c8* getTypeName() const override { return kImageGridTypeName; }
    // An alignment the description lacks keeps the element's own.
    void deserializeAttributes(irr::io::IAttributes* in, irr::io::SAttributeReadWriteOptions* options = 0) override;

    u32 Columns;
    u32 Rows;
    u32 CellWidth;
    u32 CellHeight;
    s32 Spacing = 0;
    u32 Selected = 0;
    irr::core::array<Cell> Cells;
    irr::gui::IGUIElement* HoverLabel = nullptr;
    s32* SelectionTarget = nullptr;
    s32 SelectionBase = 0;
    CImageGridOwner* Owner = nullptr;

private:
    // The valid cell under a point, or -1.
    int64_t cellAt(s32 x, s32 y) const;
    irr::core::position2di slotCorner(u32 index) const;
};
