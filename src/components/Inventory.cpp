/*
 * Holds a blob's carried items as a list of entity handles, which become empty when their blob
 * goes; methods therefore prune the list before relying on its indexes. Items enter through
 * PutItem, which on a server first merges stacks and then asks canPutItem for room, and leave
 * through takeOut, which tells the owning blob and refreshes an open menu. Update carries the
 * items along with the blob and runs the tick scripts. Counting and taking by name also reach into
 * inventories nested in the items. An optional grid menu is reached through an interface installed
 * from outside.
 */
#include "components/Inventory.h"
#include "components/InventoryMenus.h"

#include <algorithm>

#include "rules/WorldState.h"
#include "blob/Blob.h"
#include "blob/BlobHookRuns.h"
#include "blob/BlobMapLink.h"
#include "components/ComponentRegistry.h"
#include "components/InventoryPacking.h"
#include "components/Shape.h"
#include "data/BitStream.h"
#include "data/HashedStringTable.h"
#include "app/ProcessRole.h"
#include "script/ScriptFile.h"
#include "script/ScriptHooks.h"

namespace {

// The cast is unchecked, so only blobs may be assigned to the handles in items.
CBlob* blobOf(const CEntityHandle& handle) { return static_cast<CBlob*>(handle.get()); }

// The quantity an item counts for: a quantity of 0 still counts as one.
s32 countOf(const CBlob* item) { return item->quantity == 0 ? 1 : item->quantity; }
} // namespace

CBlobComponent* CreateInventory(CBitStream& config, CBlob* owner) { return new CInventory(config, owner); }

CInventory::CInventory(CBitStream& config, CBlob* owner) : CBlobComponent(owner)
{
    className = "CInventory";
    // The constructor's parameter hides the member of the same name, so the member needs the
    // explicit this.
    this->owner = this;
    const u16 scriptCount = config.read_u16();
    for (u32 i = 0; i < scriptCount; ++i) {
        const std::string name = getHashedStringTable().lookup(config.read_u32());
        if (!name.empty())
            scriptNames.push_back(name);
    }
    slots[0] = config.read_u8();
    slots[1] = config.read_u8();
    menuName = getHashedStringTable().lookup(config.read_u32());
    // A blob configured as "_dummy" keeps the list of script names but gets no scripts attached.
    if (owner && owner->configName != "_dummy")
        for (const std::string& name : scriptNames)
            AddScript(name);
    if (owner)
        owner->inventory = this;
}

CInventory::~CInventory()
{
    releaseItems();
    forgetMenu();
    // The link is cleared only while it points here, so an inventory that has since taken this
    // one's place stays linked.
    if (blob && blob->inventory == this)
        blob->inventory = nullptr;
}

void CInventory::releaseItems()
{
    // While the world runs, every item goes back into it; a world being torn
    // down takes its blobs with it.
    if (blob && isWorldAlive() && !isWorldStopping() && worldHasMap()) {
        prune();
        // Each pass starts again at index 0 and holds no iterator across the call into the blob,
        // which may itself change the list.
        while (!items.empty()) {
            takeOut(0);
            prune();
        }
    }
    items.clear();
}

void CInventory::Retire()
{
    CBlobComponent::Retire();
    releaseItems();
}

void CInventory::InitScript(CScriptFile* file)
{
    owner = this;
    if (file && file->getModule() && file->isActive())
        CallHook(file, file->hook(ScriptHook::Inventory_onInit));
}

void CInventory::WriteCreateData(CBitStream& out)
{
    RunSendCreateDataHooks(out, ScriptHook::Inventory_onSendCreateData);
}

bool CInventory::ReadCreateData(CBitStream& in, bool /*newObject*/)
{
    return RunReceiveCreateDataHooks(in, ScriptHook::Inventory_onReceiveCreateData);
}

void CInventory::prune()
{
    // Code that uses an item without a null check, such as the loop in Update, depends on this
    // having run first.
    std::erase_if(items, [](const std::unique_ptr<CEntityHandle>& handle) { return !handle->get(); });
}

// Does not prune, so indexes stay put while a caller loops. An index past the end and an emptied
// handle both give null.
CBlob* CInventory::itemAtRaw(size_t index) const { return index < items.size() ? blobOf(*items[index]) : nullptr; }

std::vector<CBlob*> CInventory::getItems()
{
    prune();
    // The result is a separate list, so callers can remove items from the inventory while walking
    // it.
    std::vector<CBlob*> list;
    list.reserve(items.size());
    for (const auto& handle : items)
        list.push_back(blobOf(*handle));
    return list;
}

s32 CInventory::getItemsCount()
{
    prune();
    return static_cast<s32>(items.size());
}

