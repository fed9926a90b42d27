/*
 * Builds, measures, places, draws and drives a tree of menus whose items run actions, open
 * submenus, or edit bound values by click, typing or key capture. The add functions create items
 * and measure them, which also sizes and places their menu; the update pass then walks the tree
 * from the root, moves hover, fade and edit state along, and drawing paints from the rectangles
 * and fades it left behind. Key presses go to whichever menu has an item being edited. Which menu
 * is active, which item is captured, the pointer position and the caret blink are static, so they
 * are shared by the menus of every tree.
 */
#include "gfx/NoXmlReader.h"
#include "gui/ContextMenu.h"

#include <IGUIEnvironment.h>
#include <IGUIFont.h>
#include <IGUISkin.h>
#include <IVideoDriver.h>
#include <IrrlichtDevice.h>
#include <IOSOperator.h>

#include <algorithm>
#include <cwchar>

#include "app/TextUtils.h"
#include "console/AppConsole.h"
#include "effects/Controls.h"
#include "gfx/Camera.h"
#include "gfx/Graphics.h"
#include "gfx/render2d/Render2D.h"
#include "gui/GuiSkin.h"
#include "gui/ContextMenuHost.h"

// UpdateTree lets only this menu react to the pointer, so entering a submenu or going back is done
// by reassigning it. It may be null, and it points at a menu it does not own; forgetShared clears
// it when that menu dies.
CContextMenu* CContextMenu::s_activeMenu = nullptr;
CContextMenuItem* CContextMenu::s_selectedItem = nullptr;
CContextMenuItem* CContextMenu::s_lastActivated = nullptr;
CContextMenuItem* CContextMenu::s_captureItem = nullptr;
CContextMenuItem* CContextMenu::s_lastHovered = nullptr;
// Runs from 0 to 16 and starts over while an item is edited; the caret shows from 9 up, so 8 ticks
// out of 17.
u32 CContextMenu::s_caretBlink = 0;
// While false, OnKeyTree swallows keys meant for the edited item. Starting a key capture clears
// it, and UpdateTree sets it once the primary button is up.
bool CContextMenu::s_keyInputArmed = false;
core::vector2di CContextMenu::s_mouse{0, 0};
// Kept in unscaled units: PlaceItem multiplies it by the screen scale before using it as the
// corner of the active menu.
core::vector2di CContextMenu::s_openPos{0, 0};

// The returned reference is to one shared object, so callers can change it in place. The font
// colour is copied into an item when it is added, so a change reaches later items only; the hover
// and button colours are read anew at each draw.
ContextMenuColours& contextMenuColours()
{
    static ContextMenuColours colours;
    return colours;
}

namespace {

// Null when there are no graphics, which the measuring code takes as a sign to leave sizes alone.
irr::gui::IGUIEnvironment* guiEnvironment()
{
    CGraphics* graphics = getGraphics();
    return graphics ? graphics->getGUIEnvironment() : nullptr;
}

// The font of a slot; with a drawing driver and the slot empty (no GUI
// configuration read), the built-in font, so that a menu is still readable.
irr::gui::IGUIFont* slotFont(const char* slot)
{
    CGraphics* graphics = getGraphics();
    if (!graphics)
        return nullptr;
    irr::gui::IGUIFont* font = graphics->getFont(slot);
    if (!font && render2d::drawingDriver())
        font = graphics->getFont("irrlicht");
    return font;
}

// Gives a zero size without a font or GUI environment. The unsigned sizes become signed here
// because the layout subtracts them and works with negative offsets.
core::dimension2d<s32> textSize(irr::gui::IGUIFont* font, const core::stringw& text)
{
    if (!font || !guiEnvironment())
        return {0, 0};
    const core::dimension2d<u32> size = font->getDimension(text.c_str());
    return {s32(size.Width), s32(size.Height)};
}

// Zero means there is no screen. Callers that subtract a margin from it then get a negative limit.
s32 screenWidth()
{
    CGraphics* graphics = getGraphics();
    return graphics ? graphics->getScreenWidth() : 0;
}

s32 screenHeight()
{
    CGraphics* graphics = getGraphics();
    return graphics ? graphics->getScreenHeight() : 0;
}

// These three kinds share the typed editing in OnKeyTree, the "label: value" text, the underline
// on hover and the caret.
bool isEntry(u8 kind) { return kind == kItemStringEntry || kind == kItemIntEntry || kind == kItemFloatEntry; }

// Actions run through here: a script action may close the whole tree, which
// the host then defers until the outermost menu call has returned.
struct MenuCallScope
{
    // Enter and leave are tied to the object's lifetime, so the early returns inside an update or
    // key pass cannot skip the leave.
    MenuCallScope() { contextMenuHostEnter(); }
    ~MenuCallScope() { contextMenuHostLeave(); }
};

} // namespace

// Items without an action pass null here, so callers need no check of their own.
void runMenuAction(CMenuFunctor* action)
{
    if (action)
        action->call();
}

// Items ---------------------------------------------------------------------

CContextMenuItem::~CContextMenuItem()
{
    // An item owns these three. Deleting the submenu deletes its items in turn, so a whole branch
    // goes with one item. The bound value pointers belong to others and are left alone.
    delete action;
    delete submenu;
    delete element;
}

// Writes the bound variable, not the typed text, for the number and switch kinds, so the variable
// must be updated before this is called. An item without a config name is not stored.
void CContextMenuItem::StoreSetting()
{
    if (configName.size() == 0)
        return;
    CAppConsole* console = getAppConsole();
    if (!console)
        return;
    const std::string name = toUtf8(configName);
    if (kind == kItemIntEntry || kind == kItemRadio || kind == kItemCheckbox) {
        // An integer binding wins when both are set. A checkbox bound to an integer is stored as 0
        // or 1, one bound to a bool as false or true.
        if (boundInt)
            console->setConfigValue(name, std::to_string(*boundInt));
        else if (boundBool)
            console->setConfigValue(name, *boundBool ? "true" : "false");
    } else if (kind == kItemStringEntry) {
        // Strings go in between backquotes, unlike numbers and bools: the value foo is handed over
        // as `foo`.
        console->setConfigValue(name, "`" + toUtf8(value) + "`");
    }
}

// Construction and the tree ------------------------------------------------

