#pragma once
// Nested context menus: a vertical list of items drawn over the game; an
// item may own a submenu (itself a CContextMenu), so one menu is the root of
// a tree. One menu of the process at a time is the active menu: it has the
// keyboard, its items are shown at the open position and take the mouse.
//
// Ownership: the graphics object's window list owns a shown root (the
// context-menu host, ContextMenuHost.h, lists and removes it); a menu owns
// its items, an item its action, its submenu and its embedded element.
//
// Scripts reach menus through counted handles (ContextMenuHandle): a menu
// keeps one reference to its handle and empties it when it is destroyed, so
// a handle a script keeps after the tree is gone answers null.
//
// Main thread only. Without a GUI environment (the dedicated server) every
// text measures 0 and Draw draws nothing.
#include <string>

#include <irrArray.h>
#include <irrString.h>
#include <rect.h>

#include "app/CoreTypes.h"
#include "gfx/GraphicsOverlays.h"
#include "gfx/WordWrap.h"

namespace irr { class IrrlichtDevice; }
namespace irr::gui { class IGUIFont; }

class CControls;
class CContextMenu;

// What activating an item runs. The result (0 done) is ignored by the menu.
class CMenuFunctor
{
public:
    virtual s32 call() = 0;
    virtual ~CMenuFunctor() = default;
};

// An element embedded in an item (kind 10), with its own drawing and input.
class CContextMenuElement
{
public:
    virtual ~CContextMenuElement() = default;
    virtual void draw() = 0;
    virtual void update() = 0;
    virtual void moveTo(s32 x, s32 y) = 0;
    virtual core::rect<s32> rectangle() const = 0;
    // Handed the mouse and the buttons; sets activated / pointerOver.
    virtual void input(const core::vector2di& mouse, const bool* primary, const bool* secondary, bool& activated,
                       bool& pointerOver) = 0;
};

enum ContextItemKind : u8 {
    kItemPlain = 0,
    kItemAction = 1,
    kItemStringEntry = 2,
    kItemIntEntry = 3,
    kItemFloatEntry = 4,
    kItemSeparator = 5,
    kItemInfoBox = 6,
    kItemRadio = 7,
    kItemCheckbox = 8,
    kItemKeyCapture = 9,
    kItemElement = 10,
    kItemHeader = 11,
    kItemBack = 12,
};

// The script-visible handle of a menu (the script type CContextMenu):
// counted; `menu` is null once the menu is destroyed.
struct ContextMenuHandle
{
    CContextMenu* menu = nullptr;
    s32 refs = 1;
    void AddRef() { ++refs; }
    void Release()
    {
        if (--refs == 0)
            delete this;
    }
};

class CContextMenuItem
{
public:
    ~CContextMenuItem();

    core::stringw label;
    core::stringw value;
    core::stringw baseLabel;
    core::stringw configName;
    CMenuFunctor* action = nullptr;
    s32 shortcutKey = 0;
    s32 width = 0, height = 0;
    core::rect<s32> rect{0, 0, 0, 0};
    SColor textColour;
    bool hovered = false;
    bool ticked = false;
    s32 index = 0;
    s32 textWidth = 0, textHeight = 0;
    CContextMenu* submenu = nullptr;
    CContextMenu* menu = nullptr;
    u8 kind = kItemPlain;
    bool expanded = false;
    s32 infoWidth = 0, infoHeight = 0;
    core::array<core::stringw> infoLines;
    core::stringw* boundText = nullptr;
    f32* boundFloat = nullptr;
    s32* boundInt = nullptr;
    bool* boundBool = nullptr;
    core::rect<s32> infoRect{0, 0, 0, 0};
    CContextMenuElement* element = nullptr;
    bool masked = false;
    f32 fade = 0;
    s32 hoverTicks = 0;
    irr::gui::IGUIFont* font = nullptr;
    s32 yOffset = 0;

    // Records the bound value as a game setting under configName.
    void StoreSetting();
};

class CContextMenu : public CScreenElement
{
public:
    // position: the caller's (x, y); with freeLayout 0 its y grows by 1
    // (written back). lockKey >= 0 locks the controls' camera and buttons.
    CContextMenu(CControls* controls, s32* position, s32 freeLayout, bool* primaryButton, bool* secondaryButton,
                 s32 lockKey, bool hoverActivates, bool exclusiveHover, s32 spare, bool centred);
    ~CContextMenu() override;
    CContextMenu(const CContextMenu&) = delete;
    CContextMenu& operator=(const CContextMenu&) = delete;

