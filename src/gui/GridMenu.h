#pragma once
// Grid menus: panels of square cells, columns by rows, centred on a screen
// position with a caption bar under them. Each cell holds at most one grid
// button; a button may span several cells, and buttons of the same kind
// (same stack limit and caption) stack in one cell. Clicking a button sends
// its command with its parameters to the menu's owner blob, or to the rules
// when the menu has none; key commands and a default command complete the
// input. Every menu is in its HUD's menu list from its construction until it
// is handed to deferred deletion.
//
// Menus and buttons are counted: the HUD's list (for a menu) and the menu's
// list (for a button) hold one reference, every script handle one more.
// Deferred deletion drops the object (it leaves its lists, cells, stacks,
// hover state and owner) and lets go of that first reference; its memory
// goes with the last handle, so a handle a script kept never reaches freed
// memory. A dropped menu takes no more buttons and sends nothing.
#include <memory>
#include <string>
#include <vector>

#include <rect.h>

#include "app/CoreTypes.h"
#include "app/Entity.h"
#include "data/BitStream.h"
#include "script/ScriptLibraryMemory.h"

namespace irr::video { class ITexture; }

class CBanner;
class CBlob;
class CGridMenu;
class CHUD;

// The process-wide grid metrics (SetGridMenusSize): the side of a cell in
// texture pixels, screen pixels per texture pixel, and the least height of
// the caption bar in screen pixels.
struct GridMetrics
{
    s32 cellSize = 24;
    f32 scale = 2.0f;
    s32 captionHeight = 32;
};
GridMetrics& gridMetrics();
// Sets the three metrics (the size truncated toward zero; values that are
// not finite or not positive leave that metric as it was).
void SetGridMenusSize(f32 size, f32 scale, s32 captionHeight);

// Engine command ids: the script id plus 19 in eight bits; 19 marks a button
// without a command, 18 is what the forms without a command id store.
inline constexpr u8 kGridNoCommand = 19;
inline constexpr u8 kGridNoCommandForm = 18;
inline u8 gridEngineCommand(u8 scriptId) { return u8(scriptId + 19); }

class CGridButton
{
public:
    // Stores the arguments (the background texture is accepted and not
    // drawn) and copies the parameters' bits when there are any.
    CGridButton(CGridMenu* menu, irr::video::ITexture* background, irr::video::ITexture* icon, s32 frame,
                core::vector2di frameSize, const std::string& caption, u8 command, core::vector2di slots,
                s32 stackLimit, s32 number, const CBitStream* parameters);

    // Draws the button at a screen position; the menu draws the buttons that
    // are not hidden with their background, a stack's top draws the buttons
    // under it without.
    void Render(core::vector2di position, bool withBackground);
    // Enabled for use: enabled and with a command.
    bool isEnabled() const { return enabled && command != kGridNoCommand; }
    // The menu while the button has not been dropped.
    CGridMenu* getMenu() const { return menu; }

    void addRef() { ++refs; }
    void release();

    CGridMenu* menu = nullptr;
    core::vector2di slots{1, 1};
    s32 frame = 0;
    core::vector2di frameSize{0, 0};
    CBitStream parameters;
    bool relay = true;
    u8 command = kGridNoCommand;
    std::string caption;
    irr::video::ITexture* icon = nullptr;
    s32 number = 0;
    bool hidden = false;
    bool deleteAfterClick = false;
    bool clickable = true;
    bool selectOnClick = false;
    bool selectOneOnClick = false;
    bool clickedFlash = false;
    SColor captionColor{0xffffffff};
    std::string shortcut;
    bool hovered = true;
    s32 selected = 0;
    core::vector2di screenPosition{0, 0};
    std::vector<CGridButton*> stacked;
    s32 stackLimit = 0;
    std::unique_ptr<CBanner> hoverBanner;
    std::string hoverText;
    bool enabled = true;
    // Handed to deferred deletion (never twice); dropped: out of its menu.
    bool queued = false;
    bool dropped = false;

private:
    ~CGridButton();
    // Leaves its menu's list, cells and stacks and the HUD's hover state.
    void drop();
    friend class GridButtonDeletion;
    friend class CGridMenu;
    s32 refs = 1;
};

// Queues the button for the deferred-deletion pass (once; later calls do
// nothing). It leaves its menu's list, cells and stacks when the pass runs.
void DeferDeleteGridButton(CGridButton* button);

struct GridKeyCommand
{
    s32 key = 0;
    u8 command = 0;
    CBitStream parameters;
};