CContextMenu::CContextMenu(CControls* controls_, s32* position, s32 freeLayout_, bool* primaryButton_,
                           bool* secondaryButton_, s32 lockKey, bool hoverActivates_, bool exclusiveHover_, s32 spare_,
                           bool centred_)
    : controls(controls_), centred(centred_), primaryButton(primaryButton_), secondaryButton(secondaryButton_),
      hoverActivates(hoverActivates_), exclusiveHover(exclusiveHover_), freeLayout(freeLayout_), spare(spare_)
{
    // The caller's array is changed too: its second number goes up by one unless the layout is
    // free. A null position keeps the members' default values.
    if (position) {
        if (freeLayout == 0)
            position[1] += 1;
        x = position[0];
        y = position[1];
    }
    // A negative lock key means no lock is taken. CreateSubmenu passes -1, so opening a branch
    // does not lock a second time or overwrite the mouse position remembered for the root.
    if (controls && lockKey >= 0) {
        controls->setCameraLock(true);
        controls->setButtonsLock(true);
        controls->lockMousePos = controls->mouseScreenPos;
        controls->lockedKey = lockKey;
    }
    itemFont = infoFont = slotFont("menu");
    entryFont = slotFont("menuoption");
    backSound = "Sounds/GUI/back.ogg";
    clickSound = "Sounds/GUI/menuclick.ogg";
    optionSound = "Sounds/GUI/option.ogg";
}

// Compares the shared item pointers with this menu's own items, so it has to run while the item
// list is still filled.
void CContextMenu::forgetShared()
{
    // The shared pointers never outlive the menus they point into.
    if (s_activeMenu == this)
        s_activeMenu = nullptr;
    for (u32 i = 0; i < items.size(); ++i) {
        CContextMenuItem* item = items[i];
        if (s_selectedItem == item)
            s_selectedItem = nullptr;
        if (s_lastActivated == item)
            s_lastActivated = nullptr;
        if (s_captureItem == item)
            s_captureItem = nullptr;
        if (s_lastHovered == item)
            s_lastHovered = nullptr;
    }
}

// The order matters: shared pointers are dropped and the handle is emptied before the items are
// deleted, so nothing reachable from outside still points at them. Deleting the items then takes
// the submenus, which pass through this same destructor.
CContextMenu::~CContextMenu()
{
    if (controls)
        controls->unlockCameraAndButtons();
    forgetShared();
    if (handle) {
        // Whoever still holds the handle finds a null menu instead of a dangling one; the release
        // gives up just the reference this menu held.
        handle->menu = nullptr;
        handle->Release();
    }
    contextMenuDestroyed(this);
    for (u32 i = 0; i < items.size(); ++i)
        delete items[i];
    items.clear();
}

// The handle is made on first request and the same one is returned afterwards. The menu keeps its
// own reference until it is destroyed, and none is added here for the caller.
ContextMenuHandle* CContextMenu::scriptHandle()
{
    if (!handle) {
        handle = new ContextMenuHandle;
        handle->menu = this;
    }
    return handle;
}

// Counts the parents: 0 for a root, 1 for its submenus. CreateSubmenu uses it to bound the depth,
// which also bounds the recursion of the update, draw and key passes.
s32 CContextMenu::depth() const
{
    s32 d = 0;
    for (const CContextMenu* m = parent; m; m = m->parent)
        ++d;
    return d;
}

CContextMenu* CContextMenu::root()
{
    CContextMenu* m = this;
    while (m->parent)
        m = m->parent;
    return m;
}

// Returns null if the item belongs to another menu or the new menu would lie deeper than
// kMaxDepth. The item owns the result, so callers must not delete it, and a pointer to the item's
// earlier submenu is dead after this call.
CContextMenu* CContextMenu::CreateSubmenu(CContextMenu* menu, CContextMenuItem* item)
{
    if (!menu || !item || item->menu != menu || menu->depth() + 1 > kMaxDepth)
        return nullptr;
    // The submenu starts level with its item. With spacing 10, text height 20 and index 2 this is
    // 60, and the constructor then makes it 61. The horizontal place is left at 0 until
    // MeasureItem moves it beside the parent.
    s32 position[2] = {0, menu->freeLayout ? 0 : (menu->itemSpacing + item->textHeight) * item->index};
    CContextMenu* sub = new CContextMenu(menu->controls, position, menu->freeLayout, menu->primaryButton,
                                         menu->secondaryButton, -1, menu->hoverActivates, menu->exclusiveHover,
                                         menu->spare, menu->centred);
    // An item owns one submenu: one it had already goes with its handles.
    delete item->submenu;
    item->submenu = sub;
    sub->parent = menu;
    sub->parentItem = item;
    sub->open = false;
    // These replace the fonts and sounds the constructor has just set, so a menu customised before
    // its submenus are created passes its look and spacing on. Later changes to the parent do not
    // follow.
    sub->itemFont = menu->itemFont;
    sub->entryFont = menu->entryFont;
    sub->infoFont = menu->infoFont;
    sub->itemSpacing = menu->itemSpacing;
    sub->inset = menu->inset;
    sub->backSound = menu->backSound;
    sub->spareSound1 = menu->spareSound1;
    sub->spareSound2 = menu->spareSound2;
    sub->clickSound = menu->clickSound;
    sub->optionSound = menu->optionSound;
    return sub;
}

// Goes down to the deepest submenus first and gives a back item to each menu that has a parent, so
// the root gets none. Existing back items are not looked for: a second call adds another set, so
// call it once, after the tree is built.
void CContextMenu::AddBackItems(CContextMenu* menu)
{
    if (!menu)
        return;
    const u32 n = menu->items.size();
    for (u32 i = 0; i < n; ++i)
        if (menu->items[i]->submenu)
            AddBackItems(menu->items[i]->submenu);
    if (menu->parent)
        AddBackItem(menu);
}

// Walks the whole branch below the menu. Without force, submenus close only where the menu works
// by hovering; in click mode the walk just hands the mouse-over flag down.
void CContextMenu::CloseSubmenus(CContextMenu* menu, bool force)
{
    if (!menu)
        return;
    for (u32 i = 0; i < menu->items.size(); ++i) {
        CContextMenu* sub = menu->items[i]->submenu;
        if (!sub)
            continue;
        if (force || menu->hoverActivates || menu->exclusiveHover) {
            sub->open = false;
            // Zeroing the fade makes the items grow in again from nothing the next time the
            // submenu opens.
            for (u32 j = 0; j < sub->items.size(); ++j)
                sub->items[j]->fade = 0;
        }
        sub->mouseOver = menu->mouseOver;
        CloseSubmenus(sub, force);
    }
}

