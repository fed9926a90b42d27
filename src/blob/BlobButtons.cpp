// Interaction buttons and blob menus: the inventory access test that buttons
// and the inventory commands share, and the blob's side of buttons and grid
// menus. Buttons and menus belong to the HUD, which only the local player's
// blob has; a dedicated server has none, so every operation that needs it
// answers null or false there.
#include "blob/Blob.h"
#include "blob/BlobHookRuns.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "rules/Player.h"
#include "script/ScriptTrace.h"

// NOTE: the HUD is a stand-in until the GUI exists: no blob has one, so the
// operations below that need it answer null or false and clear nothing.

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

CButton* CBlob::CreateGenericButton(s32, const std::string&, Vec2f, CBlob*, u8, const std::string&, CBitStream*)
{
    // Buttons are made on the local player's HUD only.
    return nullptr;
}

void CBlob::ShowInteractButtons()
{
    if (!controls || !isMyPlayer() || !map)
        return;
    for (size_t i = 0; i < blobList.size(); ++i) {
        CBlob* other = blobList[i];
        if (!other->activeFlag || other->isInInventory() || other->isDetached())
            continue;
        // NOTE: the inventory button (wire id 7 when the carried blob fits,
        // else one that opens the inventory) is made on the HUD, which is a
        // stand-in here: no blob has one, so no button is made.
        runBlobFileHooks(*other, ScriptHook::Blob_GetButtonsFor, other,
                         [&](AngelScript::asIScriptContext* c) { c->SetArgObject(1, this); });
    }
}

void CBlob::ClearMenus()
{
    // Grid menus live on the HUD; without one there is nothing to clear.
}

void CBlob::ClearGridMenusExceptInventory() {}

void CBlob::ClearButtons() {}

bool CBlob::ClickInteractButton() { return false; }

bool CBlob::ClickClosestInteractButton(Vec2f, f32) { return false; }

void CBlob::CreateInventoryMenu(Vec2f)
{
    // The inventory menu is drawn on the HUD; a dedicated server has none.
}

void CBlob::CreateBubbleMenu()
{
    if (CConsole* console = getConsole())
        console->print("CreateBubbleMenu() was deprecated - please use scripted bubbles instead",
                       ConsoleColour::WARNING);
    CScriptManager* manager = getScriptManager();
    PrintScriptTrace(manager ? manager->executingContext.load() : nullptr);
}

bool CBlob::ClickGridMenu(s32, CGridMenu** menu, CGridButton** gridButton)
{
    if (menu)
        *menu = nullptr;
    if (gridButton)
        *gridButton = nullptr;
    return false;
}
