/*
 * Keeps a list of text rows with icons and per-row colours, lets mouse and keyboard choose one,
 * and draws the rows shifted by a scroll bar. Changes to the rows go through updateItemMetrics,
 * which derives row height, total height and scroll range; draw runs it again, so a new skin font
 * or height is picked up there. Mouse, keys and setSelected all write Selected and then call
 * scrollToSelection, which moves the bar. The bar's position is the one scroll state: draw and
 * selectAtY both read it, so they must use the same offset for a click to hit the row on screen.
 */
#include "gui/ListBoxElement.h"

#include "gui/ElementAttributes.h"

#include <IAttributes.h>
#include <IGUIFont.h>
#include <IGUIScrollBar.h>
#include <IGUISkin.h>
#include <IGUISpriteBank.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "console/Console.h"
#include "gfx/GuiDrawing.h"
#include "gfx/GuiEventType.h"
#include "gui/GuiSkin.h"
#include "gui/RangeScrollBar.h"

namespace {
// Heights and positions are computed in 64 bits and pinned to the s32 range here, so a huge row
// count cannot wrap into a negative scroll range.
s32 clampToS32(int64_t v)
{
    return s32(std::clamp<int64_t>(v, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max()));
}

// Folds a to z only; other letters, accented ones included, have to match exactly in the key
// search.
wchar_t upperAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - L'a' + L'A') : c; }
} // namespace

CListBoxElement::CListBoxElement(irr::gui::IGUIEnvironment* environment, irr::gui::IGUIElement* parent, s32 id,
                                 const irr::core::rect<s32>& r)
    : IGUIListBox(environment, parent, id, r)
{
    irr::gui::IGUISkin* s = environment ? environment->getSkin() : nullptr;
    const s32 size = s ? s->getSize(irr::gui::EGDS_SCROLLBAR_SIZE) : 0;
    const s32 w = r.getWidth();
    if (environment) {
        // The bar becomes a child of the list's parent, not of the list, so its rectangle is in
        // the parent's coordinates and getScrollBarRect returns it in those terms.
        ScrollBar = environment->addScrollBar(
            false, irr::core::rect<s32>(w + 11, r.UpperLeftCorner.Y, w + 11 + size, r.LowerRightCorner.Y), parent,
            -1);
    }
    if (ScrollBar) {
        ScrollBar->setSubElement(true);
        ScrollBar->setTabStop(false);
        ScrollBar->setAlignment(irr::gui::EGUIA_LOWERRIGHT, irr::gui::EGUIA_LOWERRIGHT, irr::gui::EGUIA_UPPERLEFT,
                                irr::gui::EGUIA_LOWERRIGHT);
        ScrollBar->setPos(0);
        // The list holds its own reference, released in the destructor, so the pointer stays valid
        // even if the parent lets the bar go first.
        ScrollBar->grab();
    }
    setNotClipped(false);
    // Reaches this class's override, which the base constructor could not call, and so sets the
    // font, row height and scroll range for the first time.
    updateAbsolutePosition();
    setTabStop(true);
    setTabOrder(-1);
    updateAbsolutePosition();
}

CListBoxElement::~CListBoxElement()
{
    if (ScrollBar)
        ScrollBar->drop();
    if (Font)
        Font->drop();
    if (IconBank)
        IconBank->drop();
}

irr::gui::IGUISkin* CListBoxElement::skin() const { return Environment ? Environment->getSkin() : nullptr; }

const wchar_t* CListBoxElement::getListItem(u32 id) const { return id < Items.size() ? Items[id].Text.c_str() : nullptr; }

u32 CListBoxElement::addItem(const wchar_t* text, s32 icon)
{
    ListBoxItem item;
    item.Text = text ? text : L"";
    item.Icons[0] = icon;
    Items.push_back(item);
    updateItemMetrics();
    widenIconColumn(icon);
    return Items.size() - 1;
}

