/*
 * Lays out grids of buttons, tracks the mouse over them, and turns clicks and key presses into
 * commands for the owner blob or, in a menu that never had an owner, for the rules. Cells, the
 * `buttons` and `removed` lists and the `stacked` piles all hold bare pointers to the same
 * buttons, so a button must leave them before it is freed. Update sets the hover flags that Click
 * and Render read, and Render stores the positions that hover texts are placed from. Menus and
 * buttons end through deferred-delete records, which unlink an object first and then give up a
 * reference.
 */
#include "gui/GridMenu.h"

#include <IGUIFont.h>
#include <ITexture.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/DeferredDelete.h"
#include "app/TaskScheduler.h"
#include "app/TextUtils.h"
#include "blob/Blob.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "effects/Controls.h"
#include "gfx/Graphics.h"
#include "gfx/GuiDrawing.h"
#include "gfx/render2d/Render2D.h"
#include "gui/Banner.h"
#include "gui/Hud.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"

namespace {

// Grids beyond this many columns or rows are cut to it: the cells are
// allocated and walked per placement, and scripts choose the numbers.
constexpr s32 kMaxGridSlots = 64;
// Buttons and key commands of one menu, and the bytes its default command's
// parameters grow to: each call of a script adds to them.
constexpr size_t kMaxGridButtons = 1024;
constexpr size_t kMaxKeyCommands = 256;
constexpr u32 kMaxDefaultParameterBytes = 1u << 16;
// Bounds of the metrics, so that screen arithmetic stays in 32 bits.
constexpr f32 kMaxCellSize = 1024.0f;
// Together with the slot limit this bounds a menu's side to 64 * 1024 * 64 = 4194304 pixels, well
// inside 32 bits.
constexpr f32 kMaxScale = 64.0f;
constexpr s32 kMaxCaptionHeight = 4096;

// Shared by all menus. A menu fixes its rectangle from these values when it is built, while button
// positions, button sizes and hover tests read them afresh, so a later change reaches an open
// menu's buttons but not its rectangle.
GridMetrics g_metrics;

// Truncation toward zero that saturates (NaN gives 0).
s32 trunc32(f32 v) { return guidraw::toPixel(v); }
s32 trunc32(double v)
{
    // Only NaN differs from itself. All three tests come before the cast because converting a
    // double outside the s32 range is undefined behaviour.
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    // The lowest s32 is written as a subtraction because 2147483648 does not fit an int, so
    // negating it would not give an int constant.
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return s32(v);
}

// Zero is allowed and means no cells: -3 becomes 0 and 80 becomes 64.
s32 clampSlots(s32 v) { return std::clamp(v, 0, kMaxGridSlots); }

// Takes a button out of a menu's list, keeping the others in the order they
// were added: scripts read the list by index (getButtonOfIndex), so it must
// never follow the buttons' addresses. A menu holds at most kMaxGridButtons.
void removeButtonFrom(std::vector<CGridButton*>& list, CGridButton* item, bool* found)
{
    // Only the first match is taken out, which is enough because PlaceButton refuses a button that
    // is already listed. `found` may be null when the caller has no use for the answer.
    auto at = std::find(list.begin(), list.end(), item);
    const bool there = at != list.end();
    if (there)
        list.erase(at);
    if (found)
        *found = there;
}

CGraphics* graphicsOf(const CHUD* hud) { return hud ? hud->graphics : nullptr; }

// Null when there is no graphics object, so code that measures text tests the result first.
irr::gui::IGUIFont* defaultFont(CGraphics* graphics)
{
    if (!graphics)
        return nullptr;
    if (irr::gui::IGUIFont* font = graphics->getFont("gui"))
        return font;
    return graphics->getFont("irrlicht");
}

// Text goes straight to the driver: what the 2D renderer queued for this
// frame is drawn first, so that the text lies on top of it.
void flushQuads()
{
    // Must run directly before a drawText: quads queued between the two would be drawn later and
    // cover the text.
    if (render2d::drawingDriver())
        render2d::render(render2d::screenQueue, true);
}

std::string translated(const std::string& text)
{
    // The hook is optional; without one the text is shown as it stands.
    const GuiDrawingHooks& hooks = guiDrawingHooks();
    return hooks.translate ? hooks.translate(text) : text;
}

// The work sits in the destructor: deleting the record is what drops the menu and releases one
// reference to it.
class GridMenuRecord : public DeferredDeleteRecord
{
public:
    explicit GridMenuRecord(CGridMenu* m) : menu(m) {}
    ~GridMenuRecord() override { menu->deferredDestroy(); }

private:
    CGridMenu* menu;
};

class GridButtonRecord : public DeferredDeleteRecord
{
public:
    explicit GridButtonRecord(CGridButton* b) : button(b) {}
    ~GridButtonRecord() override;

private:
    CGridButton* button;
};

} // namespace

class GridButtonDeletion
{
public:
    static void run(CGridButton* button)
    {
        // The order matters. drop() unlinks the button from its menu even if someone still holds a
        // reference, and release() may delete the button, so nothing may touch it afterwards.
        button->drop();
        button->release();
    }
};

