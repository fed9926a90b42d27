/*
 * Exposes the inventory to AngelScript as the type CInventory. Small wrapper functions take the
 * script's arguments first and the inventory last, as the asCALL_CDECL_OBJLAST convention passes
 * them, and forward to the component. They also keep the reference counts right: blobs and the
 * menu go out as counted handles, and a handle that comes in as an argument is released once the
 * call is done. Registration needs a live script engine.
 */
#include "components/InventoryScriptBindings.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <angelscript.h>

#include "blob/Blob.h"
#include "blob/BlobScriptHandles.h"
#include "components/ComponentScriptRefs.h"
#include "blob/BlobHud.h"
#include "components/Inventory.h"
#include "script/ScriptHolder.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

namespace {
// A CBlob@ argument: its reference goes back when the call is over.
struct HandleArg
{
    explicit HandleArg(CBlob* b) : blob(b) {}
    ~HandleArg() { releaseHandle(blob); }
    // A copy would give the same reference back twice.
    HandleArg(const HandleArg&) = delete;
    HandleArg& operator=(const HandleArg&) = delete;
    CBlob* blob;
};

CBlob* inventoryBlob(CInventory* self) { return handOut(self->blob); }
void inventoryServerSetActive(bool active, CInventory* self) { self->server_SetActive(active); }
bool inventoryIsActive(CInventory* self) { return self->isActive(); }
std::string inventoryMenuName(CInventory* self) { return self->getMenuName(); }
// The handle the script receives is counted.
CGridMenu* inventoryGridMenu(CInventory* self) { return scriptGridMenu(self->getGridMenu()); }
int inventoryItemsCount(CInventory* self) { return self->getItemsCount(); }
// Answers the stored flag; nothing is packed to find out.
bool inventoryIsFull(CInventory* self) { return self->isFull(); }
Vec2f inventorySlots(CInventory* self) { return self->getInventorySlots(); }
CBlob* inventoryItemAt(int index, CInventory* self) { return handOut(self->getItem(index)); }
CBlob* inventoryItemNamed(const std::string& name, CInventory* self) { return handOut(self->getItem(name)); }
bool inventoryCanPutItem(CBlob* blob, CInventory* self)
{
    // The reference is released after the answer has been computed, so the blob stays referenced
    // throughout the check.
    HandleArg held(blob);
    return self->canPutItem(blob);
}
int inventoryRemoveItems(const std::string& name, int quantity, CInventory* self)
{
    return self->server_RemoveItems(name, quantity);
}
int inventoryCount(const std::string& name, CInventory* self) { return self->getCount(name); }
bool inventoryHolds(CBlob* blob, CInventory* self)
{
    HandleArg held(blob);
    return self->isInInventory(blob);
}
bool inventoryHoldsCount(const std::string& name, int count, CInventory* self) { return self->isInInventory(name, count); }
bool inventoryMoveTo(CInventory* other, CInventory* self)
{
    // The answer waits in a local because the release has to come last: the move still works on
    // the other inventory.
    const bool moved = self->server_MoveInventoryTo(other);
    // The argument's reference goes back (its blob may go with it).
    releaseComponent(other);
    return moved;
}
void inventoryRemoveAll(CInventory* self) { self->RemoveAll(); }

} // namespace

void RegisterCInventoryBindings()
{
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* engine = manager ? manager->getEngine() : nullptr;
    // Without a manager or an engine there is nothing to register on, and the call has no effect.
    if (!engine)
        return;
    const char* T = "CInventory";
    // The engine must know the type before a method or property can be added to it.
    registerComponentType<CInventory>(engine, T);
    auto m = [&](const char* declaration, const asSFuncPtr& function) {
        engine->RegisterObjectMethod(T, declaration, function, asCALL_CDECL_OBJLAST);
    };
    m("CBlob@ getBlob()", asFUNCTION(inventoryBlob));
    m("void server_SetActive(bool active)", asFUNCTION(inventoryServerSetActive));
    m("bool isActive() const", asFUNCTION(inventoryIsActive));
    RegisterScriptHolderMethods(engine, T, scriptHolderOffset<CInventory>());
    // Scripts read and write this field in place. Its offset is that of the script holder within
    // the inventory plus that of the field within the holder, as the holder base need not lie at
    // the start of the object.
    engine->RegisterObjectProperty(T, "bool doTickScripts",
                                   scriptHolderOffset<CInventory>() + static_cast<int>(offsetof(CScriptHolder, tickScripts)));
    m("string getMenuName()", asFUNCTION(inventoryMenuName));
    m("CGridMenu@ getGridMenu()", asFUNCTION(inventoryGridMenu));
    m("int getItemsCount()", asFUNCTION(inventoryItemsCount));
    m("bool isFull()", asFUNCTION(inventoryIsFull));
    m("Vec2f getInventorySlots()", asFUNCTION(inventorySlots));
    // The two script overloads of getItem have separately named wrappers because asFUNCTION takes
    // a plain function name and cannot choose between C++ overloads. The same goes for
    // isInInventory below.
    m("CBlob@ getItem(int index)", asFUNCTION(inventoryItemAt));
    m("CBlob@ getItem(const string &in)", asFUNCTION(inventoryItemNamed));
    m("bool canPutItem(CBlob@ blob)", asFUNCTION(inventoryCanPutItem));
    m("int server_RemoveItems(const string &in blobName, int quantity)", asFUNCTION(inventoryRemoveItems));
    m("int getCount(const string &in name)", asFUNCTION(inventoryCount));
    m("bool isInInventory(CBlob@ blob)", asFUNCTION(inventoryHolds));
    m("bool isInInventory(const string &in, int)", asFUNCTION(inventoryHoldsCount));
    m("bool server_MoveInventoryTo( CInventory@ inventory )", asFUNCTION(inventoryMoveTo));
    m("void RemoveAll()", asFUNCTION(inventoryRemoveAll));
}