void CListBoxElement::removeItem(u32 index)
{
    if (index >= Items.size())
        return;
    // The selection stays on the same row while the numbers shift: with Selected 4, removing row 2
    // makes it 3, and removing row 4 makes it -1. Later rows leave it alone.
    if (Selected == s32(index))
        Selected = -1;
    else if (Selected > s32(index))
        --Selected;
    Items.erase(index);
    updateItemMetrics();
}

s32 CListBoxElement::getItemAt(s32, s32) const { return getID(); }

s32 CListBoxElement::getIcon(u32 index) const { return index < Items.size() ? Items[index].Icons[0] : -1; }

void CListBoxElement::setSpriteBank(irr::gui::IGUISpriteBank* bank)
{
    if (bank == IconBank)
        return;
    // The new bank is grabbed before the old one is dropped. The icon column is not measured again
    // here, so a bank should be set before the rows are added: widenIconColumn does nothing
    // without one.
    if (bank)
        bank->grab();
    if (IconBank)
        IconBank->drop();
    IconBank = bank;
}

void CListBoxElement::clear()
{
    Items.clear();
    // The one place where the icon column shrinks; elsewhere it can just grow.
    ItemsIconWidth = 0;
    Selected = -1;
    if (ScrollBar)
        ScrollBar->setPos(0);
    updateItemMetrics();
}

void CListBoxElement::setSelected(s32 index)
{
    // The unsigned cast folds both range checks into one: -1 becomes 4294967295, fails the
    // comparison and clears the selection. The parent gets no event from this call.
    Selected = u32(index) < Items.size() ? index : -1;
    scrollToSelection();
}

void CListBoxElement::setSelected(const wchar_t* item)
{
    s32 found = -1;
    if (item)
        for (u32 i = 0; i < Items.size(); ++i)
            if (Items[i].Text == item) {
                found = s32(i);
                break;
            }
    setSelected(found);
}

void CListBoxElement::setItemOverrideColor(u32 index, irr::video::SColor color)
{
    if (index >= Items.size())
        return;
    // Gives all kinds of colour the same value, text and icon, plain and highlighted.
    for (auto& pair : Items[index].OverrideColors) {
        pair.Use = true;
        pair.Color = color;
    }
}

void CListBoxElement::setItemOverrideColor(u32 index, irr::gui::EGUI_LISTBOX_COLOR kind, irr::video::SColor color)
{
    if (index >= Items.size() || u32(kind) >= irr::gui::EGUI_LBC_COUNT)
        return;
    Items[index].OverrideColors[kind].Use = true;
    Items[index].OverrideColors[kind].Color = color;
}

void CListBoxElement::clearItemOverrideColor(u32 index)
{
    if (index >= Items.size())
        return;
    // Just the flags are lowered. The stored colours remain, and getItemOverrideColor goes on
    // returning them, so hasItemOverrideColor is the way to ask whether one is in force.
    for (auto& pair : Items[index].OverrideColors)
        pair.Use = false;
}

void CListBoxElement::clearItemOverrideColor(u32 index, irr::gui::EGUI_LISTBOX_COLOR kind)
{
    if (index >= Items.size() || u32(kind) >= irr::gui::EGUI_LBC_COUNT)
        return;
    Items[index].OverrideColors[kind].Use = false;
}

bool CListBoxElement::hasItemOverrideColor(u32 index, irr::gui::EGUI_LISTBOX_COLOR kind) const
{
    if (index >= Items.size() || u32(kind) >= irr::gui::EGUI_LBC_COUNT)
        return false;
    return Items[index].OverrideColors[kind].Use;
}

irr::video::SColor CListBoxElement::getItemOverrideColor(u32 index, irr::gui::EGUI_LISTBOX_COLOR kind) const
{
    if (index >= Items.size() || u32(kind) >= irr::gui::EGUI_LBC_COUNT)
        return irr::video::SColor(0xFFFFFFFF);
    return Items[index].OverrideColors[kind].Color;
}

