// Command ids, the blob's script-holder overrides and the create-data script lists.
#include "blob/Blob.h"
#include "blob/BlobMapLink.h"
#include "rules/WorldState.h"
#include "components/BlobComponent.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "data/HashedStringTable.h"
#include "data/Properties.h"
#include "app/ProcessRole.h"
#include "script/ScriptFile.h"
#include "script/ScriptHooks.h"
#include "script/ScriptKey.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

// Numbers a blob's script commands by name and manages the scripts attached to it: reading their
// lists from streams, running their init hook and telling when one is due for removal. Ids follow
// the order in which names are added, from 101 up, so peers must add the same names in the same
// order for a number to mean the same command. A refused or unknown name gives 255 instead of an
// id. The list readers turn name hashes into scripts through the hashed string table, and a short
// stream makes them return false.
u8 CBlob::addCommandID(const std::string& name)
{
    auto it = commandNames.find(name);
    if (it != commandNames.end())
        return it->second;
    // A script adding new names every tick meets the script memory budget:
    // the name is refused (the script's exception) and 255 given.
    if (!commandNamesShare.admit(name))
        return 255;
    // The count before the insertion gives the id: the first name gets 101, the second 102.
    // Erasing single names would let a later name repeat an id still in use.
    const u8 id = static_cast<u8>(commandNames.size() + 101);
    commandNames.emplace(name, id);
    // Tested after the insertion, so the 55th name, with id 155, is the first to print the
    // warning. It still gets its id.
    if (commandNames.size() >= 55)
        printRefusalLine("too many blob commands", ConsoleColour::WARNING,
                         "Too many commands added (cmd " + name + " on blob " + blobName + ") - results will be bad!");
    return id;
}

u8 CBlob::getCommandID(const std::string& name)
{
    auto it = commandNames.find(name);
    if (it != commandNames.end())
        return it->second;
    // A script may ask for a name it never added every tick.
    printRefusalLine("blob command name not found", ConsoleColour::WARNING,
                     "Command " + name + " not found; add it first in onInit()");
    return 255;
}

bool CBlob::hasCommandID(const std::string& name) const { return commandNames.find(name) != commandNames.end(); }

std::string CBlob::getNameFromCommandID(u8 id)
{
    for (const auto& [name, value] : commandNames)
        if (value == id)
            return name;
    printRefusalLine("blob command id not found", ConsoleColour::WARNING,
                     "Command " + std::to_string(int(id)) + " not found on blob " + blobName);
    return std::string();
}

bool CBlob::hasBrokenScripts()
{
    // The stored flag is worked out afresh on each call, and the search ends at the first broken
    // script.
    brokenScripts = false;
    for (CScriptFile* file : getScripts())
        if (file && file->broken) {
            brokenScripts = true;
            return true;
        }
    for (CBlobComponent* component : components)
        if (component->hasBrokenScripts()) {
            brokenScripts = true;
            return true;
        }
    return false;
}

void CBlob::RunScriptInit(CScriptFile* file)
{
    owner = this;
    if (file && file->getModule() && file->isActive())
        CallHook(file, file->hook(ScriptHook::Blob_onInit));
}

bool scriptRemovalDue(ScriptData* data, CProperties& properties)
{
    if (!data)
        return false;
    if (data->runFlags & kRemoveAfterThis)
        return true;
    if (data->removeIfTag.empty())
        return false;
    CProperty* property = properties.find(data->removeIfTag);
    if (!property)
        return false;
    property->checkType(PROPERTY_BOOL);
    // A tag that exists but holds no bits counts as false.
    if (property->value.getBitsUsed() == 0)
        return false;
    // The mask keeps only the top bit of the byte read at bit 0; the other seven bits do not
    // affect the answer.
    return property->value.read_at_bit_u8(0) & 0x80;
}

bool CBlob::shouldRemoveScript(ScriptData* data) { return scriptRemovalDue(data, properties); }

bool CBlob::worldHasMapAndRules()
{
    CWorldState* world = getWorldState();
    return world && world->rules && worldHasMap();
}

void CBlob::SyncProperty(const std::string& name, bool relayToClients)
{
    if (!relayToClients || !processHostsServer())
        return;
    properties.Sync(name, true);
}

bool CBlob::ReadScriptList(CScriptHolder& holder, CBitStream& stream)
{
    u8 count = 0;
    if (!stream.saferead_u8(count))
        return false;
    // The old list goes before the new one is read, so a stream that ends early leaves just the
    // scripts read up to then.
    holder.ClearScripts();
    holder.pendingAdd.clear();
    for (u32 i = 0; i < count; ++i) {
        u32 hash = 0;
        if (!stream.saferead_u32(hash))
            return false;
        const std::string name = getHashedStringTable().lookup(hash);
        if (name.empty()) {
            if (CConsole* console = getConsole())
                console->print("Null script received in blob/component", ConsoleColour::ERROR);
            // The hash has already been consumed, so skipping an unknown script leaves the next
            // read in the right place.
            continue;
        }
        holder.AddScript(name);
    }
    return true;
}

bool CBlob::ReadReceivedScriptList(CScriptHolder& holder, CBitStream& stream)
{
    u8 count = 0;
    if (!stream.saferead_u8(count))
        return false;
    // Scripts the holder already has stay, unlike in ReadScriptList; only the record of removed
    // ones is emptied.
    holder.removedScripts.clear();
    for (u32 i = 0; i < count; ++i) {
        u32 hash = 0;
        if (!stream.saferead_u32(hash))
            return false;
        const std::string name = getHashedStringTable().lookup(hash);
        // A name the table lacks names no script: nothing to add or look up.
        if (name.empty())
            continue;
        holder.AddScript(name);
        CScriptManager* manager = getScriptManager();
        if (CScriptFile* file = manager ? manager->FindOrCreateScript("/" + ScriptKeyFromPath(name) + ".as", true) : nullptr)
            holder.receivedScripts.push_back(file);
    }
    return true;
}