// Items, layout -------------------------------------------------------------

CContextMenuItem* CContextMenu::AddItem(CContextMenu* menu, const wchar_t* label, CMenuFunctor* action,
                                        s32 shortcutKey)
{
    // The action is owned from the moment of the call, even on failure: a full or null menu
    // deletes it, so the caller must not use it after a null return.
    if (!menu || menu->items.size() >= kMaxItems) {
        delete action;
        return nullptr;
    }
    CContextMenuItem* item = new CContextMenuItem;
    item->textColour = SColor(contextMenuColours().buttonFontColour);
    item->action = action;
    item->shortcutKey = shortcutKey;
    // Only these two kinds are chosen here. The other add functions overwrite the kind afterwards,
    // so the first measuring treats their items as ordinary text.
    item->kind = action ? kItemAction : kItemPlain;
    item->menu = menu;
    item->index = s32(menu->items.size());
    item->font = menu->itemFont;
    if (label)
        item->label = label;
    // Every item is measured again after an add, and each measuring places the whole list, so the
    // work grows with the square of the item count, up to kMaxItems.
    menu->items.push_back(item);
    for (u32 i = 0; i < menu->items.size(); ++i)
        MeasureItem(menu, menu->items[i]->label, menu->items[i]);
    // Adding to a root makes it the active menu again, with its first item selected. Doing so
    // while a submenu is open therefore moves the pointer handling back to the root.
    if (!menu->parent) {
        s_selectedItem = menu->items[0];
        s_activeMenu = menu;
    }
    return item;
}

CContextMenuItem* CContextMenu::AddItemOfKind(CContextMenu* menu, const wchar_t* label, u8 kind, const wchar_t* text)
{
    CContextMenuItem* item = AddItem(menu, label, nullptr, 0);
    if (!item)
        return nullptr;
    item->kind = kind;
    item->baseLabel = label ? label : L"";
    if (isEntry(kind)) {
        item->value = text ? text : L"";
        // The label carries the value, so an entry "Name" with the text "Bob" reads "Name: Bob".
        // It has to be measured again because AddItem measured the bare label.
        item->label = item->baseLabel + L": " + item->value;
        MeasureItem(menu, item->label, item);
    } else if (kind == kItemInfoBox && text) {
        const core::stringw info = text;
        const core::dimension2d<s32> size = textSize(menu->infoFont, info);
        item->infoWidth = size.Width;
        item->infoHeight = size.Height;
        // The info box is as wide as its text up to this limit, and wrapping gets 12 pixels more.
        // A text 500 pixels wide in a normal layout gives a 240 pixel box wrapped at 252; one 100
        // wide keeps 100 and wraps at 112.
        s32 limit = menu->freeLayout ? screenWidth() - 150 : 240;
        if (item->infoWidth > limit)
            item->infoWidth = limit;
        else
            limit = item->infoWidth;
        item->infoLines.clear();
        // Lines are made only if they can be measured, and a text shorter than two characters gets
        // none.
        if (menu->infoFont && guiEnvironment() && info.size() >= 2) {
            irr::gui::IGUIFont* font = menu->infoFont;
            WrapText(info, limit + 12, [font](const core::stringw& t) { return textSize(font, t).Width; },
                     item->infoLines);
        }
    }
    return item;
}

// The empty label still gets a measured height and spacing, so a separator pushes the items after
// it down like any other.
CContextMenuItem* CContextMenu::AddSeparator(CContextMenu* menu)
{
    CContextMenuItem* item = AddItem(menu, L"", nullptr, 0);
    if (item)
        item->kind = kItemSeparator;
    return item;
}

// The translated text is stored as both label and base label. The kind is what makes UpdateTree
// return to the parent on a click.
CContextMenuItem* CContextMenu::AddBackItem(CContextMenu* menu)
{
    const core::stringw label = fromUtf8(translateContextMenuText("Back"));
    CContextMenuItem* item = AddItem(menu, label.c_str(), nullptr, 0);
    if (item) {
        item->kind = kItemBack;
        item->baseLabel = label;
    }
    return item;
}

// The bound text is copied into the item here and written back only when OnKeyTree ends the edit
// with the text kept. The pointer must therefore stay valid as long as the item does.
CContextMenuItem* CContextMenu::AddTextEntry(CContextMenu* menu, const wchar_t* label, core::stringw* boundText,
                                             const wchar_t* configName, bool masked)
{
    CContextMenuItem* item =
        AddItemOfKind(menu, label, kItemStringEntry, boundText ? boundText->c_str() : nullptr);
    if (!item)
        return nullptr;
    item->boundText = boundText;
    item->configName = configName ? configName : L"";
    item->masked = masked;
    MeasureItem(menu, core::stringw(item->label), item);
    return item;
}

