/*
 * Carries what the blob components share: switching on and off, replication of that flag, and
 * running script hooks for commands and create data. SetActive changes the flag at once but leaves
 * a pending mark, which ProcessActivation later turns into onActivate or onDeactivate. The server
 * writes the flag into the delta, and a reader that finds a difference goes through the same
 * SetActive. Script hooks run in the order of the component's script files.
 */
#include "components/BlobComponent.h"

#include <angelscript.h>

#include "blob/Blob.h"
#include "blob/DeltaBits.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/BitStream.h"
#include "data/Properties.h"
#include "app/ProcessRole.h"
#include "script/ScriptFile.h"
#include "script/ScriptHooks.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"
#include "script/ScriptTrace.h"

using namespace AngelScript;

namespace {
// The command hook of a component kind, chosen by its class name.
int commandHookOf(const std::string& className)
{
    if (className == "CShape")
        return ScriptHook::Shape_onCommand;
    if (className == "CMovement")
        return ScriptHook::Movement_onCommand;
    if (className == "CSprite")
        return ScriptHook::Sprite_onCommand;
    if (className == "CInventory")
        return ScriptHook::Inventory_onCommand;
    if (className == "CBrain")
        return ScriptHook::Brain_onCommand;
    if (className == "CAttachment")
        return ScriptHook::Attachment_onCommand;
    // HandleCommand takes a negative slot as no hook, so a component of another class name runs
    // nothing.
    return -1;
}

void warn(const char* format, const std::string& text)
{
    if (CConsole* console = getConsole())
        console->printf(ConsoleColour::WARNING, format, text.c_str());
}
} // namespace

CBlobComponent::CBlobComponent(CBlob* owner)
    : blob(owner)
{
    // The owner must not be null, and the order of construction becomes the order of the blob's
    // list.
    blob->components.push_back(this);
}

CBlobComponent::~CBlobComponent() = default;

void CBlobComponent::Retire()
{
    retired = true;
    active = false;
    // With both marks down, a later ProcessActivation announces nothing.
    activationPending = deactivationPending = false;
    requestedActive = false;
    ClearScripts();
    pendingAdd.clear();
    pendingRemove.clear();
    initialisedScripts.clear();
    removedScripts.clear();
    receivedScripts.clear();
}

bool CBlobComponent::worldHasMapAndRules() { return blob && blob->worldHasMapAndRules(); }

bool CBlobComponent::shouldRemoveScript(ScriptData* data) { return scriptRemovalDue(data, blob->properties); }

void CBlobComponent::onScriptsChanging()
{
    if (blob)
        blob->Stir();
}

void CBlobComponent::SetActive(bool on)
{
    if (blob->isDead())
        return;
    blob->Stir();
    // A call that changes nothing leaves the marks alone. An inactive component switched on and
    // off again before ProcessActivation keeps just the second mark, so onDeactivate runs without
    // an onActivate before it.
    if (!active && on) {
        activationPending = true;
        deactivationPending = false;
    } else if (active && !on) {
        activationPending = false;
        deactivationPending = true;
    }
    active = on;
    requestedActive = on;
}

void CBlobComponent::server_SetActive(bool on)
{
    if (processHostsServer())
        SetActive(on);
}

void CBlobComponent::ProcessActivation()
{
    ProcessPendingScripts();
    // Activation is looked at first: if onActivate switches the component off, onDeactivate
    // follows in this same call. A switch on from onDeactivate waits for the next call.
    if (activationPending) {
        onActivate();
        activationPending = false;
    }
    if (deactivationPending) {
        onDeactivate();
        deactivationPending = false;
    }
}