GridButtonRecord::~GridButtonRecord() { GridButtonDeletion::run(button); }

GridMetrics& gridMetrics() { return g_metrics; }

void SetGridMenusSize(f32 size, f32 scale, s32 captionHeight)
{
    // A size or scale that is not finite or is too small leaves the previous value in place, while
    // the caption height is clamped instead. Requiring at least 1 keeps the truncated cell size
    // from becoming 0: 0.9 is ignored and 24.7 becomes 24.
    if (std::isfinite(size) && size >= 1.0f)
        g_metrics.cellSize = s32(std::min(size, kMaxCellSize));
    if (std::isfinite(scale) && scale > 0.0f)
        g_metrics.scale = std::min(scale, kMaxScale);
    g_metrics.captionHeight = std::clamp(captionHeight, 0, kMaxCaptionHeight);
}

// ---- Grid buttons ----------------------------------------------------------------------------

CGridButton::CGridButton(CGridMenu* menu_, irr::video::ITexture* /*background*/, irr::video::ITexture* icon_,
                         s32 frame_, core::vector2di frameSize_, const std::string& caption_, u8 command_,
                         core::vector2di slots_, s32 stackLimit_, s32 number_, const CBitStream* params)
    : menu(menu_), slots(clampSlots(slots_.X), clampSlots(slots_.Y)), frame(frame_), frameSize(frameSize_),
      command(command_), caption(caption_), icon(icon_), number(number_), stackLimit(stackLimit_)
{
    // A negative slot size covers no cell (as one of 0).
    if (slots_.X < 0)
        slots.X = 0;
    if (slots_.Y < 0)
        slots.Y = 0;
    // The bits are copied, so the button does not depend on the caller's stream afterwards. A null
    // or empty stream leaves the parameters empty.
    if (params && params->getBitsUsed() > 0)
        parameters.writeBitStream(params, 0, s32(params->getBitsUsed()));
}

// drop() does its work once, so this has no effect on a button that its deferred-delete record has
// already dropped.
CGridButton::~CGridButton() { drop(); }

void CGridButton::release()
{
    // The object may be gone after this line, so no member may be used past it.
    if (--refs <= 0)
        delete this;
}

void CGridButton::drop()
{
    if (dropped)
        return;
    dropped = true;
    // The menu pointer is null when the menu let go first: CGridMenu::drop and ClearButtons detach
    // their buttons before queueing them, and there is then nothing left to unlink.
    if (menu) {
        // Clears the cells and the piles of other buttons that still point here. The lists are
        // handled next; both are searched because a removed button waits in `removed` instead of
        // `buttons`.
        menu->forgetButton(this);
        bool listed = false;
        removeButtonFrom(menu->buttons, this, &listed);
        auto r = std::find(menu->removed.begin(), menu->removed.end(), this);
        if (r != menu->removed.end())
            menu->removed.erase(r);
        if (menu->hud && menu->hud->hoveredGridButton == this)
            menu->hud->hoveredGridButton = nullptr;
        menu = nullptr;
    }
    // Empties the pile without freeing it: the stacked buttons are listed in the menu in their own
    // right.
    stacked.clear();
    hoverBanner.reset();
    hovered = false;
}

void DeferDeleteGridButton(CGridButton* button)
{
    // The flag allows one record per button. A second record would release the same reference
    // twice.
    if (!button || button->queued)
        return;
    button->queued = true;
    AppendDeferredDelete(new GridButtonRecord(button));
}