// Measures one item from the given text, widens the menu if needed, places the menu's items and
// then sets this item's own size and offset. As those come after the placing, they show in its
// rectangle from the next placing on, which an open menu does on each full update. The text is
// passed separately because editing measures the bare value instead of the label.
void CContextMenu::MeasureItem(CContextMenu* menu, const core::stringw& text, CContextMenuItem* item)
{
    if (!menu || !item)
        return;
    if (guiEnvironment()) {
        const core::dimension2d<s32> size = textSize(item->font, text);
        item->textWidth = size.Width;
        item->textHeight = size.Height;
    }
    // Cancels the spacing that PlaceItem adds, so the first item starts exactly at the menu's
    // origin.
    menu->topOffset = -menu->itemSpacing;
    if (item->kind == kItemElement && item->element) {
        const s32 w = item->element->rectangle().getWidth();
        // The span only ever grows: shortening a label or removing text does not narrow the menu
        // again.
        if (menu->right - menu->left < w) {
            menu->left = -(w / 2);
            menu->right = w / 2;
        }
    } else if (menu->right - menu->left < item->textWidth) {
        // With text 100 wide and an inset of 4, half is 58, so the span runs from -58 to 58 and
        // the width is 116.
        const s32 half = item->textWidth / 2 + 2 * menu->inset;
        menu->left = -half;
        menu->right = half;
    }
    for (u32 i = 0; i < menu->items.size(); ++i)
        PlaceItem(menu, menu->items[i]);
    // A submenu too close to its parent is moved to three quarters of the parent's widest extent
    // plus 48. For an extent of 152 that is 200, so x becomes 150. Repeating this with the same
    // parent gives the same x.
    if (CContextMenu* p = menu->parent) {
        s32 w = p->right - p->left;
        for (u32 i = 0; i < p->items.size(); ++i)
            w = std::max(w, p->items[i]->textWidth);
        if (menu->x < w + 48)
            menu->x = s32(f32(w + 48) * 0.75f);
    }
    item->width = menu->right - menu->left;
    item->height = menu->itemSpacing + item->textHeight;
    // The offset is the sum of what stands before the item. With text height 20 and spacing 10 a
    // text item takes 38: its own height of 30 and a gap of 8. Embedded elements count with their
    // real height plus 56.
    s32 offset = 0;
    for (s32 i = 0; i < item->index && i < s32(menu->items.size()); ++i) {
        const CContextMenuItem* before = menu->items[u32(i)];
        if (before->kind == kItemElement && before->element)
            offset += before->element->rectangle().getHeight() + 56;
        else
            offset += before->textHeight + menu->itemSpacing + 8;
    }
    item->yOffset = offset;
}

// Turns the menu's origin and the item's offset into a screen rectangle. Free layout is skipped,
// so there the rectangles stay as they were set elsewhere.
void CContextMenu::PlaceItem(CContextMenu* menu, CContextMenuItem* item)
{
    if (!menu || !item || menu->freeLayout)
        return;
    s32 a, b;
    // In click mode the active menu is drawn at the opening point whatever its depth, so an
    // entered submenu takes its parent's place, and only here does scrolling apply. Otherwise the
    // origin is the sum along the parents, each adding its position and width, so the levels stand
    // side by side.
    if (menu == s_activeMenu && !menu->hoverActivates) {
        CGraphics* graphics = getGraphics();
        const f32 sx = graphics ? graphics->screenScaleX : 1.0f, sy = graphics ? graphics->screenScaleY : 1.0f;
        a = s32(f32(s_openPos.X) * sx);
        b = menu->scroll + s32(f32(s_openPos.Y) * sy);
    } else {
        a = menu->x;
        b = menu->y;
        for (const CContextMenu* p = menu->parent; p; p = p->parent) {
            a += p->x + p->right - p->left;
            b += p->y;
        }
    }
    core::rect<s32>& r = item->rect;
    r.UpperLeftCorner.X = a;
    r.UpperLeftCorner.Y = b + menu->itemSpacing + menu->topOffset + item->yOffset;
    if (item->kind == kItemElement && item->element)
        r.LowerRightCorner.X = a + item->element->rectangle().getWidth() + 2 * menu->inset + 48;
    else
        r.LowerRightCorner.X = a + item->textWidth + 2 * menu->inset;
    r.LowerRightCorner.Y = r.UpperLeftCorner.Y + item->height;
    if (item->kind == kItemStringEntry) {
        const s32 sw = screenWidth();
        if (r.getWidth() < sw - 30 && r.LowerRightCorner.X > sw - 30) {
            const s32 shift = r.LowerRightCorner.X - (sw - 30);
            r.UpperLeftCorner.X -= shift;
            r.LowerRightCorner.X -= shift;
            item->font = menu->entryFont;
        }
    }
}

// Follows the centred drawing of the value: the middle of the rectangle, less half the text width,
// plus the width before the cursor. In a box from 100 to 300 with text 80 wide and 30 before the
// cursor, that is 200 - 40 + 30 = 190. It must run again whenever text, cursor or font changes.
void CContextMenu::UpdateCaret()
{
    CContextMenuItem* item = editedItem;
    if (!item || !guiEnvironment())
        return;
    const s32 w = textSize(item->font, item->value).Width;
    const s32 p = textSize(item->font, item->value.subString(0, u32(std::max(cursor, 0)))).Width;
    caretX = p + (item->rect.UpperLeftCorner.X + item->rect.LowerRightCorner.X) / 2 - w / 2;
}

// Drawing -------------------------------------------------------------------

void CContextMenu::Draw()
{
    // The queue is flushed here once for the root; the submenus are drawn through DrawTree, which
    // goes straight to the driver.
    CGraphics* graphics = getGraphics();
    if (!graphics || !graphics->getGUIEnvironment() || !render2d::drawingDriver())
        return;
    // Direct driver drawing keeps its place behind what was queued before.
    render2d::render(render2d::screenQueue, true);
    DrawTree();
}

