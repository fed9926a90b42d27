// Moving blobs into and out of another blob's inventory: the holder's side of
// an item entering and leaving, the item's permission hooks, the script
// methods and the removal of a blob from every inventory.
#include "rules/WorldState.h"
#include "blob/Blob.h"
#include "blob/BlobHookRuns.h"
#include "components/BlobComponent.h"
#include "components/Inventory.h"
#include "components/Shape.h"
#include "net/SessionSettings.h"
#include "app/ProcessRole.h"
#include "rules/StatisticsHooks.h"

namespace {
// The components an item switches off while inside an inventory: all but the brain.
void setItemComponentsActive(CBlob& item, bool on)
{
    for (CBlobComponent* component : item.components)
        if (component->className != "CBrain")
            component->SetActive(on);
}
} // namespace

void CBlob::PutInInventory(CBlob* item)
{
    if (!item || !item->isAlive())
        return;
    Stir();
    item->Stir();
    if (item->shape)
        item->shape->pendingForce = Vec2f(0.0f, 0.0f);
    item->velocity = Vec2f(0.0f, 0.0f);
    setItemComponentsActive(*item, false);
    item->tickScripts = false;
    item->setWeakBlob(&item->inventoryBlob, this);
    item->alwaysRelevant = 15;
    if (inventory)
        inventory->computeFull();
    if (StatisticsHooks* stats = statisticsHooks())
        stats->onCarry(this, item);
    runHookOnFiles(*this, ScriptHook::Blob_onAddToInventory, this,
                   [&](AngelScript::asIScriptContext* c) { c->SetArgObject(1, item); });
    runHookOnFiles(*item, ScriptHook::Blob_onThisAddToInventory, item,
                   [&](AngelScript::asIScriptContext* c) { c->SetArgObject(1, this); });
}

void CBlob::TakeOutOfInventory(CBlob* item)
{
    if (!item || isWorldStopping())
        return;
    if (!item->isAlive()) {
        // An item on its way out of the game leaves quietly, but it leaves:
        // nothing may still take it for held.
        if (item->inventoryBlob == this)
            item->setWeakBlob(&item->inventoryBlob, nullptr);
        return;
    }
    Stir();
    item->Stir();
    if (item->shape)
        item->shape->pendingForce = Vec2f(0.0f, 0.0f);
    item->velocity = Vec2f(0.0f, 0.0f);
    setItemComponentsActive(*item, true);
    item->tickScripts = true;
    item->setWeakBlob(&item->inventoryBlob, nullptr);
    const Vec2f at = shape ? shape->getPosition() : Vec2f(0.0f, 0.0f);
    item->setPosition(at);
    item->IgnoreCollisionWhileOverlapped(this, 18);
    item->alwaysRelevant = 15;
    if (inventory)
        inventory->setFull(false);
    runHookOnFiles(*this, ScriptHook::Blob_onRemoveFromInventory, this,
                   [&](AngelScript::asIScriptContext* c) { c->SetArgObject(1, item); });
    runHookOnFiles(*item, ScriptHook::Blob_onThisRemoveFromInventory, item,
                   [&](AngelScript::asIScriptContext* c) { c->SetArgObject(1, this); });
}

bool CBlob::canBePutInInventory(CBlob* holder)
{
    if (!holder || !holder->isAlive() || holder->isDead() || !holder->inventory)
        return false;
    if (static_cast<s64>(inventorySlotWidth) * inventorySlotHeight == 0)
        return false;
    return askHookOnAllFiles(*this, ScriptHook::Blob_canBePutInInventory, this,
                             [&](AngelScript::asIScriptContext* c) { c->SetArgObject(1, holder); });
}

bool CBlob::server_PutInInventory(CBlob* blob)
{
    if (!blob || !inventory || !processHostsServer() || !isAlive() || !blob->isAlive())
        return false;
    return inventory->PutItem(blob);
}

bool CBlob::server_PutOutInventory(CBlob* blob)
{
    if (!blob || !inventory || !processHostsServer())
        return false;
    return inventory->RemoveItem(blob);
}

CBlob* CBlob::server_PutOutInventory(const std::string& name)
{
    if (!inventory || !processHostsServer())
        return nullptr;
    return inventory->RemoveItemByName(name);
}

void CBlob::MoveInventoryTo(CBlob* target)
{
    if (!target || !processHostsServer() || !inventory || !target->inventory || inventory->getItemsCount() == 0)
        return;
    if (!inventory->server_MoveInventoryTo(target->inventory))
        inventory->RemoveAll();
}

void CBlob::RemoveFromInventories()
{
    if (!sessionExists() || !isWorldAlive() || isWorldStopping())
        return;
    // Only its holder lists it: an item goes into an inventory only with the
    // link to its holder made, and leaves it with the link undone.
    if (inventoryBlob && inventoryBlob->inventory)
        inventoryBlob->inventory->RemoveItem(this);
    // Still linked to a holder that no longer lists it (one that is itself
    // dying): the link goes all the same.
    if (inventoryBlob && !(inventoryBlob->inventory && inventoryBlob->inventory->isInInventory(this)))
        setWeakBlob(&inventoryBlob, nullptr);
    if (inventory)
        inventory->RemoveAll();
}