void CGridButton::Render(core::vector2di position, bool withBackground)
{
    // Kept for updateHover, which places the hover text relative to where the button was last
    // drawn.
    screenPosition = position;
    CGraphics* graphics = menu ? graphicsOf(menu->hud) : nullptr;
    const GridMetrics& m = g_metrics;
    const s32 c = m.cellSize;
    const f32 s = m.scale;
    const s32 x = position.X, y = position.Y;
    // Two slots of cell size 24 at scale 2 give a width of 2 * 24 * 2 = 96 pixels.
    const s32 right = x + trunc32(f32(slots.X * c) * s);
    const s32 bottom = y + trunc32(f32(c * slots.Y) * s);
    const irr::core::rect<s32> box(x, y, right, bottom);
    if (withBackground) {
        // The pressed look takes precedence over the hover look, so a disabled button, one without
        // a command or one just clicked does not light up under the mouse.
        GuiSkinStyle style = GuiSkinStyle::GameButton;
        if (!enabled || command == kGridNoCommand || clickedFlash)
            style = GuiSkinStyle::GameButtonPressed;
        else if (hovered && clickable)
            style = GuiSkinStyle::GameButtonHover;
        guidraw::drawStyle(style, box);
        if (selected > 0 && isEnabled()) {
            // The selection mark: a light frame inside the pane.
            const s32 t = std::max(1, trunc32(s));
            // The side strips start below the top strip and end above the bottom one. The colour
            // is translucent, so overlapping corners would come out brighter than the rest of the
            // frame.
            guidraw::drawFilledRectangle(irr::core::rect<s32>(x + t, y + t, right - t, y + 2 * t), 0xc0ffffff);
            guidraw::drawFilledRectangle(irr::core::rect<s32>(x + t, bottom - 2 * t, right - t, bottom - t), 0xc0ffffff);
            guidraw::drawFilledRectangle(irr::core::rect<s32>(x + t, y + 2 * t, x + 2 * t, bottom - 2 * t), 0xc0ffffff);
            guidraw::drawFilledRectangle(irr::core::rect<s32>(right - 2 * t, y + 2 * t, right - t, bottom - 2 * t),
                                         0xc0ffffff);
        }
    }
    irr::gui::IGUIFont* font = defaultFont(graphics);
    const s32 fw = frameSize.X, fh = frameSize.Y;
    const s32 tw = icon ? s32(icon->getOriginalSize().Width) : 0;
    // A texture narrower than the frame limits the width used, so at least one frame fits in a
    // row.
    const s32 cw = std::min(fw, tw);
    // A frame of no width or height has no place in the sheet: the caption
    // shows as for a button without an icon.
    const bool drawsIcon = icon && cw > 0 && fh > 0;
    if (!drawsIcon) {
        // Each byte of the caption becomes one wide character here, whereas the shortcut and the
        // menu's caption are decoded as UTF-8. Reading the bytes as unsigned char keeps values
        // above 127 from turning negative.
        if (graphics) {
            core::stringw wide;
            for (unsigned char ch : caption)
                wide.append(wchar_t(ch));
            irr::core::rect<s32> textBox = box;
            flushQuads();
            graphics->drawText(wide, textBox, SColor(captionColor), true, true, nullptr, font, 2);
        }
    } else if (graphics) {
        // Frames are counted row by row. With a sheet 128 wide and frames of 32 x 32 there are 4
        // per row, so frame 6 is column 2 of row 1 and starts at (64, 32). A negative frame number
        // counts as 0.
        const s32 perRow = std::max(1, tw / cw);
        const s32 f = frame >= 0 ? frame : 0;
        const s32 sx = (f % perRow) * cw, sy = (f / perRow) * fh;
        // Each further slot moves the icon by half a slot's width, so it keeps its place relative
        // to the button's middle. With cell size 24, scale 2 and a frame 32 wide, one slot gives x
        // + 0 + 24 - 32 = x - 8, and two slots give x + 24 + 24 - 32 = x + 16.
        const s32 ox = x + trunc32(f32((slots.X - 1) * c) * s * 0.5f) + c - fw;
        const s32 oy = trunc32(f32(c + y - fh + trunc32(f32((slots.Y - 1) * c) * s * 0.5f)) - 2.0f * s);
        // A translucent black copy, two pixels right and down, goes first as a shadow. The icon
        // itself is drawn only when enabled, so a disabled button shows the shadow alone.
        graphics->DrawTexture(icon, ox + 2, oy + 2, sx, sy, sx + cw, sy + fh, Vec2f(s, s), 1, 0x78000000);
        if (isEnabled())
            graphics->DrawTexture(icon, ox, oy, sx, sy, sx + cw, sy + fh, Vec2f(s, s), 1, 0xffffffff);
    }
    if (graphics && !shortcut.empty()) {
        irr::core::rect<s32> at(x + 1, y + 1, right, bottom);
        flushQuads();
        graphics->drawText(fromUtf8(shortcut), at, SColor(0xffffffff), false, false, nullptr, font, 1);
    }
    // A hidden button lies in another one's pile. It prints no count of its own because the button
    // at the bottom prints the sum for the whole pile.
    if (hidden || !graphics)
        return;
    const s32 h = s32(graphics->guiFontHalfHeight());
    if (stacked.empty()) {
        if (number > 0) {
            irr::core::rect<s32> at(trunc32(f32(right) - f32(h + 8) * s), trunc32(f32(bottom) - 2.0f * f32(h - 1) * s),
                                    right, bottom);
            flushQuads();
            graphics->drawText(core::stringw(number), at, SColor(0xffe1e1e1), true, true, nullptr, font, 2);
        }
        return;
    }
    // Every button counts as at least one, so a pile with the numbers 0, 5 and 5 shows 11. The sum
    // is 64 bits wide because several large numbers together can exceed an s32; it is capped when
    // printed.
    s64 total = std::max(1, number);
    for (size_t j = 0; j < stacked.size(); ++j) {
        CGridButton* under = stacked[j];
        // Each button of the pile is drawn a little higher than the one before, at scale 2 by 4, 8
        // and 12 pixels, and without a background so that the pane of the bottom button stays
        // visible.
        under->Render(core::vector2di(x, y - trunc32(2.0f * f32(j + 1) * s)), false);
        total += std::max(1, under->number);
    }
    irr::core::rect<s32> at(trunc32(f32(right) - f32(h + 8) * s), trunc32(f32(bottom) - f32(h - 2) * s), right,
                            bottom);
    flushQuads();
    graphics->drawText(core::stringw(s32(std::min<s64>(total, 2147483647))), at, SColor(0xff87ff7d), true, true,
                       nullptr, font, 2);
}

// ---- Grid menus ---------------------------------------------------------------------------------

