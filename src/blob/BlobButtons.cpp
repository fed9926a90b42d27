// Interaction buttons and blob menus: the inventory access test that buttons
// and the inventory commands share, and the blob's side of buttons and grid
// menus. Buttons and menus belong to the HUD, which only the local player's
// blob reaches; every other blob (all of them on a dedicated server, which
// has no local player) answers null or false.

#include "blob/Blob.h"
#include "blob/BlobScreenPosition.h"

#include <angelscript.h>

#include "blob/BlobHud.h"
#include "blob/BlobHookRuns.h"
#include "components/Attachment.h"
#include "components/Inventory.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "rules/Player.h"
#include "script/ScriptTrace.h"

namespace {
IBlobHud* g_blobHud = nullptr;

// The HUD of the local player's blob; null for every other blob.
IBlobHud* hudOf(const CBlob& blob) { return blob.isMyPlayer() ? g_blobHud : nullptr; }

const char* const kInteractionIcons = "/GUI/InteractionIcons.png";

// A screen coordinate from a script: truncated toward zero, NaN as 0,
// values beyond the integers at their ends.
s32 guiPixel(f32 v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483520.0f)
        return 2147483520;
    if (v <= -2147483520.0f)
        return -2147483520;
    return s32(v);
}
GridHandleCounting g_gridCounting;
} // namespace

void setGridHandleCounting(const GridHandleCounting& counting) { g_gridCounting = counting; }
CGridMenu* scriptGridMenu(CGridMenu* menu)
{
    if (menu && g_gridCounting.menu)
        g_gridCounting.menu(menu);
    return menu;
}
CGridButton* scriptGridButton(CGridButton* button)
{
    if (button && g_gridCounting.button)
        g_gridCounting.button(button);
    return button;
}

void setBlobHud(IBlobHud* hud) { g_blobHud = hud; }
IBlobHud* getBlobHud() { return g_blobHud; }

bool CBlob::isInventoryAccessible(CBlob* forBlob)
{
    if (!inventory)
        return false;
    if (forBlob == this)
        return true;
    // The first file with the hook decides.
    bool decided = false;
    bool answer = false;
    runBlobFileHooks(
        *this, ScriptHook::Blob_isInventoryAccessible, this,
        [&](AngelScript::asIScriptContext* c) {
            decided = true;
            c->SetArgObject(1, forBlob);
        },
        [&](AngelScript::asIScriptContext* c) { answer = c->GetReturnByte() != 0; }, [&] { return decided; });
    if (decided)
        return answer;
    if (controllerPlayer && controls)
        return false;
    return !isInInventory();
}

CButton* CBlob::CreateGenericButton(s32 frame, const std::string& iconName, Vec2f offset, CBlob* attached, u8 cmdID,
                                   const std::string& text, CBitStream* parameters)
{
    // Buttons are made on the local player's HUD only.
    IBlobHud* hud = hudOf(*this);
    if (!hud)
        return nullptr;
    BlobButtonRequest request;
    request.frame = frame;
    request.iconName = iconName.empty() ? std::string(kInteractionIcons) : iconName;
    request.iconToken = !iconName.empty();
    request.offset = offset * 2.0f;
    request.attached = attached;
    request.command = u8(cmdID + 19);
    request.caption = text;
    request.params = parameters;
    return hud->createButton(*this, request);
}

CButton* CBlob::CreateCallbackButton(s32 frame, const std::string& iconName, Vec2f offset, CBlob* attached,
                                    AngelScript::asIScriptFunction* callback, const std::string& text)
{
    IBlobHud* hud = hudOf(*this);
    if (!hud) {
        if (callback)
            callback->Release();
        return nullptr;
    }
    BlobButtonRequest request;
    request.frame = frame;
    request.iconName = iconName.empty() ? std::string(kInteractionIcons) : iconName;
    request.iconToken = !iconName.empty();
    request.offset = offset * 2.0f;
    request.attached = attached;
    request.caption = text;
    request.callback = callback;
    return hud->createButton(*this, request);
}

