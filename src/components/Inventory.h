#pragma once
// The inventory component: lets a blob hold other blobs as items. Items stay
// ordinary blobs, switched off while inside and carried along at the
// holder's position. The component decides whether an item fits (packing the
// items into its grid of cells as the inventory menu does), merges stackable
// items, takes quantities out by name (also from inventories nested in
// items) and counts items by name.
//
// Items are kept as weak references: an item that goes away without being
// taken out simply drops off the list.
#include <memory>
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "app/Entity.h"
#include "components/BlobComponent.h"

class CBitStream;
class CBlob;
class CGridMenu;

class CInventory : public CBlobComponent
{
public:
    // Reads the inventory's settings from the blob config stream: its script
    // list, the slot columns and rows and the menu name.
    CInventory(CBitStream& config, CBlob* owner);
    ~CInventory() override;

    bool HandleMessage(u16 id, CBitStream& params) override { return false; }
    // Gives its items back to the world, as its destruction does.
    void Retire() override;
    void InitScript(CScriptFile* file) override;
    void WriteCreateData(CBitStream& out) override;
    bool ReadCreateData(CBitStream& in, bool newObject) override;

    // Once per tick from the blob's update: drops items that went away,
    // carries the rest along and ticks the inventory's scripts.
    virtual void Update();

    virtual bool canPutItem(CBlob* blob);
    virtual bool hasStackRoom(CBlob* blob);
    virtual bool PutItem(CBlob* blob);
    virtual bool RemoveItemAt(s32 index);
    virtual bool RemoveItem(CBlob* blob);
    virtual CBlob* RemoveItemByName(const std::string& name);
    // Takes `quantity` of the items called `name` (0: one whole item, the
    // smallest), counting what was taken in `taken`; server only.
    virtual bool TakeItems(const std::string& name, s32 quantity, s32& taken);
    // The quantity taken (server only).
    virtual s32 server_RemoveItems(const std::string& name, s32 quantity);
    virtual bool isInInventory(CBlob* blob);
    virtual bool isInInventory(const std::string& name, s32 count);
    // The total quantity held under that name, nested inventories included.
    virtual s32 getCount(const std::string& name);
    virtual bool server_MoveInventoryTo(CInventory* other);
    virtual void RemoveAll();
    // Refills the open menu; there is none without a GUI.
    virtual void RefreshMenu();
    // Opens the inventory's grid menu at a screen position for a viewer (may
    // be null); replaces the one it had open. Nothing without a GUI.
    void CreateInventoryMenu(core::vector2di position, CBlob* viewer);
    // Empties the menu and fills it with the items' buttons.
    void FillInventoryMenu(CGridMenu* menu, CBlob* viewer);
    // The menu hooks of the inventory's scripts, then of the owner's.
    void runCreateMenuHooks(CBlob* viewer, CGridMenu* menu);

    // The items in order, oldest first (those still there).
    std::vector<CBlob*> getItems();
    s32 getItemsCount();
    // Whether the list holds any entry, an item that went away included
    // (the next update drops those).
    bool hasEntries() const { return !items.empty(); }
    // The item at an index, null outside the list.
    CBlob* getItem(s32 index);
    // The first item whose name is `name` (inventory names not compared).
    CBlob* getItem(const std::string& name);
    // Whether one more copy of the first item would not fit.
    bool isFull() const { return full; }
    void setFull(bool value) { full = value; }
    Vec2f getInventorySlots() const { return Vec2f(static_cast<f32>(slots[0]), static_cast<f32>(slots[1])); }
    s32 getColumns() const { return slots[0]; }
    s32 getRows() const { return slots[1]; }
    const std::string& getMenuName() const { return menuName; }
    // The open inventory menu; none opens without a GUI.
    CGridMenu* getGridMenu() const { return menu; }
    // The blob the open menu was made for (null: none, or it went).
    CBlob* getMenuViewer() const;

    // Whether one more copy of the first item would not fit after the items.
    bool computeFull();

private:
    void releaseItems();
    std::vector<std::unique_ptr<CEntityHandle>> items;
    s32 slots[2] = {0, 0};
    bool full = false;
    std::string menuName;
    // The open menu (cleared by the menu when it goes) and its viewer.
    CGridMenu* menu = nullptr;
    CEntityHandle viewer;
    void forgetMenu();

    // Whether the item is the owner or holds it, however deeply.
    bool holdsOwner(CBlob* item) const;
    // Forgets the entries whose item went away.
    void prune();
    CBlob* itemAtRaw(size_t index) const;
    // Unlists the item at an index and runs the owner's take-out handling.
    void takeOut(size_t index);
    // The matching items that count (live, name or inventory name equal).
    static bool matches(CBlob* item, const std::string& name);
};

// Builds the inventory from the blob config stream.
CBlobComponent* CreateInventory(CBitStream& config, CBlob* owner);