// Paints in passes: panes with open submenus, then texts, then info boxes, then the edited item.
// Submenus are drawn inside the first pass, so this menu's texts and info boxes lie over them.
void CContextMenu::DrawTree()
{
    CGraphics* graphics = getGraphics();
    irr::video::IVideoDriver* driver = render2d::drawingDriver();
    irr::gui::IGUIEnvironment* environment = graphics ? graphics->getGUIEnvironment() : nullptr;
    if (!driver || !environment)
        return;
    irr::gui::IGUISkin* skin = getCurrentGUISkin();
    if (!skin)
        skin = environment->getSkin();
    core::rect<s32> clipRect;
    const core::rect<s32>* clip = nullptr;
    // Panes and most texts are cut to the camera's viewport; without a camera there is no
    // clipping.
    if (controls && controls->camera) {
        clipRect = controls->camera->viewport;
        clip = &clipRect;
    }
    const ContextMenuColours& colours = contextMenuColours();
    const s32 H = graphics->getScreenHeight();
    // Without a skin the panes are left out but the texts are still drawn.
    auto pane = [&](const core::rect<s32>& r) {
        if (skin)
            skin->draw3DButtonPaneStandard(nullptr, r, clip);
    };
    // Scales the item's rectangle from its upper left corner by the fade. One that reaches the
    // bottom of the screen is lifted by half its height and ends at the edge: top 580 and height
    // 30 on a screen 600 high become 565 to 600.
    auto grown = [&](const CContextMenuItem* item) {
        const core::rect<s32>& r0 = item->rect;
        core::rect<s32> r(r0.UpperLeftCorner.X, r0.UpperLeftCorner.Y,
                          r0.UpperLeftCorner.X + s32(f32(r0.getWidth()) * item->fade),
                          r0.UpperLeftCorner.Y + s32(f32(r0.getHeight()) * item->fade));
        if (r.LowerRightCorner.Y >= H)
            r = core::rect<s32>(r0.UpperLeftCorner.X, r0.UpperLeftCorner.Y - r0.getHeight() / 2, r.LowerRightCorner.X, H);
        return r;
    };
    auto text = [&](const core::stringw& t, core::rect<s32> r, SColor colour, bool hcenter, bool vcenter,
                    irr::gui::IGUIFont* font, const core::rect<s32>* textClip) {
        if (font)
            graphics->drawText(t, r, colour, hcenter, vcenter, textClip, font, 2);
    };

    // Panes, highlights, open submenus and arrows.
    for (u32 i = 0; i < items.size(); ++i) {
        CContextMenuItem* item = items[i];
        // The active menu is shown at full size at once. This also matters for input, since
        // UpdateTree accepts an activation only from a fade of 1.
        if (this == s_activeMenu)
            item->fade = 1;
        // The edited item is passed over by each pass and drawn last on its own, so it lies on top
        // of its neighbours.
        if (item == editedItem)
            continue;
        const core::rect<s32>& ir = item->rect;
        if (!freeLayout) {
            core::rect<s32> r = grown(item);
            switch (item->kind) {
            case kItemPlain:
            case kItemAction:
            case kItemInfoBox:
            case kItemRadio:
            case kItemCheckbox:
            case kItemKeyCapture:
            case kItemBack:
                if (item->hovered && item->submenu)
                    r.LowerRightCorner.X += 14;
                // The fade moves by halves, and a value of exactly 0.5 does not pass, so an item
                // half way in or out is not painted.
                if (item->fade > 0.5f) {
                    pane(r);
                    // The chosen radio item is lit like a hovered one. The bound number is
                    // compared with the item's index in the menu, so inserting items before it
                    // changes which number it stands for.
                    if (item->hovered || (item->kind == kItemRadio && item->boundInt && *item->boundInt == item->index))
                        driver->draw2DRectangle(SColor(0x23ffffff), r, clip);
                }
                break;
            default:
                if (item->fade > 0.5f) {
                    if (item->kind == kItemHeader) {
                        if (skin)
                            skin->draw3DButtonPanePressed(nullptr, r, clip);
                    } else if (item->kind == kItemElement) {
                        if (item->element)
                            item->element->draw();
                    } else if (isEntry(item->kind)) {
                        pane(r);
                        if (item->hovered)
                            driver->draw2DRectangle(SColor(0x16ffffff), r, clip);
                    }
                }
                break;
            }
            const s32 h = s32(f32(ir.getHeight()) * item->fade), arrow = s32(16 * item->fade);
            // An empty submenu gets no arrow and is not drawn. A closed one still shows its arrow,
            // which is how the item tells that there is more below it.
            if (item->submenu && !item->submenu->items.empty()) {
                if (item->submenu->open)
                    item->submenu->DrawTree();
                if (item->fade > 0.5f)
                    text(L">", core::rect<s32>(ir.LowerRightCorner.X, ir.UpperLeftCorner.Y, ir.LowerRightCorner.X + arrow,
                                               ir.UpperLeftCorner.Y + h),
                         item->textColour, true, true, item->font, clip);
            }
            if (parent && item->kind == kItemBack && item->fade > 0.5f)
                text(L"<", core::rect<s32>(ir.UpperLeftCorner.X - arrow, ir.UpperLeftCorner.Y, ir.UpperLeftCorner.X,
                                           ir.UpperLeftCorner.Y + h),
                     item->textColour, true, true, item->font, clip);
        }
        if (item->hovered && isEntry(item->kind)) {
            const s32 ly = ir.LowerRightCorner.Y - itemSpacing / 2;
            driver->draw2DLine(core::vector2di(ir.LowerRightCorner.X - inset, ly),
                               core::vector2di(ir.UpperLeftCorner.X + inset, ly), item->textColour);
        }
    }

    // Texts.
    if (!freeLayout)
        for (u32 i = 0; i < items.size(); ++i) {
            CContextMenuItem* item = items[i];
            if (item == editedItem || item->fade <= 0.5f)
                continue;
            const core::rect<s32>& ir = item->rect;
            core::rect<s32> r;
            SColor colour = item->textColour;
            if (item->kind == kItemHeader) {
                r = grown(item);
                // The grey gets an alpha of 127 at full fade and is kept from falling under 77.
                colour = SColor(u32(std::max(77.0f, item->fade * 127)) << 24 | 0x7f7f7f);
            } else {
                r = core::rect<s32>(ir.UpperLeftCorner.X, ir.UpperLeftCorner.Y,
                                    ir.UpperLeftCorner.X + s32(f32(ir.getWidth()) * item->fade) + 1,
                                    ir.UpperLeftCorner.Y + s32(f32(ir.getHeight()) * item->fade) + 1);
                // The alpha is written into the item's own colour, so the arrows and underlines
                // drawn in the first pass use it from the next frame. A fade of 0.6 would give 153
                // and is raised to 180.
                item->textColour.setAlpha(u32(std::max(180.0f, item->fade * 255)));
                colour = item->textColour;
            }
            const SColor hover(colours.buttonFontHoverColour);
            if (item->kind == kItemRadio && item->boundInt && *item->boundInt == item->index)
                colour = hover;
            // The hover colour doubles as the "on" colour. A checkbox bound to nothing has no
            // state to show, and its text is left out.
            if (item->kind == kItemCheckbox) {
                if (item->boundInt)
                    colour = *item->boundInt != 0 ? hover : colour;
                else if (item->boundBool)
                    colour = *item->boundBool ? hover : colour;
                else
                    continue;
            }
            core::stringw shown = item->label;
            // The stars go into a copy; the label itself is unchanged. A base label "Pin" with
            // four characters typed is drawn as "Pin: ****".
            if (item->masked) {
                shown = item->baseLabel + L": ";
                for (u32 k = 0; k < item->value.size(); ++k)
                    shown.append(L'*');
            }
            text(shown, r, colour, true, true, item->font, clip);
        }

    // Info boxes.
    for (u32 i = 0; i < items.size(); ++i) {
        CContextMenuItem* item = items[i];
        if (item->kind != kItemInfoBox || !item->expanded || item == editedItem || item->fade <= 0.5f)
            continue;
        const core::rect<s32>& b = item->infoRect;
        pane(core::rect<s32>(b.UpperLeftCorner.X + 20, b.UpperLeftCorner.Y, b.LowerRightCorner.X + 20,
                             b.LowerRightCorner.Y));
        const s32 count = s32(item->infoLines.size());
        // The lines appear as the box unfolds: of 5 lines, a fade of 0.75 shows 4 * 0.75 = 3, and
        // a full fade shows all of them.
        const s32 k = item->fade > 0.99f ? count : s32(f32(count - 1) * item->fade);
        for (s32 j = 0; j < k; ++j)
            text(item->infoLines[u32(j)],
                 core::rect<s32>(b.UpperLeftCorner.X + 20 + inset, b.UpperLeftCorner.Y + inset + j * itemSpacing,
                                 b.LowerRightCorner.X + 20, b.LowerRightCorner.Y),
                 item->textColour, false, false, infoFont, nullptr);
    }

    // The item being edited.
    if (CContextMenuItem* item = editedItem) {
        const core::rect<s32>& r = item->rect;
        const SColor hover(colours.buttonFontHoverColour);
        driver->draw2DRectangle(SColor(colours.buttonColour), r, clip);
        driver->draw2DRectangleOutline(r, hover);
        text(item->value, r, hover, true, true, item->font, clip);
        // While editing, the value takes over the item's box and the base label moves to its
        // right, so the value can be centred where UpdateCaret expects it.
        const core::rect<s32> labelBox(r.LowerRightCorner.X + inset, r.UpperLeftCorner.Y,
                                       r.LowerRightCorner.X + inset + item->width, r.UpperLeftCorner.Y + item->height);
        text(item->baseLabel, labelBox, hover, false, true, item->font, clip);
        if (s_caretBlink >= 9) {
            if (item->kind == kItemKeyCapture)
                text(L"...", labelBox, hover, true, true, item->font, clip);
            else if (isEntry(item->kind))
                driver->draw2DLine(core::vector2di(caretX, r.UpperLeftCorner.Y + 2),
                                   core::vector2di(caretX, r.LowerRightCorner.Y - 2), hover);
        }
    }
}

