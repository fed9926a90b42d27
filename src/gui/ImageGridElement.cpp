/*
 * Lays cells out row by row in a set number of columns, draws each at twice its source size and
 * turns mouse positions back into cell indices. cellAt and slotCorner are two directions of the
 * same arithmetic, a step of cell size plus spacing from the element's absolute corner, so a
 * change to one needs the same change in the other. OnEvent sets Selected through cellAt, and draw
 * places the outline through slotCorner. setDevice has to run before a grid is built, because the
 * constructor takes its GUI environment from that shared handle.
 */
#include "gui/ImageGridElement.h"

#include "gui/ElementAttributes.h"

#include <IGUISkin.h>
#include <IVideoDriver.h>
#include <IrrlichtDevice.h>
#include <ITexture.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "gfx/render2d/Render2D.h"

namespace {
// Shared by all grids and held without a reference count, so the device must outlive the grids
// that draw with it.
irr::IrrlichtDevice* gridDevice = nullptr;

s32 clampToS32(int64_t v)
{
    return s32(std::clamp<int64_t>(v, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max()));
}
} // namespace

void CCustomElement::setDevice(irr::IrrlichtDevice* device) { gridDevice = device; }
irr::IrrlichtDevice* CCustomElement::getDevice() { return gridDevice; }

CCustomElement::CCustomElement(irr::gui::IGUIElement* parent, const irr::core::rect<s32>& rectangle, u32 columns,
                               u32 rows, u32 cellWidth, u32 cellHeight, s32 id)
    : IGUIElement(irr::gui::EGUIET_ELEMENT, gridDevice ? gridDevice->getGUIEnvironment() : nullptr, parent, id,
                  rectangle),
      Columns(columns ? columns : 1), Rows(rows ? rows : 1), CellWidth(cellWidth), CellHeight(cellHeight)
{
}

void CCustomElement::addImage(irr::video::ITexture* texture, const irr::core::rect<s32>& source, const wchar_t* text)
{
    Cell cell;
    // The bare pointer is stored without a grab: the caller keeps the texture alive while the grid
    // may draw it.
    cell.Texture = texture;
    cell.SourceRect = source;
    cell.Text = text ? text : L"";
    Cells.push_back(cell);
    if (HoverLabel)
        HoverLabel->setText(L"");
}

void CCustomElement::setSelected(u32 index)
{
    if (index < Cells.size())
        Selected = index;
}

int64_t CCustomElement::cellAt(s32 x, s32 y) const
{
    // Points left of or above the grid are outside (the differences are
    // read unsigned); a step of zero or less has no slots at all.
    const int64_t stepX = int64_t(CellWidth) + Spacing, stepY = int64_t(CellHeight) + Spacing;
    if (stepX <= 0 || stepY <= 0)
        return -1;
    // With cells 32 wide, spacing 4 and the grid at x = 100, x = 175 gives 75 / 36 = column 2. The
    // spacing after a cell counts as part of it: x = 135 is still column 0.
    const u32 dx = u32(x) - u32(AbsoluteRect.UpperLeftCorner.X), dy = u32(y) - u32(AbsoluteRect.UpperLeftCorner.Y);
    const uint64_t column = dx / uint64_t(stepX), row = dy / uint64_t(stepY);
    if (column >= Columns || row >= Rows)
        return -1;
    const uint64_t index = row * Columns + column;
    return index < Cells.size() ? int64_t(index) : -1;
}

irr::core::position2di CCustomElement::slotCorner(u32 index) const
{
    const int64_t row = index / Columns, column = index % Columns;
    return irr::core::position2di(
        clampToS32(AbsoluteRect.UpperLeftCorner.X + column * (int64_t(CellWidth) + Spacing)),
        clampToS32(AbsoluteRect.UpperLeftCorner.Y + row * (int64_t(CellHeight) + Spacing)));
}

bool CCustomElement::OnEvent(const irr::SEvent& event)
{
    if (event.EventType != irr::EET_MOUSE_INPUT_EVENT)
        return false;
    const int64_t cell = cellAt(event.MouseInput.X, event.MouseInput.Y);
    if (event.MouseInput.Event == irr::EMIE_MOUSE_MOVED && HoverLabel)
        HoverLabel->setText(cell >= 0 ? Cells[u32(cell)].Text.c_str() : L"");
    if (event.MouseInput.Event == irr::EMIE_LMOUSE_PRESSED_DOWN && cell >= 0) {
        Selected = u32(cell);
        // The parent hears of the click before SelectionTarget is written, so a handler that reads
        // the integer there still sees the old value. Cell 3 with a SelectionBase of 10 sends 3
        // and then stores 13.
        if (Parent) {
            irr::SEvent told;
            told.EventType = kImageGridEventKind;
            told.UserEvent.UserData1 = s32(irr::gui::EGUIET_ELEMENT);
            told.UserEvent.UserData2 = s32(cell);
            Parent->OnEvent(told);
        }
        if (SelectionTarget) {
            *SelectionTarget = clampToS32(cell + SelectionBase);
            if (Owner)
                Owner->setChanged();
        }
    }
    return true;
}

void CCustomElement::draw()
{
    if (!IsVisible)
        return;
    irr::video::IVideoDriver* driver = gridDevice ? gridDevice->getVideoDriver() : nullptr;
    irr::gui::IGUISkin* skin = Environment ? Environment->getSkin() : nullptr;
    if (!Cells.empty() && skin) {
        const irr::core::position2di at = slotCorner(Selected);
        // This is a filled rectangle, one pixel larger than the cell on each side. It must come
        // before the images, which are painted over it.
        skin->draw2DRectangle(this, irr::video::SColor(0xFFFFFF00),
                              irr::core::rect<s32>(at.X - 1, at.Y - 1, clampToS32(int64_t(at.X) + CellWidth + 1),
                                                   clampToS32(int64_t(at.Y) + CellHeight + 1)));
    }
    if (driver) {
        if (render2d::batching)
            render2d::flushScreen();
        // Cells beyond Rows * Columns stay stored but have no slot to be drawn in.
        const uint64_t shown = std::min<uint64_t>(uint64_t(Rows) * Columns, Cells.size());
        for (u32 i = 0; i < shown; ++i) {
            const Cell& cell = Cells[i];
            if (!cell.Texture)
                continue;
            const irr::core::position2di at = slotCorner(i);
            const irr::core::rect<s32> destination(
                at.X, at.Y, clampToS32(at.X + 2 * int64_t(cell.SourceRect.getWidth())),
                clampToS32(at.Y + 2 * int64_t(cell.SourceRect.getHeight())));
            driver->draw2DImage(cell.Texture, destination, cell.SourceRect, nullptr, nullptr, true);
        }
    }
    IGUIElement::draw();
}

void CCustomElement::deserializeAttributes(irr::io::IAttributes* in, irr::io::SAttributeReadWriteOptions* options)
{
    ORV_READ_ELEMENT_ATTRIBUTES(in);
}