// The button over another blob's inventory that this (the local player's)
// blob can reach: it puts the carried blob in when the inventory takes it,
// else it opens the inventory's menu.
void CBlob::addInventoryButton(CBlob& other)
{
    CBlob* carried = other.attachment && other.attachment->isActive() ? getCarriedBlob() : nullptr;
    if (&other == this || &other == carried || !other.inventory || !other.isInventoryAccessible(this))
        return;
    IBlobHud* hud = hudOf(*this);
    if (!hud)
        return;
    CBitStream params;
    params.write_u16(getNetworkID());
    BlobButtonRequest request;
    request.frame = other.inventory->getItemsCount() == 0 ? 20 : 13;
    request.iconName = kInteractionIcons;
    request.offset = other.inventoryButtonPos;
    request.attached = &other;
    request.caption = other.inventory->getMenuName();
    CBlob* held = attachment ? attachment->getAttachedBlob("PICKUP", 0) : nullptr;
    if (held && other.inventory->canPutItem(held)) {
        request.command = 7;
        request.params = &params;
    } else {
        request.opensInventory = true;
    }
    hud->createButton(*this, request);
}

void CBlob::ShowInteractButtons()
{
    if (!controls || !isMyPlayer() || !map)
        return;
    for (size_t i = 0; i < blobList.size(); ++i) {
        CBlob* other = blobList[i];
        if (!other->activeFlag || other->isInInventory() || other->isDetached())
            continue;
        addInventoryButton(*other);
        runBlobFileHooks(*other, ScriptHook::Blob_GetButtonsFor, other,
                         [&](AngelScript::asIScriptContext* c) { c->SetArgObject(1, this); });
    }
}

void CBlob::ClearMenus()
{
    // Grid menus live on the HUD; without one there is nothing to clear.
    if (IBlobHud* hud = hudOf(*this))
        hud->clearGridMenus(nullptr);
}

void CBlob::ClearGridMenusExceptInventory()
{
    if (IBlobHud* hud = hudOf(*this))
        hud->clearGridMenus(inventory ? inventory->getGridMenu() : nullptr);
}

void CBlob::ClearButtons()
{
    if (IBlobHud* hud = hudOf(*this))
        hud->clearButtons();
}

void CBlob::ClearOwnButtons()
{
    if (g_blobHud)
        g_blobHud->clearButtonsOf(*this);
}

bool CBlob::ClickInteractButton()
{
    IBlobHud* hud = hudOf(*this);
    return hud && hud->clickInteractButton();
}

bool CBlob::ClickClosestInteractButton(Vec2f pos, f32 maxRadius)
{
    IBlobHud* hud = hudOf(*this);
    return hud && hud->clickClosestInteractButton(pos, maxRadius);
}

void CBlob::CreateInventoryMenu(Vec2f screenpos)
{
    // The inventory menu is drawn on the HUD; a dedicated server has none.
    if (inventory)
        inventory->CreateInventoryMenu(core::vector2di(guiPixel(screenpos.X), guiPixel(screenpos.Y)), nullptr);
}

void CBlob::ShowInventoryFor(CBlob* viewer)
{
    if (!viewer || !viewer->isMyPlayer() || !isInventoryAccessible(viewer) || !inventory)
        return;
    const BlobScreenServices& services = blobScreenServices();
    Vec2f mouse;
    if (!services.mouseScreenPosition || !services.mouseScreenPosition(mouse))
        return;
    inventory->CreateInventoryMenu(core::vector2di(guiPixel(mouse.X), guiPixel(mouse.Y)), viewer);
}

void CBlob::CreateBubbleMenu()
{
    // A script may call it every tick: the notice and its call stack go out
    // together, at most once every few seconds.
    if (!printRefusalLine("deprecated bubble menu", ConsoleColour::WARNING,
                          "CreateBubbleMenu() was deprecated - please use scripted bubbles instead"))
        return;
    CScriptManager* manager = getScriptManager();
    PrintScriptTrace(manager ? manager->executingContext.load() : nullptr);
}

bool CBlob::ClickGridMenu(s32 button, CGridMenu** menu, CGridButton** gridButton)
{
    if (menu)
        *menu = nullptr;
    if (gridButton)
        *gridButton = nullptr;
    IBlobHud* hud = hudOf(*this);
    return hud && hud->clickGridMenu(button, menu, gridButton);
}