bool CBlobComponent::HandleCommand(u8 wireId, CBitStream& params)
{
    // Ids below 19 are not script commands and count as handled.
    if (wireId < 19 || getScripts().empty())
        return true;
    const int slot = commandHookOf(className);
    CScriptManager* manager = getScriptManager();
    asIScriptContext* context = manager ? manager->getSharedContext() : nullptr;
    const u32 start = params.getBitIndex();
    // The size is read anew each round, as a hook may change the list of scripts.
    for (size_t i = 0; i < getScripts().size(); ++i) {
        CScriptFile* file = getScripts()[i];
        // Each script reads the parameters from the same bit, however far the one before it read.
        params.SetBitIndex(start);
        if (!file || !file->getModule())
            continue;
        // A hosting process passes over client-only and broken files; a file marked for neither
        // side still runs.
        if (processHostsServer() && ((!file->runsOnServer && file->runsOnClient) || file->broken))
            continue;
        if (std::find(pendingRemove.begin(), pendingRemove.end(), file) != pendingRemove.end())
            continue;
        asIScriptFunction* hook = slot < 0 ? nullptr : file->hook(static_cast<ScriptHook::Slot>(slot));
        if (!hook || !context)
            continue;
        // Lets the hook nest inside a script call already running on the shared context.
        context->PushState();
        context->Prepare(hook);
        context->SetArgObject(0, this);
        // Scripts count their commands from 0: wire id 19 arrives as 0, 25 as 6.
        context->SetArgByte(1, static_cast<asBYTE>(wireId - 19));
        LentBitStream lent(params);
        context->SetArgObject(2, lent.handle());
        file->Execute(context);
        context->PopState();
    }
    return true;
}

bool CBlobComponent::canRunScript(ScriptData* data) { return blob->shouldTickScript(data); }

void CBlobComponent::WriteDelta(CBitStream* out, CBitStream* previous, CBitStream* reference)
{
    if (processHostsServer())
        writeDeltaBool(active, out, previous, reference, blob->changed);
}

bool CBlobComponent::ReadDelta(CBitStream& in, CBitStream* previous, _ENetPeer* sender, bool* changed)
{
    // Nothing is taken from the stream here, and that is no failure.
    if (!blob->readsServerFields(sender))
        return true;
    bool bit = false;
    if (!readDeltaBool(in, previous, blob->lastCorrectState, bit))
        return false;
    if (bit != active)
        SetActive(bit);
    return true;
}

bool CBlobComponent::RunReceiveCreateData(CBitStream& stream, CScriptFile* file, asIScriptFunction* hook)
{
    if (!hook)
        return true;
    CScriptManager* manager = getScriptManager();
    asIScriptContext* context = manager ? manager->getSharedContext() : nullptr;
    bool answer = false;
    // Stays -1 when there is no context or file, which then ends in the mismatch line below.
    int result = -1;
    if (context && file) {
        LentBitStream lent(stream);
        context->PushState();
        context->Prepare(hook);
        context->SetArgObject(0, owner);
        context->SetArgObject(1, lent.handle());
        result = file->Execute(context);
        // The answer must be read before PopState, which brings back the outer call's state.
        if (result == 0)
            answer = context->GetReturnByte() != 0;
        context->PopState();
    }
    if (result != 0 || !answer) {
        warn("Stream read/write mismatch in delta/createdata in %s", file ? file->path : std::string());
        return false;
    }
    return true;
}

void CBlobComponent::RunSendCreateDataHooks(CBitStream& out, int slot)
{
    for (CScriptFile* file : getScripts())
        if (file && file->hook(static_cast<ScriptHook::Slot>(slot))) {
            LentBitStream lent(out);
            CallHookArgs(file, file->hook(static_cast<ScriptHook::Slot>(slot)), 1, static_cast<void*>(lent.handle()));
        }
}

bool CBlobComponent::RunReceiveCreateDataHooks(CBitStream& in, int slot)
{
    // A file without the hook passes. After a failure the stream's position can't be relied on, so
    // no later script reads from it.
    for (CScriptFile* file : getScripts())
        if (file && !RunReceiveCreateData(in, file, file->hook(static_cast<ScriptHook::Slot>(slot))))
            return false;
    return true;
}