irr::video::SColor CListBoxElement::getItemDefaultColor(irr::gui::EGUI_LISTBOX_COLOR kind) const
{
    irr::gui::IGUISkin* s = skin();
    if (!s)
        return irr::video::SColor(0xFFFFFFFF);
    switch (kind) {
    case irr::gui::EGUI_LBC_TEXT:
        // Plain text is black whatever the skin says; the other kinds follow the skin's colours.
        return irr::video::SColor(0xFF000000);
    case irr::gui::EGUI_LBC_TEXT_HIGHLIGHT:
        return s->getColor(irr::gui::EGDC_HIGH_LIGHT_TEXT);
    case irr::gui::EGUI_LBC_ICON:
        return s->getColor(irr::gui::EGDC_ICON);
    case irr::gui::EGUI_LBC_ICON_HIGHLIGHT:
        return s->getColor(irr::gui::EGDC_ICON_HIGH_LIGHT);
    default:
        return irr::video::SColor(0xFFFFFFFF);
    }
}

void CListBoxElement::setItem(u32 index, const wchar_t* text, s32 icon)
{
    if (index >= Items.size())
        return;
    Items[index].Text = text ? text : L"";
    // Replaces the first icon alone; the other five, the colours and the data string of the row
    // stay as they were.
    Items[index].Icons[0] = icon;
    updateItemMetrics();
    widenIconColumn(icon);
}

s32 CListBoxElement::insertItem(u32 index, const wchar_t* text, s32 icon)
{
    if (index >= Items.size())
        return s32(addItem(text, icon));
    ListBoxItem item;
    item.Text = text ? text : L"";
    item.Icons[0] = icon;
    Items.insert(item, index);
    updateItemMetrics();
    widenIconColumn(icon);
    return s32(index);
}

void CListBoxElement::swapItems(u32 a, u32 b)
{
    if (a >= Items.size() || b >= Items.size() || a == b)
        return;
    const ListBoxItem held = Items[a];
    Items[a] = Items[b];
    Items[b] = held;
}

void CListBoxElement::setItemHeight(s32 height)
{
    ItemHeight = height;
    // From now on a font change no longer recomputes the height. The scroll range follows at the
    // next updateItemMetrics, at the latest when the list is drawn.
    ItemHeightOverride = true;
}

const wchar_t* CListBoxElement::getItemData(u32 index) const
{
    return index < Items.size() ? Items[index].Data.c_str() : nullptr;
}

void CListBoxElement::setItemData(u32 index, const wchar_t* text)
{
    if (index < Items.size())
        Items[index].Data = text ? text : L"";
}

void CListBoxElement::setItemIcons(u32 index, s32 i0, s32 i1, s32 i2, s32 i3, s32 i4, s32 i5)
{
    if (index >= Items.size())
        return;
    const s32 icons[6] = {i0, i1, i2, i3, i4, i5};
    std::copy(icons, icons + 6, Items[index].Icons);
}

void CListBoxElement::setItemIcon(u32 index, s32 icon)
{
    if (index < Items.size())
        Items[index].Icons[0] = icon;
}

irr::core::rect<s32> CListBoxElement::getScrollBarRect() const
{
    return ScrollBar ? ScrollBar->getRelativePosition() : irr::core::rect<s32>(0, 0, 0, 0);
}

void CListBoxElement::setScrollBarRect(const irr::core::rect<s32>& rectangle)
{
    if (!ScrollBar)
        return;
    ScrollBar->setRelativePosition(rectangle);
    ScrollBar->updateAbsolutePosition();
}