CGridMenu::CGridMenu(CHUD* hud_) : CGridMenu(hud_, nullptr, core::vector2di(0, 0), core::vector2di(0, 0), "") {}

CGridMenu::CGridMenu(CHUD* hud_, CBlob* ownerBlob, core::vector2di slots, core::vector2di centre,
                     const std::string& name_)
    : hud(hud_), name(name_), columns(clampSlots(slots.X)), rows(clampSlots(slots.Y))
{
    if (ownerBlob)
        owner.assign(ownerBlob);
    if (hud)
        hud->addMenu(this);
    CGraphics* graphics = graphicsOf(hud);
    if (graphics)
        texture = graphics->LoadTexture("GUI/GridMenu.png", 0);

    const GridMetrics& m = g_metrics;
    const s32 w = trunc32(f32(columns * m.cellSize) * m.scale);
    const s32 h = trunc32(f32(m.cellSize * rows) * m.scale);
    // Three columns and two rows of cell size 24 at scale 2 measure 144 x 96, so a centre of (400,
    // 300) gives the corners (328, 252) and (472, 348).
    rect = irr::core::rect<s32>(centre.X - w / 2, centre.Y - h / 2, centre.X + w / 2, centre.Y + h / 2);
    if (rect.UpperLeftCorner.X < 0)
        rect += core::vector2di(-rect.UpperLeftCorner.X, 0);
    if (rect.UpperLeftCorner.Y < 0)
        rect += core::vector2di(0, -rect.UpperLeftCorner.Y);
    // The right and bottom edges are corrected after the left and top, so a menu larger than the
    // screen ends up flush with the right and bottom and runs off on the other sides. The caption
    // hangs below the rectangle, so its height is kept free too.
    if (graphics) {
        const s32 sw = graphics->getScreenWidth(), sh = graphics->getScreenHeight();
        if (rect.LowerRightCorner.X > sw)
            rect += core::vector2di(sw - rect.LowerRightCorner.X, 0);
        if (rect.LowerRightCorner.Y + m.captionHeight > sh)
            rect += core::vector2di(0, sh - m.captionHeight - rect.LowerRightCorner.Y);
    }
    // Null marks a free cell.
    cells.assign(size_t(columns) * size_t(rows), nullptr);
    // Opening a grid menu clears the viewer's interaction buttons.
    if (hud && hud->viewerBlob)
        hud->ClearButtons();
    // Remembered separately because the owner handle turns null when the blob dies, which would
    // otherwise look the same as a menu opened without an owner.
    hadOwner = ownerBlob != nullptr;
}

CGridMenu::~CGridMenu() { drop(); }

void CGridMenu::release()
{
    if (--refs <= 0)
        delete this;
}

void CGridMenu::deferredDestroy()
{
    drop();
    release();
}

void CGridMenu::drop()
{
    if (dropped)
        return;
    dropped = true;
    // These are addresses of pointers held elsewhere. Each is cleared only if it still points to
    // this menu, since its holder may have moved on to another one.
    for (CGridMenu** reference : references)
        if (reference && *reference == this)
            *reference = nullptr;
    references.clear();
    if (hud) {
        hud->removeMenu(this);
        // The hovered grid button may be one of this menu's.
        hud->hoveredGridButton = nullptr;
        hud = nullptr;
    }
    // Gathers listed and removed buttons, as the menu is responsible for both. The lists are
    // emptied before the buttons are queued.
    std::vector<CGridButton*> all;
    all.swap(buttons);
    all.insert(all.end(), removed.begin(), removed.end());
    removed.clear();
    std::fill(cells.begin(), cells.end(), nullptr);
    cells.clear();
    for (CGridButton* b : all) {
        // The button outlives this call and may even outlive the menu. With the pointer cleared,
        // its own drop() will not reach back into a menu that has been deleted.
        b->menu = nullptr;
        b->stacked.clear();
        DeferDeleteGridButton(b);
    }
    keyCommands.clear();
    owner.reset();
    kill = true;
}

CBlob* CGridMenu::getOwner() const { return static_cast<CBlob*>(owner.get()); }

CGridButton* CGridMenu::cellAt(s32 column, s32 row) const
{
    // Outside the grid the answer is null, the same as for a free cell. The test for empty cells
    // is needed because drop() clears them but leaves `columns` and `rows` as they were.
    if (column < 0 || row < 0 || column >= columns || row >= rows || cells.empty())
        return nullptr;
    // Cells are stored column by column: with 2 rows, column 2 and row 1 is index 2 * 2 + 1 = 5.
    // PlaceButton writes with the same formula, so the two must change together.
    return cells[size_t(column) * size_t(rows) + size_t(row)];
}

core::vector2di CGridMenu::buttonPosition(const CGridButton* button) const
{
    // The scan goes row by row from the top left, so for a button covering several cells the first
    // hit is its upper left cell. A button that holds no cell, such as a stacked one, gets (0, 0).
    for (s32 r = 0; r < rows; ++r)
        for (s32 c = 0; c < columns; ++c)
            if (cellAt(c, r) == button) {
                const GridMetrics& m = g_metrics;
                return {rect.UpperLeftCorner.X + trunc32(f32(c * m.cellSize) * m.scale),
                        rect.UpperLeftCorner.Y + trunc32(f32(r * m.cellSize) * m.scale)};
            }
    return {0, 0};
}