// Input ---------------------------------------------------------------------

bool CContextMenu::Update()
{
    // One scope covers the whole pass. The recursion uses UpdateTree instead of this method, so an
    // action run deep in the tree cannot lead to the tree being freed while its parents are still
    // looping.
    MenuCallScope scope;
    return UpdateTree();
}

bool CContextMenu::OnKey(u32 character, s32 key, bool shift, bool control, irr::IrrlichtDevice* device)
{
    MenuCallScope scope;
    return OnKeyTree(character, key, shift, control, device);
}

// Handles one menu and then its submenus. False means the pass was cut short, by an open window or
// by an activation, and the callers stop at once, leaving the rest of the tree for the next tick.
bool CContextMenu::UpdateTree()
{
    CGraphics* graphics = getGraphics();
    if (graphics && graphics->windowOpen)
        return false;
    // Editing freezes the tree: hover, clicks and fades wait until it ends. The captured item is
    // shared, so the root already stops here when a submenu's item is edited, and the blink
    // counter advances once per pass.
    if (editedItem || s_captureItem) {
        s_caretBlink = s_caretBlink + 1 > 16 ? 0 : s_caretBlink + 1;
        if (primaryButton && !*primaryButton)
            s_keyInputArmed = true;
        return true;
    }
    // Marks the way from the root to here as open again, so that a closing by hover cannot hide
    // the menu in use.
    if (parent && s_activeMenu) {
        s_activeMenu->open = true;
        for (CContextMenu* m = parent; m; m = m->parent)
            m->open = true;
    }
    // The root reads the pointer once, before going down, so the whole tree tests against the same
    // position. The controls take precedence over the raw cursor.
    if (!parent) {
        if (controls)
            s_mouse = controls->mouseScreenPos;
        else if (graphics)
            s_mouse = graphics->input.cursor;
        if (s_activeMenu)
            s_activeMenu->open = true;
    }
    if (!parent && centred && !freeLayout && s_activeMenu && !s_activeMenu->parent && s_selectedItem)
        x = screenWidth() / 2;
    const bool buttonDown = primaryButton && *primaryButton;
    if (open) {
        for (u32 i = 0; i < items.size(); ++i) {
            CContextMenuItem* item = items[i];
            // The flags are rebuilt on each tick. A hit sets the mouse-over flag on the menu and
            // its parents, which works because a parent resets its own before the walk goes down.
            item->hovered = false;
            mouseOver = false;
            if (item->kind == kItemCheckbox)
                item->ticked = item->boundInt ? *item->boundInt >= 1 : (item->boundBool && *item->boundBool);
            else if (item->kind == kItemRadio)
                item->ticked = item->boundInt && *item->boundInt == s32(i) && item->label.size() > 0;
        }
        // A click counts only after the button has been seen up. The press that opened the menu
        // therefore cannot also activate the item that appears under the pointer.
        if (primaryButton && !*primaryButton)
            clickArmed = true;
        if (!items.empty() && !freeLayout && this == s_activeMenu) {
            for (u32 i = 0; i < items.size(); ++i) {
                CContextMenuItem* item = items[i];
                if (item->kind == kItemElement && item->element) {
                    // The element is moved to the item's corner first and then gives its own
                    // rectangle back, so the hit test below uses its real size.
                    item->element->moveTo(item->rect.UpperLeftCorner.X, item->rect.UpperLeftCorner.Y);
                    item->rect = item->element->rectangle();
                    item->width = item->rect.getWidth();
                    item->height = item->rect.getHeight();
                    item->element->update();
                    bool activated = false, over = false;
                    item->element->input(s_mouse, primaryButton, secondaryButton, activated, over);
                    if (activated) {
                        s_lastActivated = item;
                        mouseOver = true;
                        // The loop goes on using the item after this call, so it depends on the
                        // host putting off the destruction of the tree.
                        runMenuAction(item->action);
                    }
                    if (over)
                        for (CContextMenu* m = this; m; m = m->parent)
                            m->mouseOver = true;
                }
                const core::rect<s32>& r = item->rect;
                // The hit area reaches 16 pixels below the item and so covers the gap to the next
                // one. With items at 0 to 30 and 38 to 68, a pointer at 42 belongs to the first,
                // because the loop stops at the first hit.
                const bool inside = s_mouse.X >= r.UpperLeftCorner.X && s_mouse.X <= r.LowerRightCorner.X &&
                                    s_mouse.Y >= r.UpperLeftCorner.Y && s_mouse.Y <= r.LowerRightCorner.Y + 16;
                if (!inside) {
                    item->hoverTicks = 0;
                    continue;
                }
                if (s_lastHovered != item) {
                    s_lastHovered = item;
                    item->hoverTicks = 0;
                }
                // The old count is kept for the closing test. On the sixth tick it is 5 and the
                // new one 6, so other submenus close and this item's opens in the same tick, in
                // that order.
                const s32 before = item->hoverTicks;
                item->hoverTicks += 1;
                item->hovered = true;
                for (CContextMenu* m = this; m; m = m->parent)
                    m->mouseOver = true;
                if (before > 4)
                    CloseSubmenus(this, false);
                if (item->kind == kItemInfoBox) {
                    // A box not yet expanded starts from a zero fade so that it unfolds. Only one
                    // info box of a menu stays expanded at a time.
                    if (!item->expanded)
                        item->fade = 0;
                    for (u32 j = 0; j < items.size(); ++j)
                        items[j]->expanded = false;
                    item->expanded = true;
                    if (!freeLayout) {
                        const s32 h = r.getHeight();
                        // The box grows with the fade to its full size: 3 lines, an item height of
                        // 30 and spacing 9 give 9 + 3 * 27 = 90 pixels.
                        item->infoRect = core::rect<s32>(
                            r.LowerRightCorner.X + 48, r.UpperLeftCorner.Y,
                            r.LowerRightCorner.X + 48 + 2 * inset + s32(f32(item->infoWidth) * item->fade),
                            r.UpperLeftCorner.Y + itemSpacing +
                                s32(f32(s32(item->infoLines.size()) * (h - itemSpacing / 3)) * item->fade));
                    }
                }
                // Scrolling keeps the hovered item on the screen (none without one).
                if (!freeLayout && screenHeight() > 0) {
                    // The scroll moves 8 pixels a tick while the hovered item is within its own
                    // height of an edge. PlaceItem applies it at the end of the tick, and only for
                    // the active menu in click mode.
                    const s32 h = r.getHeight();
                    if (r.UpperLeftCorner.Y < h)
                        scroll += 8;
                    if (r.LowerRightCorner.Y > screenHeight() - h)
                        scroll -= 8;
                }
                if (CContextMenu* sub = item->submenu) {
                    if (!hoverActivates && !exclusiveHover) {
                        if (item->hoverTicks > 5) {
                            // In click mode hovering shows a preview of the submenu; the others
                            // are forced shut first, since the unforced closing above leaves them
                            // open in this mode.
                            CloseSubmenus(this, true);
                            sub->open = true;
                        }
                    } else if (item->hoverTicks > 5) {
                        sub->open = true;
                    }
                    for (u32 j = 0; j < sub->items.size(); ++j)
                        PlaceItem(sub, sub->items[j]);
                    PlaceItem(this, item);
                }
                bool activate = false;
                // An item still growing in cannot be activated. In click mode it takes an armed
                // press or key 13; in hover mode being armed is enough, and an item with a submenu
                // needs not even that.
                if (item->fade >= 1.0f) {
                    if (!hoverActivates) {
                        const bool enter = controls && controls->keyState[13];
                        activate = clickArmed && (buttonDown || enter);
                    } else {
                        activate = clickArmed || item->submenu;
                    }
                }
                // Stops at the item under the pointer even when it is not activated, so
                // overlapping hit areas never give two hovered items in one tick.
                if (!activate)
                    break;
                // Disarmed before the action runs, so holding the button down does not activate
                // anything again until it is released.
                clickArmed = false;
                s_lastActivated = item;
                switch (item->kind) {
                case kItemAction:
                    runMenuAction(item->action);
                    return false;
                case kItemInfoBox: {
                    const bool wasExpanded = item->expanded;
                    for (u32 j = 0; j < items.size(); ++j)
                        items[j]->expanded = false;
                    item->expanded = !wasExpanded;
                    runMenuAction(item->action);
                    return false;
                }
                case kItemRadio:
                    // The variable is set before the setting is stored and the action runs, as
                    // both may read the new value.
                    if (item->boundInt)
                        *item->boundInt = item->index;
                    item->StoreSetting();
                    runMenuAction(item->action);
                    return false;
                case kItemCheckbox:
                    // Any number below 1 counts as off, so -1 becomes 1, and 5 becomes 0.
                    if (item->boundInt)
                        *item->boundInt = *item->boundInt < 1 ? 1 : 0;
                    else if (item->boundBool)
                        *item->boundBool = !*item->boundBool;
                    item->StoreSetting();
                    runMenuAction(item->action);
                    return false;
                case kItemKeyCapture:
                    // Disarming makes the keys wait until the click that started the capture is
                    // released.
                    editedItem = item;
                    s_keyInputArmed = false;
                    s_captureItem = item;
                    return false;
                case kItemBack:
                    // Only the active menu changes here; the submenu's fades and open flag are
                    // left to the following ticks. The parent's first item becomes the selected
                    // one.
                    if (parent && s_activeMenu && !s_activeMenu->items.empty()) {
                        s_selectedItem = parent->items.empty() ? nullptr : parent->items[0];
                        s_activeMenu = parent;
                    }
                    return false;
                case kItemStringEntry:
                case kItemIntEntry:
                case kItemFloatEntry:
                    editedItem = item;
                    s_captureItem = item;
                    // Editing starts with the cursor behind the last character. The backup is what
                    // key 27 restores.
                    cursor = s32(item->value.size());
                    editBackup = item->value;
                    UpdateCaret();
                    return false;
                case kItemSeparator:
                case kItemElement:
                case kItemHeader:
                    break;
                default:
                    // Entering a submenu makes it the active menu, so the parent stops reacting to
                    // the pointer until a back item returns to it.
                    s_activeMenu = item->submenu;
                    s_selectedItem = item;
                    break;
                }
                break;
            }
        }
        if (!items.empty()) {
            // Placing comes last, so scrolling and element sizes from this tick are in the
            // rectangles that get drawn.
            for (u32 i = 0; i < items.size(); ++i)
                PlaceItem(this, items[i]);
            for (u32 i = 0; i < items.size(); ++i) {
                CContextMenuItem* item = items[i];
                // The active menu fades in over two ticks, from 0 to 0.5 to 1. The others fade out
                // the same way if the menu is centred and otherwise keep their fade.
                if (this == s_activeMenu)
                    item->fade = item->fade < 1.0f ? item->fade + 0.5f : 1.0f;
                else if (centred)
                    item->fade = item->fade > 0.0f ? item->fade - 0.5f : 0.0f;
            }
        }
        // A press that activated nothing is used up here. Dragging the held button onto an item
        // afterwards does not click it.
        if (clickArmed && buttonDown)
            clickArmed = false;
    }
    for (u32 i = 0; i < items.size(); ++i)
        if (CContextMenu* sub = items[i]->submenu)
            if (!sub->UpdateTree())
                return false;
    return true;
}