void CListBoxElement::updateItemMetrics()
{
    irr::gui::IGUISkin* s = skin();
    irr::gui::IGUIFont* font = s ? s->getFont(irr::gui::EGDF_DEFAULT) : nullptr;
    // The font is compared by pointer, so the reference counts and the measured height are touched
    // just when the skin's font really changes. A font whose "A" is 14 high gives rows of 18,
    // unless setItemHeight was called.
    if (font != Font) {
        if (Font)
            Font->drop();
        Font = font;
        if (Font)
            Font->grab();
        if (!ItemHeightOverride) {
            ItemHeight = 0;
            if (Font)
                ItemHeight = clampToS32(int64_t(Font->getDimension(L"A").Height) + 4);
        }
    }
    const s32 height = AbsoluteRect.getHeight();
    // The total is never less than the visible height, which keeps the scroll range from going
    // negative. Ten rows of 18 in a list 100 high give a total of 180 and a maximum of 80; three
    // rows give 100 and 0.
    TotalItemHeight = clampToS32(std::max<int64_t>(int64_t(Items.size()) * ItemHeight, height));
    if (ScrollBar) {
        ScrollBar->setMax(clampToS32(int64_t(TotalItemHeight) - height));
        // At least 1, so the bar still moves when there is no font and the row height is 0.
        const s32 step = std::max(ItemHeight, 1);
        ScrollBar->setSmallStep(step);
        ScrollBar->setLargeStep(clampToS32(int64_t(step) * 2));
    }
}

void CListBoxElement::updateAbsolutePosition()
{
    IGUIElement::updateAbsolutePosition();
    // A resize changes the visible height, and with it the scroll range.
    updateItemMetrics();
}

// Makes the icon column as wide as the widest icon passed in by addItem, setItem or insertItem:
// widths 16, 24, 12 leave it at 24. The width comes from the sprite's first frame, and each index
// on the way (icon, frame, rectangle) is checked before use; a bad one leaves the column
// unchanged.
void CListBoxElement::widenIconColumn(s32 icon)
{
    if (!IconBank || icon < 0)
        return;
    if (u32(icon) >= IconBank->getSprites().size())
        return;
    const irr::gui::SGUISprite& sprite = IconBank->getSprites()[u32(icon)];
    if (sprite.Frames.empty())
        return;
    const u32 rectNumber = sprite.Frames[0].rectNumber;
    if (rectNumber >= IconBank->getPositions().size())
        return;
    ItemsIconWidth = std::max(ItemsIconWidth, IconBank->getPositions()[rectNumber].getWidth());
}

void CListBoxElement::scrollToSelection()
{
    if (!AutoScroll || !ScrollBar)
        return;
    // Moves the bar by the least that shows the whole row. With rows of 20, a height of 100 and
    // position 0, row 7 has top 140 and room is 80, so the bar goes to 60 and the row fills the
    // last 20 pixels. From there row 1 gives p = -40 and position 20. With nothing selected the
    // target is the end of the list.
    const int64_t top = Selected < 0 ? TotalItemHeight : int64_t(Selected) * ItemHeight;
    const int64_t p = top - ScrollBar->getPos();
    const int64_t room = int64_t(AbsoluteRect.getHeight()) - ItemHeight;
    if (p < 0)
        ScrollBar->setPos(clampToS32(ScrollBar->getPos() + p));
    else if (p > room)
        ScrollBar->setPos(clampToS32(ScrollBar->getPos() + p - room));
}

void CListBoxElement::selectAtY(s32 y, bool hoverOnly)
{
    if (ItemHeight != 0) {
        // With the list's top at 10, position 40 and rows of 20, a click at y = 75 gives 75 - 10 -
        // 1 + 40 = 104, which is row 5. A row height of 0 keeps the present selection and avoids
        // the division.
        const int64_t offset = int64_t(y) - AbsoluteRect.UpperLeftCorner.Y - 1 + (ScrollBar ? ScrollBar->getPos() : 0);
        Selected = clampToS32(offset / ItemHeight);
    }
    if (Selected < 0)
        Selected = 0;
    // Must follow the check for negative values: below the last row it picks the last one, and in
    // an empty list it turns the 0 from above back into -1.
    if (Selected >= s32(Items.size()))
        Selected = s32(Items.size()) - 1;
    scrollToSelection();
    // A press reports even when the row was already selected; movement changes Selected silently.
    if (!hoverOnly)
        sendToParent(irr::gui::EGET_LISTBOX_CHANGED);
}