bool CGridMenu::containsPoint(s32 x, s32 y) const
{
    // Edges count as inside, and so does the caption strip below the grid, whose height comes from
    // the last Render that drew a caption.
    return rect.UpperLeftCorner.X <= x && x <= rect.LowerRightCorner.X && rect.UpperLeftCorner.Y <= y &&
           y <= rect.LowerRightCorner.Y + captionRect.getHeight();
}

CGridButton* CGridMenu::PlaceButton(CGridButton* button)
{
    if (!button || dropped)
        return nullptr;
    // A button of another menu, or one already listed here, is not placed
    // again (it would be listed, and later freed, twice).
    if (button->menu != this || std::find(buttons.begin(), buttons.end(), button) != buttons.end())
        return nullptr;
    // Moves the button from `removed` to `buttons`, so that it is in one of the two lists but not
    // both and will be queued for deletion once.
    auto listIt = [&]() {
        auto r = std::find(removed.begin(), removed.end(), button);
        if (r != removed.end())
            removed.erase(r);
        buttons.push_back(button);
    };
    const s32 sw = button->slots.X, sh = button->slots.Y;
    // A grid without cells or a menu at its button limit skips the search and fails below.
    if (rows >= 1 && columns >= 1 && buttons.size() < kMaxGridButtons) {
        // The first place that fits wins, looking along each row from the left and then down.
        for (s32 r = 0; r < rows; ++r)
            for (s32 c = 0; c < columns; ++c) {
                // A button that covers no cell is accepted without searching: it is listed but
                // leaves the grid unchanged.
                if (sw < 1 || sh < 1) {
                    button->hidden = false;
                    listIt();
                    return button;
                }
                bool fails = false;
                // Tries the button with its upper left corner at (c, r). A cell outside the grid
                // or one held by a button it cannot join rules the position out; a cell held by
                // one it can join ends the search at once.
                for (s32 rr = r; rr < r + sh && !fails; ++rr)
                    for (s32 cc = c; cc < c + sw; ++cc) {
                        if (cc >= columns || rr >= rows) {
                            fails = true;
                            break;
                        }
                        CGridButton* o = cellAt(cc, rr);
                        if (!o)
                            continue;
                        // The limit includes the bottom button, so a limit of 3 lets two more lie
                        // on it, and 0 or 1 means no stacking. Both buttons must agree in limit
                        // and caption.
                        if (o->stackLimit >= 1 && s32(o->stacked.size()) < o->stackLimit - 1 &&
                            o->stackLimit == button->stackLimit && o->caption == button->caption) {
                            button->hidden = true;
                            o->stacked.push_back(button);
                            listIt();
                            // A click on the pile sends only the bottom button's parameters, so
                            // the first u16 of the new button is appended to them. The new
                            // button's read position is put back afterwards, leaving its own
                            // stream as it was.
                            if (button->parameters.getBytesUsed() >= 2) {
                                const u32 keep = button->parameters.getBitIndex();
                                button->parameters.ResetBitIndex();
                                const u16 id = button->parameters.read_u16();
                                button->parameters.SetBitIndex(keep);
                                o->parameters.write_u16(id);
                            }
                            return button;
                        }
                        fails = true;
                        break;
                    }
                if (fails)
                    continue;
                button->hidden = false;
                listIt();
                // Every covered cell points to the button, so a later search finds all of them
                // taken.
                for (s32 rr = r; rr < r + sh; ++rr)
                    for (s32 cc = c; cc < c + sw; ++cc)
                        cells[size_t(cc) * size_t(rows) + size_t(rr)] = button;
                return button;
            }
    }
    // Nothing was listed on the way here. The button stays with its caller, or in `removed` if it
    // came from there, and only a hover pointer to it is cleared.
    RemoveButton(button);
    return nullptr;
}

CGridButton* CGridMenu::addNewButton(CGridButton* button)
{
    if (PlaceButton(button))
        return button;
    // A new button that found no place is in no list, so without this nobody would free it.
    DeferDeleteGridButton(button);
    return nullptr;
}

CGridButton* CGridMenu::addButton(irr::video::ITexture* icon, s32 frame, core::vector2di frameSize,
                                  const std::string& caption, u8 engineCommand, core::vector2di slots,
                                  const CBitStream* parameters, bool clickable)
{
    if (dropped)
        return nullptr;
    // The two zeros are the stack limit and the number, so buttons made here do not stack and
    // print no count.
    auto* button =
        new CGridButton(this, texture, icon, frame, frameSize, caption, engineCommand, slots, 0, 0, parameters);
    button->clickable = clickable;
    return addNewButton(button);
}