// Asks the submenus first and stops at the first that takes the key. True tells the caller the key
// was used, which holds for every key while an item is edited, even when it changes nothing.
bool CContextMenu::OnKeyTree(u32 character, s32 key, bool shift, bool control, irr::IrrlichtDevice* device)
{
    for (u32 i = 0; i < items.size(); ++i)
        if (CContextMenu* sub = items[i]->submenu)
            if (sub->OnKeyTree(character, key, shift, control, device))
                return true;
    CContextMenuItem* item = editedItem;
    if (!item)
        return false;
    // Puts the blink on its last visible count, so the caret shows when drawn right after a key
    // press.
    s_caretBlink = 16;
    if (!s_keyInputArmed)
        return true;
    if (isEntry(item->kind)) {
        // These keys end the edit: 27 puts the backup back, and the other two keep the text and
        // write it to the bound variable.
        if (key == 1 || key == 13 || key == 27) {
            item->label = item->baseLabel + L": ";
            if (key == 27) {
                item->value = editBackup;
            } else {
                if (item->kind == kItemStringEntry && item->boundText)
                    *item->boundText = item->value;
                else if (item->kind == kItemIntEntry && item->boundInt)
                    *item->boundInt = s32(std::wcstol(item->value.c_str(), nullptr, 10));
                else if (item->kind == kItemFloatEntry && item->boundFloat)
                    *item->boundFloat = std::wcstof(item->value.c_str(), nullptr);
                // Runs after the bound variable is written, because StoreSetting reads integers
                // from there. A cancelled edit is not stored.
                item->StoreSetting();
            }
            if (item->value.size() > 0)
                item->label += item->value;
            MeasureItem(this, item->label, item);
            // The edit state is cleared before the action runs, so an action that looks at the
            // menu finds no edit in progress. The action also runs after a cancel.
            CMenuFunctor* action = item->action;
            editedItem = nullptr;
            s_captureItem = nullptr;
            runMenuAction(action);
            return true;
        }
        core::stringw& value = item->value;
        if (key == 8) {
            // With "abcd" and the cursor at 2, this removes the b and leaves "acd" with the cursor
            // at 1. Key 46 removes the character at the cursor and leaves the cursor where it is.
            if (cursor > 0) {
                value.erase(u32(cursor - 1));
                cursor -= 1;
            }
        } else if (key == 46) {
            if (cursor < s32(value.size()))
                value.erase(u32(cursor));
        } else if ((shift && key == 45) || (control && key == 86)) {
            const char* clip = nullptr;
            if (device && device->getOSOperator())
                clip = device->getOSOperator()->getTextFromClipboard();
            if (clip) {
                core::stringw pasted;
                // Bounded: an entry takes at most 4096 characters.
                for (const char* c = clip; *c && value.size() + pasted.size() < 4096; ++c)
                    pasted.append(wchar_t(static_cast<unsigned char>(*c)));
                // The clipboard is taken byte by byte, one character each. Going through unsigned
                // char keeps a byte such as 0xE9 at 233 where a signed char would turn negative.
                // The length given to the last subString may run past the end, where it is cut
                // off.
                value = value.subString(0, u32(cursor)) + pasted + value.subString(u32(cursor), value.size());
            }
        } else if (character != 0 && value.size() < 4096) {
            wchar_t c = wchar_t(character);
            // Shift raises only the letters a to z; other characters are inserted as they arrive.
            if (shift && c >= L'a' && c <= L'z')
                c = wchar_t(c - L'a' + L'A');
            core::stringw one;
            one.append(c);
            // Inserts at the cursor: "acd" with the cursor at 1 and a typed b gives "abcd", and
            // the cursor goes to 2.
            value = value.subString(0, u32(cursor)) + one + value.subString(u32(cursor), value.size());
            cursor += 1;
            // The label still holds the text from before the edit, and the box was measured for
            // it. With the label "Name: Bob" of 9 characters, measuring starts again at the tenth
            // character of the value.
            if (item->label.size() < value.size()) {
                MeasureItem(this, value, item);
                PlaceItem(this, item);
            }
        }
        // The cursor stays between 0 and the length of the value, which the erasing and inserting
        // above rely on.
        if (key == 39)
            cursor = std::min(cursor + 1, s32(value.size()));
        if (key == 37)
            cursor = std::max(cursor - 1, 0);
        UpdateCaret();
        return true;
    }
    if (item->kind == kItemKeyCapture) {
        // Any key is accepted, 27 included, so a capture ends with the first key that arrives once
        // keys are armed. The bound integer gets the key code, and the label shows the key's name.
        CContextMenuItem* capture = s_captureItem ? s_captureItem : item;
        if (capture->boundInt)
            *capture->boundInt = key;
        item->value = fromUtf8(getKeyName(key));
        item->label = item->baseLabel + L": " + item->value;
        MeasureItem(this, item->label, item);
        editedItem = nullptr;
        s_captureItem = nullptr;
        return true;
    }
    return true;
}