void CListBoxElement::sendToParent(irr::gui::EGUI_EVENT_TYPE type)
{
    if (!Parent)
        return;
    irr::SEvent event;
    event.EventType = irr::EET_GUI_EVENT;
    // The list names itself as caller, so a parent with several lists can tell them apart.
    event.GUIEvent.Caller = this;
    event.GUIEvent.Element = nullptr;
    event.GUIEvent.EventType = type;
    Parent->OnEvent(event);
}

bool CListBoxElement::OnEvent(const irr::SEvent& event)
{
    if (!IsEnabled)
        return IGUIElement::OnEvent(event);
    switch (event.EventType) {
    case irr::EET_GUI_EVENT:
        // Nothing has to be done when the bar moves, because draw reads its position each time;
        // the event is consumed so it goes no further.
        if (guiEventType(event.GUIEvent) == irr::gui::EGET_SCROLL_BAR_CHANGED && event.GUIEvent.Caller == ScrollBar &&
            ScrollBar)
            return true;
        // Ends a drag whose button release may never reach this list.
        if (guiEventType(event.GUIEvent) == irr::gui::EGET_ELEMENT_FOCUS_LOST && event.GUIEvent.Caller == this)
            Selecting = false;
        return IGUIElement::OnEvent(event);
    case irr::EET_MOUSE_INPUT_EVENT: {
        const irr::core::position2di p(event.MouseInput.X, event.MouseInput.Y);
        switch (event.MouseInput.Event) {
        case irr::EMIE_LMOUSE_PRESSED_DOWN:
            // Set even when the point is outside; selection itself needs a point inside. The row
            // is chosen and reported at the press, and the release merely ends the drag.
            Selecting = true;
            if (isPointInside(p))
                selectAtY(p.Y, false);
            return true;
        case irr::EMIE_LMOUSE_LEFT_UP:
            Selecting = false;
            return true;
        case irr::EMIE_MOUSE_MOVED:
            if ((Selecting || MoveOverSelect) && isPointInside(p)) {
                selectAtY(p.Y, true);
                return true;
            }
            return IGUIElement::OnEvent(event);
        case irr::EMIE_MOUSE_WHEEL:
            if (ScrollBar) {
                // One unit of n moves the bar half a row, and a positive n scrolls up: n = 1 with
                // rows of 18 gives -9.
                const int64_t n = guidraw::toPixel(event.MouseInput.Wheel);
                ScrollBar->setPos(clampToS32(ScrollBar->getPos() + (-n * ItemHeight) / 2));
            }
            return true;
        default:
            return IGUIElement::OnEvent(event);
        }
    }
    case irr::EET_KEY_INPUT_EVENT: {
        const irr::SEvent::SKeyInput& key = event.KeyInput;
        if (!key.PressedDown) {
            // Confirming a row happens on key release, and repeats while the key is held therefore
            // do not send it again. Other releases go to the base class.
            if (key.Key == irr::KEY_SPACE || key.Key == irr::KEY_RETURN) {
                sendToParent(irr::gui::EGET_LISTBOX_SELECTED_AGAIN);
                return true;
            }
            return IGUIElement::OnEvent(event);
        }
        const s32 count = s32(Items.size());
        // A page is the rows the list shows; without a row height (no font
        // and no height set) it is one row.
        const int64_t page = ItemHeight > 0 ? AbsoluteRect.getHeight() / ItemHeight : 1;
        // The sums may leave the range and are clamped below. With nothing selected (-1), Down
        // gives 0, Up gives -2 and ends at 0, and Page Down with 5 visible rows gives 4.
        int64_t next = Selected;
        bool navigation = true;
        switch (key.Key) {
        case irr::KEY_UP: next = int64_t(Selected) - 1; break;
        case irr::KEY_DOWN: next = int64_t(Selected) + 1; break;
        case irr::KEY_HOME: next = 0; break;
        case irr::KEY_END: next = int64_t(count) - 1; break;
        case irr::KEY_PRIOR: next = int64_t(Selected) - page; break;
        case irr::KEY_NEXT: next = int64_t(Selected) + page; break;
        default: navigation = false; break;
        }
        if (navigation) {
            const s32 old = Selected;
            // The empty list is handled first, since std::clamp with an upper bound of -1 under a
            // lower bound of 0 is undefined.
            next = count == 0 ? -1 : std::clamp<int64_t>(next, 0, int64_t(count) - 1);
            Selected = s32(next);
            scrollToSelection();
            // Reports real changes alone: Up on the first row stays silent, as do keys pressed
            // during a drag or while the mouse selects by hovering.
            if (Selected != old && Parent && !Selecting && !MoveOverSelect)
                sendToParent(irr::gui::EGET_LISTBOX_CHANGED);
            return true;
        }
        if (key.Char == 0)
            return IGUIElement::OnEvent(event);
        // The buffer starts afresh with each key, so the search goes by a single character, not by
        // a typed word.
        KeyBuffer = L"";
        KeyBuffer.append(key.Char);
        const s32 old = Selected;
        auto matches = [&](u32 i) {
            const irr::core::stringw& text = Items[i].Text;
            if (text.size() < KeyBuffer.size())
                return false;
            for (u32 c = 0; c < KeyBuffer.size(); ++c)
                if (upperAscii(text[c]) != upperAscii(KeyBuffer[c]))
                    return false;
            return true;
        };
        s32 found = -1;
        // Starts after the selection and then wraps round up to and including it, so repeating a
        // key steps through the matches. With rows Apple, Bear, avocado and Apple selected, "a"
        // goes to row 2 and another "a" returns to row 0. With nothing selected the first loop
        // already covers the whole list.
        for (u32 i = u32(Selected + 1); i < Items.size() && found < 0; ++i)
            if (matches(i))
                found = s32(i);
        if (found < 0 && Selected >= 0)
            for (u32 i = 0; i <= u32(Selected) && i < Items.size() && found < 0; ++i)
                if (matches(i))
                    found = s32(i);
        if (found >= 0) {
            setSelected(found);
            if (Parent && found != old && !Selecting && !MoveOverSelect)
                sendToParent(irr::gui::EGET_LISTBOX_CHANGED);
        }
        // The key counts as handled even when no row matches.
        return true;
    }
    default:
        return IGUIElement::OnEvent(event);
    }
}