CGridButton* CGridMenu::addItemButton(CBlob* item, u8 engineCommand, const CBitStream& parameters, bool relay)
{
    if (!item || dropped)
        return nullptr;
    CGraphics* graphics = graphicsOf(hud);
    irr::video::ITexture* icon =
        graphics && !item->inventoryIconName.empty() ? graphics->LoadTexture(item->inventoryIconName.c_str(), 0)
                                                     : nullptr;
    const core::vector2di frameSize(trunc32(item->inventoryFrameDimension.X), trunc32(item->inventoryFrameDimension.Y));
    // The item's name becomes the caption and its maximum stack count the limit, which lets
    // PlaceButton pile up items that share both. The quantity is the number printed on the button.
    auto* button = new CGridButton(this, texture, icon, item->inventoryIconFrame, frameSize, item->inventoryName,
                                   engineCommand, core::vector2di(item->inventorySlotWidth, item->inventorySlotHeight),
                                   item->inventoryMaxStacks, s32(item->quantity), &parameters);
    button->relay = relay;
    return addNewButton(button);
}

void CGridMenu::FillUpRow()
{
    if (rows < 1 || columns < 1 || dropped)
        return;
    for (s32 r = 0; r < rows; ++r)
        for (s32 c = 0; c < columns; ++c) {
            if (cellAt(c, r))
                continue;
            // Counts from the first free cell to the end of its row: with 4 columns and column 1
            // free, three blanks are added. PlaceButton picks the cells itself, so if a later cell
            // of the row is taken, a blank moves on to the next free one.
            for (s32 i = 0; i < columns - c; ++i) {
                CGridButton* b = addButton(nullptr, 0, core::vector2di(0, 0), "", kGridNoCommandForm,
                                           core::vector2di(1, 1), nullptr, false);
                (void)b;
            }
            return;
        }
}

void CGridMenu::forgetButton(CGridButton* button)
{
    // All cells are checked because a button of 2 x 2 slots is stored in four of them.
    for (CGridButton*& cell : cells)
        if (cell == button)
            cell = nullptr;
    auto dropFrom = [button](std::vector<CGridButton*>& stack) {
        stack.erase(std::remove(stack.begin(), stack.end(), button), stack.end());
    };
    for (CGridButton* b : buttons)
        dropFrom(b->stacked);
    for (CGridButton* b : removed)
        dropFrom(b->stacked);
}

bool CGridMenu::RemoveButton(CGridButton* button)
{
    if (!button)
        return false;
    // The result tells whether the button was listed in this menu. It is not freed here: it moves
    // to `removed`, from where PlaceButton can take it back.
    bool listed = false;
    removeButtonFrom(buttons, button, &listed);
    if (listed) {
        forgetButton(button);
        // Still the menu's to free (a script may place it again).
        if (button->menu == this)
            removed.push_back(button);
    }
    if (hud && hud->hoveredGridButton == button)
        hud->hoveredGridButton = nullptr;
    return listed;
}

bool CGridMenu::DeleteButton(CGridButton* button)
{
    if (!button)
        return true;
    // This parks the button in `removed`, and its own drop() takes it out again when the deferred
    // record runs. Until then it can still be read.
    RemoveButton(button);
    // Only this menu's own buttons are its to delete.
    if (button->menu == this)
        DeferDeleteGridButton(button);
    return true;
}

void CGridMenu::ClearButtons()
{
    // Swapping leaves `buttons` empty at once, so the menu can be refilled while the old buttons
    // wait for deletion. The cells are only reset, not released, and the key commands and default
    // command stay.
    std::vector<CGridButton*> all;
    all.swap(buttons);
    all.insert(all.end(), removed.begin(), removed.end());
    removed.clear();
    std::fill(cells.begin(), cells.end(), nullptr);
    if (hud)
        hud->hoveredGridButton = nullptr;
    for (CGridButton* b : all) {
        b->menu = nullptr;
        b->stacked.clear();
        DeferDeleteGridButton(b);
    }
}

void CGridMenu::SendMenuCommand(u8 engineCommand, CBitStream& parameters, bool relay)
{
    // Command 0 stands for no command.
    if (engineCommand == 0 || dropped)
        return;
    // Works on a copy so that the caller's stream, which may be the stored default parameters,
    // keeps its read position. The copy is rewound so that the receiver reads from the start.
    CBitStream params;
    if (parameters.getBitsUsed() > 0)
        params.writeBitStream(&parameters, 0, s32(parameters.getBitsUsed()));
    params.ResetBitIndex();
    if (CBlob* blob = getOwner()) {
        blob->SendRawCommand(engineCommand, params, relay);
        return;
    }
    // A menu whose owner died sends nothing (the rules are not its target).
    if (hadOwner)
        return;
    CWorldState* world = getWorldState();
    if (world && world->rules)
        world->rules->SendCommandWire(engineCommand, params, relay);
}

bool CGridMenu::sendDefaultCommand()
{
    // The result says whether a default command is set, not whether it was sent: SendMenuCommand
    // can still find no target.
    if (defaultCommand == 0)
        return false;
    SendMenuCommand(defaultCommand, defaultParameters, true);
    return true;
}

void CGridMenu::AddReference(CGridMenu** reference)
{
    if (!reference)
        return;
    // drop() has already run and will not clear pointers again, so this one is cleared at once
    // instead of being registered.
    if (dropped) {
        *reference = nullptr;
        return;
    }
    // The address is kept until drop() writes through it, so the holder must call RemoveReference
    // before its pointer variable goes away.
    references.push_back(reference);
}