    void Draw() override;
    bool Update() override;
    bool OnKey(u32 character, s32 key, bool shift, bool control, irr::IrrlichtDevice* device) override;

    // Building. A null menu is ignored (null returned); a menu holding
    // kMaxItems items takes no more.
    static CContextMenuItem* AddItem(CContextMenu* menu, const wchar_t* label, CMenuFunctor* action, s32 shortcutKey);
    static CContextMenuItem* AddItemOfKind(CContextMenu* menu, const wchar_t* label, u8 kind, const wchar_t* text);
    static CContextMenuItem* AddSeparator(CContextMenu* menu);
    static CContextMenuItem* AddBackItem(CContextMenu* menu);
    static CContextMenuItem* AddTextEntry(CContextMenu* menu, const wchar_t* label, core::stringw* boundText,
                                          const wchar_t* configName, bool masked);
    // A new closed submenu owned by the item; null for a null menu or item,
    // or below kMaxDepth. An item that owns a submenu already keeps it (the
    // new one replaces it and the old one is destroyed).
    static CContextMenu* CreateSubmenu(CContextMenu* menu, CContextMenuItem* item);
    static void AddBackItems(CContextMenu* menu);
    static void CloseSubmenus(CContextMenu* menu, bool force);
    static void MeasureItem(CContextMenu* menu, const core::stringw& text, CContextMenuItem* item);
    static void PlaceItem(CContextMenu* menu, CContextMenuItem* item);
    void UpdateCaret();

    // Wraps text into lines at most `limit` pixels wide, measuring with
    // `width` (the word-wrap rule of info boxes).
    template <typename Measure>
    static void WrapText(const core::stringw& text, s32 limit, const Measure& width, core::array<core::stringw>& lines);

    // The handle scripts hold (made on first use, one reference kept here).
    ContextMenuHandle* scriptHandle();
    s32 depth() const;
    CContextMenu* root();

    static constexpr u32 kMaxItems = 128;
    static constexpr s32 kMaxDepth = 16;

    CControls* controls = nullptr;
    bool open = true;
    bool centred = false;
    bool* primaryButton = nullptr;
    bool* secondaryButton = nullptr;
    bool hoverActivates = false;
    bool exclusiveHover = false;
    s32 left = 0, topOffset = 0, right = 0;
    s32 x = 0, y = 0;
    s32 inset = 14;
    s32 itemSpacing = 16;
    core::array<CContextMenuItem*> items;
    CContextMenuItem* editedItem = nullptr;
    s32 cursor = 0;
    s32 caretX = 0;
    bool clickArmed = false;
    core::stringw editBackup;
    CContextMenu* parent = nullptr;
    CContextMenuItem* parentItem = nullptr;
    s32 freeLayout = 0;
    irr::gui::IGUIFont* itemFont = nullptr;
    irr::gui::IGUIFont* entryFont = nullptr;
    irr::gui::IGUIFont* infoFont = nullptr;
    std::string backSound, spareSound1, spareSound2, clickSound, optionSound;
    s32 scroll = 0;
    s32 spare = 0;

    // State shared by all menus.
    static CContextMenu* s_activeMenu;
    static CContextMenuItem* s_selectedItem;
    static CContextMenuItem* s_lastActivated;
    static CContextMenuItem* s_captureItem;
    static CContextMenuItem* s_lastHovered;
    static u32 s_caretBlink;
    static bool s_keyInputArmed;
    static core::vector2di s_mouse;
    static core::vector2di s_openPos;

private:
    bool UpdateTree();
    bool OnKeyTree(u32 character, s32 key, bool shift, bool control, irr::IrrlichtDevice* device);
    void DrawTree();
    void forgetShared();
    ContextMenuHandle* handle = nullptr;
};

// The GUI colours the menus use (the GUI configuration's; these defaults
// until the configuration loader hands its values in).
struct ContextMenuColours
{
    u32 buttonColour = 0xc8101425;
    u32 buttonFontColour = 0xff5b7aed;
    u32 buttonFontHoverColour = 0xff34f258;
};
ContextMenuColours& contextMenuColours();

// Runs an item's action (a script may close the tree meanwhile: see
// ContextMenuHost.h).
void runMenuAction(CMenuFunctor* action);

template <typename Measure>
void CContextMenu::WrapText(const core::stringw& text, s32 limit, const Measure& width,
                            core::array<core::stringw>& lines)
{
    wrapWords(text, limit, width, lines);
}