void CListBoxElement::draw()
{
    if (!IsVisible)
        return;
    updateItemMetrics();
    irr::gui::IGUISkin* drawing = getCurrentGUISkin();
    if (!drawing)
        drawing = skin();
    if (!drawing)
        return;
    // Kept beside the general skin pointer because the tinted pane exists on this class; when it
    // is null, rows fall back to the plain pane.
    CGUISkin* ours = getCurrentGUISkin();
    const irr::core::rect<s32>& a = AbsoluteRect;
    const bool barShown = ScrollBar && ScrollBar->isVisible();
    irr::core::rect<s32> clip = a;
    if (barShown)
        clip.LowerRightCorner.X = a.LowerRightCorner.X - 2;
    clip.clipAgainst(AbsoluteClippingRect);
    drawing->draw3DSunkenPane(this, drawing->getColor(irr::gui::EGDC_3D_HIGH_LIGHT), true, DrawBack, a, &clip);
    // Shrunk after the background is drawn, so the frame gets the full area while rows, icons and
    // text stay 4 pixels inside it.
    clip.UpperLeftCorner += irr::core::position2di(4, 4);
    clip.LowerRightCorner -= irr::core::position2di(4, 4);

    irr::core::rect<s32> row(a.UpperLeftCorner.X + 1, a.UpperLeftCorner.Y, a.LowerRightCorner.X,
                             a.UpperLeftCorner.Y + ItemHeight);
    // Without a visible bar the rows are drawn from the top, whatever position the bar holds.
    if (barShown)
        row -= irr::core::position2di(0, ScrollBar->getPos());
    row.UpperLeftCorner.X += 5;
    row.LowerRightCorner.X -= 6;
    // The 2 pixels taken off above and below leave a gap between panes: rows of 18 are drawn 14
    // high, yet the loop still advances by 18.
    row.UpperLeftCorner.Y += 2;
    row.LowerRightCorner.Y -= 2;
    const bool highlight = HighlightWhenNotFocused ||
                           (Environment && (Environment->hasFocus(this) || Environment->hasFocus(ScrollBar)));
    for (u32 i = 0; i < Items.size(); ++i) {
        // Rows that do not touch the list are skipped, but the rectangle must still advance for
        // them.
        if (row.LowerRightCorner.Y >= a.UpperLeftCorner.Y && row.UpperLeftCorner.Y <= a.LowerRightCorner.Y) {
            const ListBoxItem& item = Items[i];
            const bool selectedRow = s32(i) == Selected && highlight;
            // A disabled list draws no row panes, just icons and text. When a row has its own text
            // colour, its pane is tinted with the colour stored for the icon kind; the icons
            // themselves use the default icon colour.
            if (IsEnabled) {
                if (selectedRow)
                    drawing->draw3DSunkenPane(this, drawing->getColor(irr::gui::EGDC_3D_HIGH_LIGHT), true, DrawBack,
                                              row, &clip);
                else if (item.OverrideColors[irr::gui::EGUI_LBC_TEXT].Use && ours)
                    ours->draw3DMenuPaneTinted(this, row, &clip,
                                               item.OverrideColors[irr::gui::EGUI_LBC_ICON].Color.color);
                else
                    drawing->draw3DMenuPane(this, row, &clip);
            }
            if (Font) {
                const s32 rowHeight = row.getHeight();
                if (IconBank) {
                    const irr::video::SColor iconColour = getItemDefaultColor(irr::gui::EGUI_LBC_ICON);
                    // The position is the sprite's centre. With a column 16 wide the icon is
                    // centred 15 pixels from the row's left edge, and the text begins at 3 + 16 +
                    // 20 = 39.
                    if (item.Icons[0] >= 0)
                        IconBank->draw2DSprite(u32(item.Icons[0]),
                                               irr::core::position2di(row.UpperLeftCorner.X + ItemsIconWidth / 2 + 7,
                                                                      row.UpperLeftCorner.Y + rowHeight / 2),
                                               &clip, iconColour, 0, 0, false, true);
                    // Icons 1 to 5 have fixed places counted from the right edge: with a width of
                    // 16, icon 5 is centred 16 pixels from it and icon 1 is 80. An unused one
                    // leaves its place empty.
                    for (int k = 1; k < 6; ++k)
                        if (item.Icons[k] >= 0)
                            IconBank->draw2DSprite(
                                u32(item.Icons[k]),
                                irr::core::position2di(clampToS32(int64_t(row.LowerRightCorner.X) -
                                                                  int64_t(6 - k) * ItemsIconWidth),
                                                       row.LowerRightCorner.Y - rowHeight / 2),
                                &clip, iconColour, 0, 0, false, true);
                }
                irr::core::rect<s32> textRect = row;
                textRect.UpperLeftCorner.X = clampToS32(int64_t(row.UpperLeftCorner.X) + 3 + ItemsIconWidth + 20);
                const irr::gui::EGUI_LISTBOX_COLOR kind =
                    selectedRow ? irr::gui::EGUI_LBC_TEXT_HIGHLIGHT : irr::gui::EGUI_LBC_TEXT;
                const irr::video::SColor colour =
                    item.OverrideColors[kind].Use ? item.OverrideColors[kind].Color : getItemDefaultColor(kind);
                Font->draw(item.Text.c_str(), textRect, colour, false, true, &clip);
            }
        }
        row += irr::core::position2di(0, ItemHeight);
    }
    IGUIElement::draw();
}