void CGridMenu::RemoveReference(CGridMenu** reference)
{
    auto at = std::find(references.begin(), references.end(), reference);
    if (at == references.end()) {
        std::printf("[%p] BADASS NOT FOUND\n", static_cast<void*>(this));
        return;
    }
    references.erase(at);
}

void CGridMenu::SetDefaultCommand(u8 engineCommand, const CBitStream& parameters)
{
    // The command is replaced on each call, but the parameters are added to those already stored.
    // The command changes even when the parameters are refused below.
    defaultCommand = engineCommand;
    // Too long an addition is refused whole, not cut: 65000 bytes stored and 600 more make 65600,
    // above the limit of 65536.
    if (defaultParameters.getBytesUsed() + parameters.getBytesUsed() > kMaxDefaultParameterBytes) {
        // Shared by all menus, so at most 20 warnings are printed in a run. Calls made without a
        // console do not count.
        static int reported = 0;
        if (reported < 20)
            if (CConsole* console = getConsole()) {
                ++reported;
                console->print("SetDefaultCommand: the parameters would grow beyond 64 KiB; not appended",
                               ConsoleColour::WARNING);
            }
        return;
    }
    if (parameters.getBitsUsed() > 0)
        defaultParameters.writeBitStream(&parameters, 0, s32(parameters.getBitsUsed()));
}

void CGridMenu::AddKeyCommand(s32 key, u8 engineCommand, const CBitStream& parameters)
{
    // Commands beyond the limit are ignored without a message.
    if (dropped || keyCommands.size() >= kMaxKeyCommands)
        return;
    GridKeyCommand command;
    command.key = key;
    command.command = engineCommand;
    if (parameters.getBitsUsed() > 0)
        command.parameters.writeBitStream(&parameters, 0, s32(parameters.getBitsUsed()));
    keyCommands.push_back(std::move(command));
}

void CGridMenu::updateHover(CGridButton* b, core::vector2di mouse, bool haveMouse)
{
    const GridMetrics& m = g_metrics;
    const f32 s = m.scale;
    const core::vector2di at = buttonPosition(b);
    const f32 x = f32(at.X), y = f32(at.Y);
    // The earlier state is needed below: the hover text is built when the mouse enters the button,
    // not again on every update while it stays there. The hovered area is drawn in by one scaled
    // pixel per side, so at x = 100 one slot of 24 at scale 2 reacts from 102 to 146.
    const bool was = b->hovered;
    // Distances are compared coordinate by coordinate, in 32-bit screen
    // pixels: nothing is squared.
    b->hovered = haveMouse && trunc32(x + s) <= mouse.X &&
                 mouse.X <= trunc32(x + f32(b->slots.X * m.cellSize) * s - s) && trunc32(y + s) <= mouse.Y &&
                 mouse.Y <= trunc32(y + f32(b->slots.Y * m.cellSize) * s - s);
    if (!b->hovered) {
        b->hoverBanner.reset();
        return;
    }
    if (hud)
        hud->hoveredGridButton = b;
    if (was || b->hoverBanner || b->hoverText.empty())
        return;
    CGraphics* graphics = graphicsOf(hud);
    irr::gui::IGUIFont* font = defaultFont(graphics);
    if (!graphics || !font)
        return;
    const core::stringw wide = fromUtf8(b->hoverText);
    const Vec2f size = graphics->measureText(wide, font);
    const s32 textWidth = std::max(0, trunc32(size.X)), textHeight = std::max(0, trunc32(size.Y));
    // A text that measures no width would wrap at 0 and divide by it.
    const s32 wrap = std::max(1, trunc32(std::min(0.85f * f32(textWidth), 300.0f)));
    const s32 bx = b->screenPosition.X, by = b->screenPosition.Y;
    // The box is as tall as the estimated number of lines. A text 200 wide and 10 high wraps at
    // 170, which gives 200 / 170 + 1 = 2 lines, so the box starts 20 pixels above the button. The
    // product is formed in double because it could exceed 32 bits.
    const s64 lines = s64(textWidth) / wrap + 1;
    const s32 top = trunc32(double(by) - double(lines) * double(textHeight));
    const irr::core::rect<s32> box(bx - wrap / 2 - b->frameSize.X, top, bx + wrap / 2, by);
    b->hoverBanner = std::make_unique<CBanner>();
    b->hoverBanner->init(textBannerOwner(), font, box, b->hoverText, false, false, true, 0xff000000);
}

