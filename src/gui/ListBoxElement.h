#pragma once
// The menus' list: rows of text with up to six icons each (one at the left,
// five at the right end), a hidden second text per row, per-row colour
// overrides that also tint the row's pane, selection by mouse and keys, and
// a vertical scroll bar that stands beside the list as its sibling.
//
// A press on a row always tells the parent (list changed), even on the row
// already selected; a released space or return tells it "selected again".
#include "gfx/GuiHeaders.h"

#include <IGUIListBox.h>

#include "app/CoreTypes.h"
#include "gui/GuiElementFactory.h"

namespace irr::gui { class IGUIScrollBar; }

// Rows a list reads from a GUI description at most (the rest are refused).
inline constexpr u32 kMaxListBoxAttributeItems = 4096;

class CListBoxElement : public irr::gui::IGUIListBox
{
public:
    struct ListBoxItem
    {
        irr::core::stringw Text;
        irr::core::stringw Data;
        s32 Icons[6] = {-1, -1, -1, -1, -1, -1};
        struct OverrideColor
        {
            bool Use = false;
            irr::video::SColor Color{0xFFFFFFFF};
        } OverrideColors[irr::gui::EGUI_LBC_COUNT];
    };

    CListBoxElement(irr::gui::IGUIEnvironment* environment, irr::gui::IGUIElement* parent, s32 id,
                    const irr::core::rect<s32>& rectangle);
    ~CListBoxElement() override;

    bool OnEvent(const irr::SEvent& event) override;
    void updateAbsolutePosition() override;
    const irr::c8* getTypeName() const override { return kListBoxElementTypeName; }
    void draw() override;
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = 0) const override;
    void deserializeAttributes(irr::io::IAttributes* in, irr::io::SAttributeReadWriteOptions* options = 0) override;

    u32 getItemCount() const override { return Items.size(); }
    const wchar_t* getListItem(u32 id) const override;
    u32 addItem(const wchar_t* text) override { return addItem(text, -1); }
    u32 addItem(const wchar_t* text, s32 icon) override;
    void removeItem(u32 index) override;
    // The list's own id (no lookup of rows by position).
    s32 getItemAt(s32 xpos, s32 ypos) const override;
    s32 getIcon(u32 index) const override;
    void setSpriteBank(irr::gui::IGUISpriteBank* bank) override;
    void clear() override;
    s32 getSelected() const override { return Selected; }
    void setSelected(s32 index) override;
    void setSelected(const wchar_t* item) override;
    void setAutoScrollEnabled(bool scroll) override { AutoScroll = scroll; }
    bool isAutoScrollEnabled() const override { return AutoScroll; }
    void setItemOverrideColor(u32 index, irr::video::SColor color) override;
    void setItemOverrideColor(u32 index, irr::gui::EGUI_LISTBOX_COLOR colorType, irr::video::SColor color) override;
    void clearItemOverrideColor(u32 index) override;
    void clearItemOverrideColor(u32 index, irr::gui::EGUI_LISTBOX_COLOR colorType) override;
    bool hasItemOverrideColor(u32 index, irr::gui::EGUI_LISTBOX_COLOR colorType) const override;
    irr::video::SColor getItemOverrideColor(u32 index, irr::gui::EGUI_LISTBOX_COLOR colorType) const override;
    irr::video::SColor getItemDefaultColor(irr::gui::EGUI_LISTBOX_COLOR colorType) const override;
    void setItem(u32 index, const wchar_t* text, s32 icon) override;
    // An index past the count appends.
    s32 insertItem(u32 index, const wchar_t* text, s32 icon) override;
    void swapItems(u32 index1, u32 index2) override;
    void setItemHeight(s32 height) override;
    void setDrawBackground(bool draw) override { DrawBack = draw; }

    const wchar_t* getItemData(u32 index) const;
    void setItemData(u32 index, const wchar_t* text);
    void setItemIcons(u32 index, s32 i0, s32 i1, s32 i2, s32 i3, s32 i4, s32 i5);
    void setItemIcon(u32 index, s32 icon);
    s32 getItemsIconWidth() const { return ItemsIconWidth; }
    // The names the menus use for the hidden text and the icon column's width.
    void setItemText(u32 index, const wchar_t* text) { setItemData(index, text); }
    const wchar_t* getItemText(u32 index) const { return getItemData(index); }
    s32 getIconSize() const { return ItemsIconWidth; }
    irr::core::rect<s32> getScrollBarRect() const;
    void setScrollBarRect(const irr::core::rect<s32>& rectangle);
    irr::gui::IGUIScrollBar* getScrollBar() const { return ScrollBar; }
    s32 getItemHeight() const { return ItemHeight; }
    void setMoveOverSelect(bool on) { MoveOverSelect = on; }

    void updateItemMetrics();

private:
    void widenIconColumn(s32 icon);
    void scrollToSelection();
    void selectAtY(s32 y, bool hoverOnly);
    void sendToParent(irr::gui::EGUI_EVENT_TYPE type);
    irr::gui::IGUISkin* skin() const;

    irr::core::array<ListBoxItem> Items;
    s32 Selected = -1;
    s32 ItemHeight = 0;
    bool ItemHeightOverride = false;
    s32 TotalItemHeight = 0;
    s32 ItemsIconWidth = 0;
    irr::gui::IGUIFont* Font = nullptr;
    irr::gui::IGUISpriteBank* IconBank = nullptr;
    irr::gui::IGUIScrollBar* ScrollBar = nullptr;
    irr::core::stringw KeyBuffer;
    bool Selecting = false;
    bool DrawBack = false;
    bool MoveOverSelect = false;
    bool AutoScroll = true;
    bool HighlightWhenNotFocused = true;
};