void CListBoxElement::serializeAttributes(irr::io::IAttributes* out, irr::io::SAttributeReadWriteOptions* options) const
{
    IGUIElement::serializeAttributes(out, options);
    out->addBool("DrawBack", DrawBack);
    out->addBool("MoveOverSelect", MoveOverSelect);
    out->addBool("AutoScroll", AutoScroll);
    out->addInt("ItemCount", s32(Items.size()));
    // Entry k of both tables belongs to colour kind k, and deserializeAttributes repeats the
    // tables, so names and order must change together. Row 2 is written as "text2" and
    // "UseColText2", with "ColText2" added if that colour is in use. Icons, data strings and the
    // selection are not saved.
    static const char* const useNames[4] = {"UseColText", "UseColTextHl", "UseColIcon", "UseColIconHl"};
    static const char* const colourNames[4] = {"ColText", "ColTextHl", "ColIcon", "ColIconHl"};
    for (u32 i = 0; i < Items.size(); ++i) {
        const std::string n = std::to_string(i);
        out->addString(("text" + n).c_str(), Items[i].Text.c_str());
        for (int k = 0; k < 4; ++k) {
            out->addBool((useNames[k] + n).c_str(), Items[i].OverrideColors[k].Use);
            if (Items[i].OverrideColors[k].Use)
                out->addColor((colourNames[k] + n).c_str(), Items[i].OverrideColors[k].Color);
        }
    }
}