void CGridMenu::Update()
{
    if (dropped)
        return;
    // An owner that died closes the menu, while a menu opened without one is left alone.
    if (hadOwner && !owner)
        kill = true;
    CControls* controls = hud ? hud->controls : nullptr;
    const core::vector2di mouse = controls ? controls->mouseScreenPos : core::vector2di(0, 0);
    // A hover banner's making may run no script, but walk a copy all the same.
    const std::vector<CGridButton*> walk(buttons);
    for (CGridButton* b : walk)
        if (b->menu == this)
            updateHover(b, mouse, controls != nullptr);
    CTaskScheduler* scheduler = getTaskScheduler();
    // Flashes are cleared on every fifth tick rather than timed from the click, so one lasts at
    // most about five ticks.
    if (scheduler && scheduler->tickCount % 5 == 0)
        for (CGridButton* b : buttons)
            b->clickedFlash = false;
    if (!controls)
        return;
    // Sending may close or refill this menu: copy the commands first.
    std::vector<std::pair<u8, CBitStream*>> due;
    // Sized in advance because `due` keeps pointers into it: growing the vector would move the
    // streams and leave those pointers invalid.
    std::vector<CBitStream> copies(keyCommands.size());
    for (size_t i = 0; i < keyCommands.size(); ++i) {
        const GridKeyCommand& k = keyCommands[i];
        if (k.command == 0 || !controls->isKeyJustPressed(k.key))
            continue;
        if (k.parameters.getBitsUsed() > 0)
            copies[i].writeBitStream(&k.parameters, 0, s32(k.parameters.getBitsUsed()));
        due.emplace_back(k.command, &copies[i]);
    }
    // From here on only the local copies are walked. If a command drops the menu, SendMenuCommand
    // sees the flag and ignores the remaining ones.
    for (auto& [command, params] : due)
        SendMenuCommand(command, *params, true);
}

void CGridMenu::Render()
{
    if (kill || dropped)
        return;
    CGraphics* graphics = graphicsOf(hud);
    guidraw::drawStyle(GuiSkinStyle::GameSunkenPane, rect);
    // The menu's name is shown unless the mouse is over a visible button, whose caption then
    // replaces it.
    std::string captionText = name;
    for (CGridButton* b : buttons) {
        if (b->hidden)
            continue;
        b->Render(buttonPosition(b), true);
        if (b->hovered)
            captionText = b->caption;
    }
    // Drawn in a second pass so that neighbouring buttons do not cover a hover text.
    for (CGridButton* b : buttons)
        if (b->hoverBanner)
            b->hoverBanner->render();
    if (!captionEnabled || !graphics)
        return;
    const core::stringw wide = fromUtf8(translated(captionText));
    irr::gui::IGUIFont* font = defaultFont(graphics);
    const Vec2f size = graphics->measureText(wide, font);
    const s32 textWidth = std::max(0, trunc32(size.X)), textHeight = std::max(0, trunc32(size.Y));
    const s32 cx = (rect.UpperLeftCorner.X + rect.LowerRightCorner.X) / 2;
    // The strip is at least as wide as the grid and otherwise leaves 8 pixels on each side of the
    // text: a text of 200 under a grid of 144 gives half = 108, a strip 216 wide.
    const s32 half = std::max(textWidth / 2 + 8, rect.getWidth() / 2);
    captionRect = irr::core::rect<s32>(cx - half, rect.LowerRightCorner.Y, cx + half,
                                       rect.LowerRightCorner.Y + std::max(g_metrics.captionHeight, textHeight));
    guidraw::drawStyle(GuiSkinStyle::GameWindow, captionRect);
    irr::core::rect<s32> box = captionRect;
    flushQuads();
    graphics->drawText(wide, box, SColor(0xff1f1f1f), true, true, nullptr, font, 2);
}

bool CGridMenu::Click(s32 /*mouseButton*/, CGridButton** gridButton)
{
    if (gridButton)
        *gridButton = nullptr;
    if (dropped)
        return false;
    // Uses the hover flags of the last Update, not a fresh mouse position. If several buttons
    // qualify, the one listed first is taken.
    CGridButton* chosen = nullptr;
    for (CGridButton* b : buttons)
        if (!b->hidden && b->hovered && b->clickable && b->isEnabled()) {
            chosen = b;
            break;
        }
    // A click that hits no usable button triggers the default command but still returns false,
    // since no button was chosen.
    if (!chosen) {
        sendDefaultCommand();
        return false;
    }
    if (gridButton)
        *gridButton = chosen;
    // This only marks the menu: it stops being drawn, but the object remains valid for the rest of
    // this call.
    if (deleteAfterClick)
        kill = true;
    // The first mode works like radio buttons, clearing all others. The second switches just this
    // button on or off.
    if (chosen->selectOneOnClick) {
        for (CGridButton* b : buttons)
            b->selected = 0;
        chosen->selected = 1;
    } else if (chosen->selectOnClick) {
        chosen->selected = chosen->selected == 1 ? 0 : 1;
    }
    chosen->clickedFlash = true;
    // The command runs at once on a server and may refill this menu (the
    // button then goes to deferred deletion, still readable): send a copy.
    CBitStream params;
    if (chosen->parameters.getBitsUsed() > 0)
        params.writeBitStream(&chosen->parameters, 0, s32(chosen->parameters.getBitsUsed()));
    SendMenuCommand(chosen->command, params, chosen->relay);
    return true;
}

void DeferDeleteGridMenu(CGridMenu* menu)
{
    // As with buttons, the flag keeps a menu from being queued, and so released, twice.
    if (!menu || menu->queued)
        return;
    menu->queued = true;
    AppendDeferredDelete(new GridMenuRecord(menu));
}
