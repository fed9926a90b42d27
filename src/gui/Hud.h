#pragma once
// The HUD: the one object through which the in-world interface is reached.
// It holds the cursor's look, the interaction buttons scripts put over
// blobs and the open grid menus, and routes clicks to them. The graphics
// object makes one when its device is up and deletes it when it stops.
//
// Interaction buttons (CButton) are counted: the HUD holds one reference
// while the button is in its list and every script handle holds one more.
// Handing a button to deferred deletion takes it out of the HUD's list and
// lets go of its blobs and its callback when the deletion pass runs; its
// memory goes with the last handle, so a handle a script kept never reaches
// freed memory (a dropped button has no owner and is never clicked again).
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "app/Entity.h"
#include "app/Overlay.h"
#include "blob/BlobHud.h"
#include "data/BitStream.h"
#include <rect.h>

#include "gfx/GraphicsOverlays.h"
#include "gui/GridMenu.h"
#include "script/ScriptLibraryMemory.h"

namespace irr::video { class ITexture; }
namespace AngelScript { class asIScriptFunction; class asIScriptEngine; }

class CBlob;
class CControls;
class CGraphics;
class CGridButton;
class CHUD;

class CButton
{
public:
    // Both forms enter the button into the HUD's list (when a HUD is given).
    static CButton* initCommandButton(CHUD* hud, CBlob* owner, const std::string& icon, const std::string& background,
                                      s32 frame, Vec2f offset, core::vector2di frameSize, CBlob* attached,
                                      const std::string& caption, u8 command, CBitStream* params);
    static CButton* initCallbackButton(CHUD* hud, CBlob* owner, const std::string& icon,
                                       const std::string& background, s32 frame, Vec2f offset,
                                       core::vector2di frameSize, CBlob* attached, const std::string& caption,
                                       AngelScript::asIScriptFunction* callback);

    // The button's position on the screen, in screen pixels.
    core::vector2di getScreenPos() const;
    // Runs the click when it has an owner and is click-enabled; sets kill
    // after it when deleteAfterClick is set.
    void Click();
    // Sends the command, calls the callback (with the attached blob and the
    // owner) or opens the attached blob's inventory.
    void Activate(CBlob* ownerBlob);
    CBlob* getOwner() const;
    CBlob* getAttached() const;

    void addRef() { ++refs; }
    void release();

    u16 id = 0;
    bool kill = false;
    bool hovered = false;
    CHUD* hud = nullptr;
    CEntityHandle owner;
    irr::video::ITexture* icon = nullptr;
    irr::video::ITexture* background = nullptr;
    s32 frame = 0;
    core::vector2di frameSize{0, 0};
    CEntityHandle attached;
    CBitStream parameters;
    Vec2f offset;
    SColor color{0xFFFFFFFF};
    core::stringw caption;
    u8 command = 0;
    f32 radius = 16.0f;
    f32 enableRadius = 64.0f;
    bool clickEnabled = false;
    bool enabled = true;
    bool opensInventory = false;
    AngelScript::asIScriptFunction* callback = nullptr;
    bool deleteAfterClick = true;
    // Handed to deferred deletion (never twice); dropped: out of the HUD,
    // its blobs and callback let go.
    bool queued = false;
    bool dropped = false;
    // Made by a blob (the owner handle empties when the blob goes).
    bool madeByBlob = false;
    // What the button holds for the script that made it (the record and its
    // caption), counted against the script memory budget.
    ScriptMemoryShare share;

private:
    CButton(CHUD* hud, CBlob* owner, const std::string& icon, const std::string& background, s32 frame, Vec2f offset,
            core::vector2di frameSize, CBlob* attached, const std::string& caption);
    ~CButton();
    // Leaves the HUD's list and lets go of the blobs and the callback.
    void drop();
    friend class ButtonDeletion;
    friend void DeferDeleteButton(CButton* button);
    friend struct ButtonProbe;