void CListBoxElement::deserializeAttributes(irr::io::IAttributes* in, irr::io::SAttributeReadWriteOptions* options)
{
    // Emptying the list first makes row i of the description land at index i, which the colour
    // assignments below rely on.
    clear();
    DrawBack = in->getAttributeAsBool("DrawBack");
    MoveOverSelect = in->getAttributeAsBool("MoveOverSelect");
    AutoScroll = in->getAttributeAsBool("AutoScroll");
    ORV_READ_ELEMENT_ATTRIBUTES(in);
    s32 count = in->getAttributeAsInt("ItemCount");
    // The count is bounded before the loop, which adds a row per number even when its text is
    // absent: a negative count reads no rows, and one above the limit is cut with a warning.
    if (count < 0)
        count = 0;
    if (u32(count) > kMaxListBoxAttributeItems) {
        printGuiSkinLine(ConsoleColour::WARNING, "GUI list: " + std::to_string(count) + " rows described, only the first " +
                                                     std::to_string(kMaxListBoxAttributeItems) + " are read");
        count = s32(kMaxListBoxAttributeItems);
    }
    static const char* const useNames[4] = {"UseColText", "UseColTextHl", "UseColIcon", "UseColIconHl"};
    static const char* const colourNames[4] = {"ColText", "ColTextHl", "ColIcon", "ColIconHl"};
    for (s32 i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const irr::core::stringw text = in->getAttributeAsStringW(("text" + n).c_str());
        // No icon is stored in the description, so rows come back with -1, meaning none.
        addItem(text.c_str(), -1);
        for (int k = 0; k < 4; ++k) {
            if (in->getAttributeAsBool((useNames[k] + n).c_str())) {
                Items[u32(i)].OverrideColors[k].Use = true;
                Items[u32(i)].OverrideColors[k].Color = in->getAttributeAsColor((colourNames[k] + n).c_str());
            }
        }
    }
}
