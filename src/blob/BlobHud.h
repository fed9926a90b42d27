#pragma once
// The blob's way up to the HUD (which lives in the GUI layer above): the
// interaction buttons a blob makes and the clicks it routes. Only the blob
// of the local player reaches the HUD; every other blob (all of them on a
// dedicated server) answers null or false. The start-up root installs the
// implementation; without one no blob has a HUD.
#include <string>

#include "app/CoreTypes.h"

class CBlob;
class CBitStream;
class CButton;
class CGridButton;
class CGridMenu;
namespace AngelScript { class asIScriptFunction; }

struct BlobButtonRequest
{
    // Frame into the interaction icon sheet, or -1 for the icon-name forms.
    s32 frame = -1;
    // The icon sheet (frame forms) or the icon token's name (iconToken).
    std::string iconName;
    bool iconToken = false;
    // World pixels from the attached blob, already doubled by the caller.
    Vec2f offset;
    CBlob* attached = nullptr;
    // The engine command id (the script's id plus 19); 0: none.
    u8 command = 0;
    std::string caption;
    CBitStream* params = nullptr;
    // The callback forms: the button takes over this reference.
    AngelScript::asIScriptFunction* callback = nullptr;
    // A button without command or callback that opens the attached blob's
    // inventory when clicked (the inventory buttons).
    bool opensInventory = false;
};

class IBlobHud
{
public:
    virtual ~IBlobHud() = default;
    virtual CButton* createButton(CBlob& owner, const BlobButtonRequest& request) = 0;
    virtual void clearButtons() = 0;
    // Hands every button the blob owns to deferred deletion (its death).
    virtual void clearButtonsOf(const CBlob& owner) = 0;
    virtual bool clickInteractButton() = 0;
    virtual bool clickClosestInteractButton(Vec2f pos, f32 maxRadius) = 0;
    // Counts a handle a script receives (the button's memory stays until
    // the last handle is let go, even after the HUD has dropped it).
    virtual void addScriptHandle(CButton* button) = 0;
    // Routes a click to the open grid menus; both outs null when none took it.
    virtual bool clickGridMenu(s32 mouseButton, CGridMenu** menu, CGridButton** gridButton) = 0;
    // Closes every grid menu that is not modal, except `spare` (may be null).
    virtual void clearGridMenus(CGridMenu* spare) = 0;
};

// Grid menu and grid button handles are counted on the object (the GUI
// installs the counting with their script types): a handle a native call
// gives a script takes one count. Without the GUI they are not counted.
struct GridHandleCounting
{
    void (*menu)(CGridMenu*) = nullptr;
    void (*button)(CGridButton*) = nullptr;
};
void setGridHandleCounting(const GridHandleCounting& counting);
// The object itself, counted once for the script that receives it.
CGridMenu* scriptGridMenu(CGridMenu* menu);
CGridButton* scriptGridButton(CGridButton* button);

void setBlobHud(IBlobHud* hud);
IBlobHud* getBlobHud();