    s32 refs = 1;
};

// Queues the button for the deferred-deletion pass (once; later calls do
// nothing).
void DeferDeleteButton(CButton* button);

class CHUD : public COverlay, public CFrontEndObject, public IBlobHud
{
public:
    explicit CHUD(CGraphics* graphics);
    ~CHUD() override;

    // The overlay: the frame's HUD update, then the buttons and the cursor.
    void draw() override;

    // Once a frame with a drawing driver: sets the controls, the viewer's
    // blob and the pick scale, each button's hovered and click-enabled
    // flags, clicks the hovered button on a fresh left click and updates
    // the open menus.
    void frameUpdate();
    // Once a world tick (also under the null driver): hands killed buttons
    // and menus, and the buttons whose owner is gone, to deferred deletion.
    void tick();
    void render();

    void SetDefaultCursor();
    void SetCursorImage(const std::string& textureFilename, Vec2f frameDimension);
    void SetCursorImage(const std::string& textureFilename);
    void SetCursorOffset(Vec2f offset);

    void ClearMenus(bool killmodal);
    void ClearButtons();
    CButton* getButtonWithCommandID(u8 cmd) const;
    bool ClickInteractButton();
    bool ClickClosestInteractButton(Vec2f pos, f32 maxRadius);
    bool ClickGridMenu(s32 mouseButton, CGridMenu** menu, CGridButton** gridButton);

    // A world point on the screen, as buttons are placed.
    core::vector2di worldToScreen(Vec2f world) const;

    // The blob's side (IBlobHud).
    CButton* createButton(CBlob& owner, const BlobButtonRequest& request) override;
    void clearButtons() override { ClearButtons(); }
    void clearButtonsOf(const CBlob& owner) override;
    bool clickInteractButton() override { return ClickInteractButton(); }
    bool clickClosestInteractButton(Vec2f pos, f32 maxRadius) override
    {
        return ClickClosestInteractButton(pos, maxRadius);
    }
    void addScriptHandle(CButton* button) override;
    bool clickGridMenu(s32 mouseButton, CGridMenu** menu, CGridButton** gridButton) override
    {
        return ClickGridMenu(mouseButton, menu, gridButton);
    }
    void clearGridMenus(CGridMenu* spare) override;

    // The list's own operations (buttons and menus enter and leave them).
    void addButton(CButton* button);
    void removeButton(CButton* button);
    void addMenu(CGridMenu* menu);
    void removeMenu(CGridMenu* menu);

    CGraphics* graphics = nullptr;
    CControls* controls = nullptr;
    CBlob* viewerBlob = nullptr;
    // Screen pixels per world pixel of the view; 1 until the first frame.
    f32 pickScale = 1.0f;
    irr::video::ITexture* minimapTexture = nullptr;
    bool scrollOut = false;
    // The most buttons and grid menus a HUD holds at once: a script that
    // makes them without end meets the budget's refusal.
    static constexpr size_t kMaxButtons = 4096;
    static constexpr size_t kMaxMenus = 64;
    std::vector<CButton*> buttons;
    bool buttonsSorted = true;
    CGridButton* hoveredGridButton = nullptr;
    std::vector<CGridMenu*> menus;
    bool menusSorted = true;
    bool disableButtonsForATick = false;
    s32 menuState = 0;
    std::string cursorFileName;
    irr::video::ITexture* cursorTexture = nullptr;
    core::vector2di cursorFrameSize{0, 0};
    s32 cursorFrame = 0;
    SColor cursorColor{0xFFFFFFFF};
    bool cursorShown = true;
    core::vector2di cursorOffset{0, 0};

private:
    irr::video::ITexture* loadTexture(const std::string& name) const;
    bool leftWasDown = false;
};

// The one HUD (null when the graphics object has none).
CHUD* getHUD();

// The blob's CButton type (run at its place in the blob's interface).
void RegisterCButtonBindings(AngelScript::asIScriptEngine* engine);