class CGridMenu
{
public:
    // Enters the HUD's menu list (when a HUD is given), places the grid
    // rectangle on the screen around the centre and clears the interaction
    // buttons of the viewer's HUD. The owner may be null.
    CGridMenu(CHUD* hud, CBlob* owner, core::vector2di slots, core::vector2di centre, const std::string& name);
    // An empty menu without owner, slots or name.
    explicit CGridMenu(CHUD* hud);
    virtual ~CGridMenu();
    CGridMenu(const CGridMenu&) = delete;
    CGridMenu& operator=(const CGridMenu&) = delete;

    // The per-frame drawing (nothing while kill is set) and update, and a
    // click at the HUD's cursor; the clicked button or null goes out.
    virtual void Render();
    virtual void Update();
    virtual bool Click(s32 mouseButton, CGridButton** gridButton);
    // The grid and its caption bar hold the point.
    virtual bool containsPoint(s32 x, s32 y) const;
    // Sends the default command; false when the menu has none.
    virtual bool sendDefaultCommand();

    // Places a button (stacking it on an equal one where it may); the button
    // or null when there is no room (the button is then out of the list).
    CGridButton* PlaceButton(CGridButton* button);
    // Places a new button; one without room goes to deferred deletion.
    CGridButton* addNewButton(CGridButton* button);
    // Builds and places a button of an item blob (its inventory icon, name,
    // slot size, stack limit and quantity) with the given engine command,
    // parameters and relay flag; null for a null item or no room.
    CGridButton* addItemButton(CBlob* item, u8 engineCommand, const CBitStream& parameters, bool relay);
    // Builds and places a button of the given look and command.
    CGridButton* addButton(irr::video::ITexture* icon, s32 frame, core::vector2di frameSize, const std::string& caption,
                           u8 engineCommand, core::vector2di slots, const CBitStream* parameters, bool clickable);
    void FillUpRow();
    // Out of the list (and, so that nothing refers to it later, out of the
    // cells and stacks); true when it was listed.
    bool RemoveButton(CGridButton* button);
    // RemoveButton, then deferred deletion; always true.
    bool DeleteButton(CGridButton* button);
    // Queues every button for deferred deletion and clears the cells.
    void ClearButtons();
    // Sends an engine command for the owner, or for the rules without one;
    // nothing for id 0 or a dropped menu.
    void SendMenuCommand(u8 engineCommand, CBitStream& parameters, bool relay);
    void AddReference(CGridMenu** reference);
    void RemoveReference(CGridMenu** reference);
    void SetDefaultCommand(u8 engineCommand, const CBitStream& parameters);
    void AddKeyCommand(s32 key, u8 engineCommand, const CBitStream& parameters);

    CBlob* getOwner() const;
    // The screen position of the first cell holding the button, (0, 0) when
    // none does.
    core::vector2di buttonPosition(const CGridButton* button) const;
    CGridButton* cellAt(s32 column, s32 row) const;
    // The lower right corner with the caption bar's last drawn height.
    core::vector2di lowerRight() const { return {rect.LowerRightCorner.X, rect.LowerRightCorner.Y + captionRect.getHeight()}; }

    void addRef() { ++refs; }
    void release();
    // What the deferred-deletion pass does: drop, then let go of the list's
    // reference.
    void deferredDestroy();
    bool isDropped() const { return dropped; }

    CHUD* hud = nullptr;
    bool modal = false;
    // What the menu holds for the script that made it, counted against
    // the script memory budget.
    ScriptMemoryShare share;
    bool kill = false;
    // Handed to deferred deletion (never twice).
    bool queued = false;
    bool deleteAfterClick = true;
    CEntityHandle owner;
    irr::video::ITexture* texture = nullptr;
    std::string name;
    s32 columns = 0;
    s32 rows = 0;
    irr::core::rect<s32> rect{0, 0, 0, 0};
    irr::core::rect<s32> captionRect{0, 0, 0, 0};
    std::vector<CGridButton*> buttons;
    // columns x rows, indexed by column, then row.
    std::vector<CGridButton*> cells;
    std::vector<GridKeyCommand> keyCommands;
    bool hadOwner = false;
    u8 defaultCommand = 0;
    CBitStream defaultParameters;
    bool captionEnabled = true;
    std::vector<CGridMenu**> references;

protected:
    // Leaves the HUD's list, clears the references and the owner, queues
    // every button; idempotent.
    void drop();

private:
    // Out of the cells and every stack of this menu.
    void forgetButton(CGridButton* button);
    friend class CGridButton;
    void updateHover(CGridButton* button, core::vector2di mouse, bool haveMouse);
    // The buttons removed from the list but not deleted: the menu still
    // frees them.
    std::vector<CGridButton*> removed;
    bool dropped = false;
    s32 refs = 1;
};

// Queues a grid menu for the deferred-deletion pass (once; later calls do
// nothing). Callers take the menu out of the HUD's list themselves.
void DeferDeleteGridMenu(CGridMenu* menu);