CBlob* CInventory::getItem(s32 index)
{
    prune();
    return index < 0 ? nullptr : itemAtRaw(static_cast<size_t>(index));
}

CBlob* CInventory::getItem(const std::string& name)
{
    for (CBlob* item : getItems())
        if (item->blobName == name)
            return item;
    return nullptr;
}

bool CInventory::matches(CBlob* item, const std::string& name)
{
    return item && (item->blobName == name || item->inventoryName == name);
}

void CInventory::Update()
{
    if (!blob)
        return;
    prune();
    const Vec2f at = blob->shape ? blob->shape->getPosition() : Vec2f(0.0f, 0.0f);
    // The index moves on only when nothing was erased, since erasing brings the next item to the
    // same position.
    for (size_t i = 0; i < items.size();) {
        CBlob* item = itemAtRaw(i);
        if (!item->isAlive()) {
            // Gone from the game: off the list, with no take-out handling.
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        item->setPosition(at);
        ++i;
    }
    if (!blob->hasBrokenScripts())
        ScriptHousekeeping();
    // Without tick scripts the work ends here, after the items have been moved and housekeeping
    // done.
    if (!tickScripts)
        return;
    for (size_t i = 0; i < scriptDataCount(); ++i) {
        ScriptData* data = scriptDataAt(i);
        if (!data || !data->script || !blob->shouldTickScript(data) || !data->script->isActive())
            continue;
        CallHook(data->script, data->script->hook(ScriptHook::Inventory_onTick));
    }
}

bool CInventory::hasStackRoom(CBlob* item)
{
    // Only an item with a nonzero quantity and a maximum above 1 can share a stack.
    if (!item || item->maxQuantity <= 1 || item->quantity == 0)
        return false;
    // One partly filled stack is enough, even if it cannot take the whole quantity: 30 arriving
    // beside 90 of 100 gives true, though only 10 fit.
    for (CBlob* other : getItems())
        if (other != item && other->blobName == item->blobName && other->maxQuantity > 1 &&
            other->quantity < other->maxQuantity)
            return true;
    return false;
}

bool CInventory::canPutItem(CBlob* item)
{
    // An item that still has a holder is refused, so it must leave its old inventory first, as
    // PutItem arranges.
    if (!item || !blob || isRetired() || item->inventoryBlob || isInInventory(item) || holdsOwner(item))
        return false;
    // A dying blob neither goes into an inventory nor takes one more item:
    // its death has just emptied it out of and into the world.
    // Nor does one the world has killed: it would be listed without being
    // held (its holder link is never made).
    if (blob->isRemoved() || item->isRemoved() || blob->isDead() || item->isDead() || !item->isAlive() ||
        !item->canBePutInInventory(blob))
        return false;
    if (hasStackRoom(item))
        return true;
    return fitsAfter(slots[0], slots[1], getItems(), *item);
}

bool CInventory::holdsOwner(CBlob* item) const
{
    // An inventory never goes into itself, nor into a blob it sits in: the
    // counts and takes that walk nested inventories would never end. The
    // walk is bounded in case a chain was ever closed some other way.
    s32 steps = 0;
    // The walk starts at this inventory's own blob and climbs through its holders. For a bag lying
    // in a chest it visits the bag, then the chest, so the bag accepts neither itself nor the
    // chest.
    for (CBlob* b = blob; b && steps < 100000; b = b->inventoryBlob, ++steps)
        if (b == item)
            return true;
    return false;
}

bool CInventory::computeFull()
{
    const std::vector<CBlob*> list = getItems();
    // Full means that another item like the first one would not fit. An empty inventory is never
    // full, and a full one may still accept an item that stacks or packs differently.
    full = !list.empty() && !fitsAfter(slots[0], slots[1], list, *list.front());
    return full;
}

bool CInventory::PutItem(CBlob* item)
{
    // A retired inventory takes nothing in: its blob is gone.
    if (!item || !blob || isRetired())
        return false;
    // This happens before the room test, so when the put then fails, the item has already been
    // removed from its former inventory.
    if (item->inventoryBlob && item->inventoryBlob != blob && item->inventoryBlob->inventory)
        item->inventoryBlob->inventory->RemoveItem(item);
    const bool server = processHostsServer();
    if (item->maxQuantity >= 2 && item->quantity != 0) {
        u16 b = item->quantity;
        const std::vector<CBlob*> list = getItems();
        for (CBlob* other : list) {
            if (other == item || other->blobName != item->blobName)
                continue;
            const u16 c = other->maxQuantity;
            const u16 d = other->quantity;
            // Quantities change only on the server. Elsewhere b keeps its nonzero value, so the
            // item goes straight on to the room test after the loop.
            if (server && c > 1 && d < c) {
                const s32 e = s32(b) + s32(d);
                // Adding 30 to a stack of 90 with a maximum of 100 makes e 120: the stack becomes
                // 100 and the item keeps 20, which the next matching stack is then offered. The
                // sum is taken in s32 so that it cannot wrap in u16.
                item->quantity = e < c ? 0 : static_cast<u16>(e - c);
                other->quantity = static_cast<u16>(std::min<s32>(c, e));
                b = item->quantity;
            }
            if (b == 0) {
                // Merged whole into the stacks already held.
                if (server)
                    item->SendMessage(MSG_DIE, CBitStream(), false);
                return true;
            }
        }
    }
    // Whatever the merge left over must pass the full test. A false result can therefore come
    // after part of the quantity has already moved into held stacks.
    if (!canPutItem(item))
        return false;
    if (server)
        item->server_DetachAll();
    items.push_back(std::make_unique<CEntityHandle>());
    // The item is listed before the blob is told, so code reached from PutInInventory already
    // finds it here.
    items.back()->assign(item);
    blob->PutInInventory(item);
    RefreshMenu();
    return true;
}

void CInventory::takeOut(size_t index)
{
    // The index must be below items.size(), as the erase is unchecked. The pointer is fetched
    // first because erasing destroys the handle, and the entry goes before the blob is told, so a
    // nested RemoveItem for the same item finds nothing to take out twice.
    CBlob* item = itemAtRaw(index);
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    if (blob && item)
        blob->TakeOutOfInventory(item);
    RefreshMenu();
}

bool CInventory::RemoveItem(CBlob* item)
{
    if (!item)
        return false;
    prune();
    for (size_t i = 0; i < items.size(); ++i)
        if (itemAtRaw(i) == item) {
            takeOut(i);
            return true;
        }
    return false;
}

bool CInventory::RemoveItemAt(s32 index)
{
    prune();
    if (index < 0 || static_cast<size_t>(index) >= items.size())
        return false;
    takeOut(static_cast<size_t>(index));
    return true;
}

CBlob* CInventory::RemoveItemByName(const std::string& name)
{
    prune();
    // An emptied handle yields null, which matches rejects, so the loop needs no check of its own.
    for (size_t i = 0; i < items.size(); ++i)
        if (CBlob* item = itemAtRaw(i); matches(item, name)) {
            takeOut(i);
            return item;
        }
    return nullptr;
}

void CInventory::RemoveAll()
{
    prune();
    while (!items.empty()) {
        takeOut(0);
        prune();
    }
}

bool CInventory::TakeItems(const std::string& name, s32 quantity, s32& taken)
{
    // quantity is the whole demand and taken the running total towards it, shared by reference
    // with nested calls. On a shortage the result is false, but what was taken stays taken.
    if (!processHostsServer())
        return false;
    const std::vector<CBlob*> list = getItems();
    // Smallest quantity first; among equal quantities the later item first.
    std::vector<CBlob*> gathered;
    for (CBlob* item : list) {
        if (!matches(item, name))
            continue;
        // Inserting before the first entry that is not smaller gives this order: quantities 5, 3,
        // 5 become 3, the second 5, the first 5.
        auto at = std::find_if(gathered.begin(), gathered.end(),
                               [item](CBlob* g) { return g->quantity >= item->quantity; });
        gathered.insert(at, item);
    }
    auto removeAndDelete = [this](CBlob* item) {
        RemoveItem(item);
        item->Remove();
    };
    if (!gathered.empty()) {
        // Asking for 0 removes the smallest matching item whole and leaves taken unchanged. With
        // no match at this level nested inventories are not searched, because taken >= quantity
        // already holds.
        if (quantity == 0) {
            removeAndDelete(gathered.front());
            return true;
        }
        for (CBlob* item : gathered) {
            const s32 f = countOf(item);
            // For a demand of 12 with stacks of 3, 5 and 10, the first two go whole and taken is
            // 8. The third covers the remaining 4, keeps 6 and sets taken to 12.
            if (f >= quantity - taken) {
                const s32 left = f - (quantity - taken);
                item->quantity = static_cast<u16>(left);
                taken = quantity;
                if (left == 0)
                    removeAndDelete(item);
                return true;
            }
            taken += f;
            removeAndDelete(item);
        }
    }
    // Then the inventories nested in the items still held.
    for (CBlob* item : getItems()) {
        if (taken >= quantity)
            break;
        // The nested call's result is ignored; the shared total, tested next, shows whether the
        // demand is met.
        if (item->isAlive() && item->inventory && item->inventory != this)
            item->inventory->TakeItems(name, quantity, taken);
        if (taken >= quantity)
            return true;
    }
    return false;
}

s32 CInventory::server_RemoveItems(const std::string& name, s32 quantity)
{
    s32 taken = 0;
    TakeItems(name, quantity, taken);
    // May be less than asked when stocks run short. It is 0 off the server, and also for a
    // quantity of 0, even if that removed an item.
    return taken;
}

bool CInventory::isInInventory(CBlob* item)
{
    if (!item)
        return false;
    // No pruning is needed: an emptied handle gives null, which cannot equal the item checked
    // above.
    for (const auto& handle : items)
        if (blobOf(*handle) == item)
            return true;
    return false;
}

// Nested contents count as well, and a count of 0 or less is met even by an empty inventory.
bool CInventory::isInInventory(const std::string& name, s32 count) { return getCount(name) >= count; }

s32 CInventory::getCount(const std::string& name)
{
    s32 total = 0;
    for (CBlob* item : getItems()) {
        if (!item->isAlive())
            continue;
        if (matches(item, name))
            total += countOf(item);
        // A container's own match and its contents both add up: a matching bag of quantity 0 that
        // holds 20 matching pieces gives 21. The recursion ends because holdsOwner keeps an
        // inventory from being put inside itself.
        if (item->inventory && item->inventory != this)
            total += item->inventory->getCount(name);
    }
    return total;
}

bool CInventory::server_MoveInventoryTo(CInventory* other)
{
    if (!processHostsServer())
        return false;
    bool allPut = true;
    for (s32 index = 0; index < getItemsCount();) {
        CBlob* item = getItem(index);
        if (RemoveItem(item)) {
            // The item has already left this inventory, so one that other refuses ends up in
            // neither. Without a destination everything is still removed, and the result is false
            // if there was anything to move.
            if (!other || !other->PutItem(item))
                allPut = false;
            // Removal shifts the positions, so the scan starts again from the front.
            index = 0;
        } else {
            ++index;
        }
    }
    return allPut;
}

void CInventory::RefreshMenu()
{
    // The grid menu lives in the GUI; a process without one opens none.
    if (menu)
        FillInventoryMenu(menu, getMenuViewer());
}

CBlob* CInventory::getMenuViewer() const { return static_cast<CBlob*>(viewer.get()); }

void CInventory::forgetMenu()
{
    // open was given the address of this member, so the menu side has to be told before that
    // memory goes; the destructor calls this for that reason.
    if (menu)
        if (IInventoryMenus* menus = inventoryMenus())
            menus->forget(menu, &menu);
    menu = nullptr;
    viewer.reset();
}

void CInventory::CreateInventoryMenu(core::vector2di position, CBlob* viewerBlob)
{
    IInventoryMenus* menus = inventoryMenus();
    if (!menus || !blob)
        return;
    // Dropping the previous menu first leaves at most one per inventory and clears its viewer as
    // well.
    forgetMenu();
    CGridMenu* made = menus->open(*this, position, &menu);
    if (!made)
        return;
    if (viewerBlob)
        viewer.assign(viewerBlob);
    FillInventoryMenu(made, viewerBlob);
}

void CInventory::FillInventoryMenu(CGridMenu* target, CBlob* viewerBlob)
{
    if (!target)
        return;
    if (IInventoryMenus* menus = inventoryMenus())
        menus->fill(*this, target, viewerBlob);
}

void CInventory::runCreateMenuHooks(CBlob* viewerBlob, CGridMenu* target)
{
    // The inventory's own scripts run first, then the blob's. The count is read again on each
    // pass, so a hook that adds or removes scripts does not leave a stale bound.
    for (size_t i = 0; i < scriptDataCount(); ++i) {
        ScriptData* data = scriptDataAt(i);
        if (!data || !data->script || !data->script->isActive() || !data->script->getModule())
            continue;
        CallHookArgs(data->script, data->script->hook(ScriptHook::Inventory_onCreateInventoryMenu), 2,
                     static_cast<void*>(viewerBlob), static_cast<void*>(target));
    }
    if (blob)
        runBlobFileHooks(*blob, ScriptHook::Blob_onCreateInventoryMenu, blob, [&](AngelScript::asIScriptContext* c) {
            c->SetArgObject(1, viewerBlob);
            c->SetArgObject(2, target);
        });
}

namespace {
// Stays null until setInventoryMenus is called, so each user above tests it, and a process without
// menus passes through them with no effect. Only the pointer is kept; the object is not owned
// here.
IInventoryMenus* g_inventoryMenus = nullptr;
}
void setInventoryMenus(IInventoryMenus* menus) { g_inventoryMenus = menus; }
IInventoryMenus* inventoryMenus() { return g_inventoryMenus; }
