#include "components/BlobComponent.h"

#include <angelscript.h>

#include "blob/Blob.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/BitStream.h"
#include "data/Properties.h"
#include "net/DeltaMode.h"
#include "net/ServerHost.h"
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
    return -1;
}

void warn(const char* format, const std::string& text)
{
    if (CConsole* console = getConsole())
        console->printf(ConsoleColour::WARNING, format, text.c_str());
}
} // namespace

bool removeIfTagSet(CProperties& properties, const std::string& tag)
{
    CProperty* property = properties.find(tag);
    if (!property)
        return false;
    property->checkType(PROPERTY_BOOL);
    if (property->value.getBitsUsed() == 0)
        return false;
    return property->value.read_at_bit_u8(0) & 0x80;
}

CBlobComponent::CBlobComponent(CBlob* owner)
    : blob(owner)
{
    blob->components.push_back(this);
}

CBlobComponent::~CBlobComponent() = default;

bool CBlobComponent::shouldRemoveScript(ScriptData* data)
{
    if (!data)
        return false;
    if (data->runFlags & kRemoveAfterThis)
        return true;
    if (data->removeIfTag.empty())
        return false;
    return removeIfTagSet(blob->properties, data->removeIfTag);
}

void CBlobComponent::SetActive(bool on)
{
    if (blob->isDead())
        return;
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
    if (wireId < 19 || getScripts().empty())
        return true;
    const int slot = commandHookOf(className);
    CScriptManager* manager = getScriptManager();
    asIScriptContext* context = manager ? manager->getSharedContext() : nullptr;
    const u32 start = params.getBitIndex();
    for (size_t i = 0; i < getScripts().size(); ++i) {
        CScriptFile* file = getScripts()[i];
        params.SetBitIndex(start);
        if (!file || !file->getModule())
            continue;
        if (processHostsServer() && ((!file->runsOnServer && file->runsOnClient) || file->broken))
            continue;
        if (std::find(pendingRemove.begin(), pendingRemove.end(), file) != pendingRemove.end())
            continue;
        asIScriptFunction* hook = slot < 0 ? nullptr : file->hook(static_cast<ScriptHook::Slot>(slot));
        if (!hook || !context)
            continue;
        context->PushState();
        context->Prepare(hook);
        context->SetArgObject(0, this);
        context->SetArgByte(1, static_cast<asBYTE>(wireId - 19));
        context->SetArgObject(2, &params);
        file->Execute(context);
        context->PopState();
    }
    return true;
}

bool CBlobComponent::canRunScript(ScriptData* data) { return blob->shouldTickScript(data); }

void CBlobComponent::WriteDelta(CBitStream* out, CBitStream* previous, CBitStream* reference)
{
    if (!processHostsServer())
        return;
    if (!g_deltaMode) {
        if (out)
            out->write_bool(active);
        blob->changed = true;
        return;
    }
    if (!out)
        return;
    bool hasOld = false;
    bool old = false;
    if (previous && previous->getBitsUsed() > 0) {
        hasOld = true;
        if (!previous->saferead_bool(old)) {
            CBitStream::ReportBadRead();
            old = false;
        }
    }
    out->write_bool(active);
    if (reference)
        reference->write_bool(active);
    if (!hasOld || old != active)
        blob->changed = true;
}

bool CBlobComponent::ReadDelta(CBitStream& in, CBitStream* previous, _ENetPeer* sender, bool* changed)
{
    if (!blob->readsServerFields(sender))
        return true;
    bool bit = false;
    if (!g_deltaMode) {
        if (!in.saferead_bool(bit))
            return false;
    } else if (previous && in.getBitsUsed() == 0) {
        if (!previous->saferead_bool(bit))
            return false;
    } else {
        if (previous) {
            bool skipped = false;
            if (!previous->saferead_bool(skipped))
                return false;
        }
        if (!in.saferead_bool(bit))
            return false;
    }
    if (g_deltaMode)
        blob->lastCorrectState.write_bool(bit);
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
    int result = -1;
    if (context && file) {
        context->PushState();
        context->Prepare(hook);
        context->SetArgObject(0, owner);
        context->SetArgObject(1, &stream);
        result = file->Execute(context);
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
