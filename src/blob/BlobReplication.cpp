// Blob replication: create data, deltas, relevance and team changes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string_view>

#include <angelscript.h>

#include "app/ApplicationState.h"
#include "data/BitStream.h"
#include "rules/WorldState.h"
#include "blob/Blob.h"
#include "blob/DeltaBits.h"
#include "components/BlobComponent.h"
#include "components/Sprite.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/HashedStringTable.h"
#include "data/NameHash.h"
#include "net/DeltaMode.h"
#include "net/OnceMessages.h"
#include "net/SessionSettings.h"
#include "app/ProcessRole.h"
#include "rules/Player.h"
#include "rules/Respawn.h"
#include "rules/Rules.h"
#include "script/ScriptFile.h"
#include "script/ScriptHooks.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

namespace {
// The script files a holder sends: its initialised files, then its pending additions.
std::vector<CScriptFile*> sentScripts(const CScriptHolder& holder)
{
    std::vector<CScriptFile*> list = holder.initialisedScripts;
    list.insert(list.end(), holder.pendingAdd.begin(), holder.pendingAdd.end());
    return list;
}

u32 scriptName(const CScriptFile* file) { return NameHash(file ? std::string_view(file->key) : std::string_view()); }

// A list of scripts: its count (a u8), then the names of as many as it counts.
void writeScriptList(CBitStream& out, const std::vector<CScriptFile*>& list)
{
    const u8 count = static_cast<u8>(list.size());
    out.write_u8(count);
    for (u32 i = 0; i < count; ++i)
        out.write_u32(scriptName(list[i]));
}

// The same for a holder's sent scripts, read from its lists where they are
// (a component's, written for every blob a peer is told of).
void writeSentScripts(CBitStream& out, const CScriptHolder& holder)
{
    const u8 count = static_cast<u8>(holder.initialisedScripts.size() + holder.pendingAdd.size());
    out.write_u8(count);
    u32 left = count;
    for (const std::vector<CScriptFile*>* list : {&holder.initialisedScripts, &holder.pendingAdd})
        for (size_t i = 0; i < list->size() && left > 0; ++i, --left)
            out.write_u32(scriptName((*list)[i]));
}

bool initialised(const CScriptHolder& holder, const CScriptFile* file)
{
    return std::find(holder.initialisedScripts.begin(), holder.initialisedScripts.end(), file) !=
           holder.initialisedScripts.end();
}

// The scripts a holder removes that it has initialised (its removed files,
// then its pending removals), as a list: counted first, then written.
void writeRemovedScripts(CBitStream& out, const CScriptHolder& holder)
{
    size_t total = 0;
    for (const std::vector<CScriptFile*>* list : {&holder.removedScripts, &holder.pendingRemove})
        for (const CScriptFile* file : *list)
            total += initialised(holder, file) ? 1 : 0;
    const u8 count = static_cast<u8>(total);
    out.write_u8(count);
    u32 left = count;
    for (const std::vector<CScriptFile*>* list : {&holder.removedScripts, &holder.pendingRemove})
        for (size_t i = 0; i < list->size() && left > 0; ++i)
            if (initialised(holder, (*list)[i])) {
                out.write_u32(scriptName((*list)[i]));
                --left;
            }
}

// The half sides of the visibility box around a viewer.
struct ViewBox
{
    f32 halfWidth;
    f32 halfHeight;
};

ViewBox viewBox()
{
    CSessionSettings* session = getSessionSettings();
    const f32 scale = session ? session->sv_visiblity_scale : 1.25f;
    CApplicationState* app = getApplicationState();
    const f32 aspect = app ? app->productInfo.aspectRatio : 0.5625f;
    return ViewBox{396.0f / aspect * scale, 396.0f * scale};
}

bool withinView(Vec2f viewer, Vec2f target, const ViewBox& box)
{
    // Both tests taken (no branch between them), so that a loop over many
    // viewers runs side by side.
    const f32 dx = std::fabs(target.X - viewer.X);
    const f32 dy = std::fabs(target.Y - viewer.Y);
    return !(dx > box.halfWidth) & !(dy > box.halfHeight);
}
} // namespace

bool blobWithinView(Vec2f viewer, Vec2f target) { return withinView(viewer, target, viewBox()); }

Vec2f blobViewHalfSize()
{
    const ViewBox box = viewBox();
    return Vec2f(box.halfWidth, box.halfHeight);
}

bool CBlob::readsServerFields(_ENetPeer* sender) const
{
    // A process that hosts the server takes every snapshot it reads from a
    // client (the local player never sends one), whatever else it hosts.
    (void)sender;
    return !processHostsServer();
}

void CBlob::WriteCreateData(CBitStream& out)
{
    CNetObject::WriteCreateData(out);
    out.write_u32(NameHash(configName));
    out.write_u8(teamNum);
    out.write_u16(headNum);
    out.write_u8(sexNum);
    out.write_u8(skinNum);
    out.write_bool(isFacingLeft());
    out.write_u32(std::bit_cast<u32>(health));
    out.write_bool(lightOn);
    out.write_u32(lightColor);
    out.write_u16(quantity);
    out.write_u16(damageOwnerPlayer ? damageOwnerPlayer->netId : 0);
    out.write_u16(ignoreCollisionBlob ? ignoreCollisionBlob->netId : 0);
    out.write_f32(getPosition().X);
    out.write_f32(getPosition().Y);
    const std::vector<CScriptFile*> blobScripts = sentScripts(*this);
    writeScriptList(out, blobScripts);
    for (CBlobComponent* component : components)
        writeSentScripts(out, *component);
    properties.Serialize(out);
    writeRemovedScripts(out, *this);
    for (CBlobComponent* component : components)
        writeRemovedScripts(out, *component);
    const u8 count = static_cast<u8>(blobScripts.size());
    for (u32 i = 0; i < count; ++i)
        if (CScriptFile* file = blobScripts[i]; file && file->hook(ScriptHook::Blob_onSendCreateData)) {
            LentBitStream lent(out);
            CallHookArgs(file, file->hook(ScriptHook::Blob_onSendCreateData), 1, static_cast<void*>(lent.handle()));
        }
    for (CBlobComponent* component : components)
        component->WriteCreateData(out);
}

bool CBlob::ReadCreateData(CBitStream& in, bool newObject)
{
    Stir();
    u32 configHash = 0;
    if (!in.saferead_u32(configHash))
        return false;
    configName = getHashedStringTable().lookup(configHash);
    u8 team = 0;
    u16 head = 0;
    u8 sex = 0, skin = 0;
    bool facing = false;
    u32 healthBits = 0;
    bool light = false;
    u32 colour = 0;
    u16 quant = 0, damageOwner = 0, ignoreId = 0;
    f32 x = 0, y = 0;
    if (!in.saferead_u8(team) || !in.saferead_u16(head) || !in.saferead_u8(sex) || !in.saferead_u8(skin) ||
        !in.saferead_bool(facing) || !in.saferead_u32(healthBits) || !in.saferead_bool(light) ||
        !in.saferead_u32(colour) || !in.saferead_u16(quant) || !in.saferead_u16(damageOwner) ||
        !in.saferead_u16(ignoreId) || !in.saferead_f32(x) || !in.saferead_f32(y))
        return false;
    headNum = head;
    sexNum = sex;
    skinNum = skin;
    health = std::bit_cast<f32>(healthBits);
    lightOn = light;
    lightColor = colour;
    quantity = quant;
    if (!ReadScriptList(*this, in))
        return false;
    for (CBlobComponent* component : components)
        if (!ReadScriptList(*component, in))
            return false;
    setPosition(Vec2f(x, y));
    lastHealth = -1.01f;
    UpdateHealth();
    lastQuantity = 0xFFFF;
    UpdateQuantity();
    if (damageOwner != 0) {
        CPlayer* found = CPlayer::findByNetId(damageOwner, true);
        SetPlayerRef(&damageOwnerPlayer, found);
    }
    if (ignoreId != 0) {
        // The blob by that id, if it lives here, that this one does not
        // collide with while they overlap.
        CBlob* ignored = getLiveBlobByNetworkID(ignoreId);
        setWeakBlob(&ignoreCollisionBlob, ignored == this ? nullptr : ignored);
    }
    if (!processHostsServer())
        setTeamNum(team);
    if (!properties.Deserialize(in))
        return false;
    if (!ReadReceivedScriptList(*this, in))
        return false;
    for (CBlobComponent* component : components)
        if (!ReadReceivedScriptList(*component, in))
            return false;
    InitAllScripts();
    CScriptManager* manager = getScriptManager();
    AngelScript::asIScriptContext* context = manager ? manager->getSharedContext() : nullptr;
    for (size_t i = 0; i < getScripts().size(); ++i) {
        CScriptFile* file = getScripts()[i];
        if (!file || !file->isActive())
            continue;
        AngelScript::asIScriptFunction* hook = file->hook(ScriptHook::Blob_onReceiveCreateData);
        if (!hook || !context)
            continue;
        bool answer = false;
        {
            LentBitStream lent(in);
            context->PushState();
            context->Prepare(hook);
            context->SetArgObject(0, this);
            context->SetArgObject(1, lent.handle());
            const int result = file->Execute(context);
            answer = result == 0 && context->GetReturnByte() != 0;
            context->PopState();
        }
        if (!answer) {
            if (CConsole* console = getConsole())
                console->printf(ConsoleColour::WARNING, "Stream read/write mismatch in delta/createdata in %s",
                                file->path.c_str());
            return false;
        }
    }
    for (CBlobComponent* component : components)
        if (!component->ReadCreateData(in, newObject))
            return false;
    auto markRemoved = [](CScriptHolder& holder) {
        for (CScriptFile* file : holder.receivedScripts)
            if (ScriptData* data = holder.findScriptData(file))
                data->runFlags |= kRemoveAfterThis;
    };
    markRemoved(*this);
    for (CBlobComponent* component : components)
        markRemoved(*component);
    return true;
}

void CBlob::WriteDelta(CBitStream& out, CBitStream* previous, CBitStream& reference)
{
    WriteDeltaParts(&out, previous, &reference);
}

void CBlob::WriteDeltaParts(CBitStream* out, CBitStream* previous, CBitStream* reference)
{
    changed = false;
    if (processHostsServer()) {
        writeDeltaBool(deadFlag, out, previous, reference, changed);
        writeDeltaBool(lightOn, out, previous, reference, changed);
        writeDeltaBool(activeFlag, out, previous, reference, changed);
        const u16 inventoryId = inventoryBlob ? inventoryBlob->netId : 0;
        writeDeltaValue(inventoryId, 16, out, previous, reference, changed,
                        [inventoryId](u32 old) { return old == inventoryId; });
    }
    for (CBlobComponent* component : components)
        component->WriteDelta(out, previous, reference);
}

bool CBlob::ReadDelta(CBitStream& in, CBitStream* previous, _ENetPeer* sender, bool noBaseline)
{
    bool changedOut = false;
    return ReadDeltaParts(in, previous, sender, &changedOut);
}

bool CBlob::ReadDeltaParts(CBitStream& in, CBitStream* previous, _ENetPeer* sender, bool* changedOut)
{
    Stir();
    if (processHostsServer()) {
        // A client's delta is read only for the blob its own player controls.
        CPlayer* senderPlayer = sender ? CPlayer::findByPeer(sender) : nullptr;
        if (!sender || !controllerPlayer || controllerPlayer->peer != sender) {
            if (CConsole* console = getConsole())
                console->printf(ConsoleColour::WARNING, "Object %s is not owned by this player: %s", blobName.c_str(),
                                senderPlayer ? senderPlayer->getUsername().c_str() : "unknown");
            return false;
        }
    }
    if (readsServerFields(sender)) {
        bool bits[3] = {false, false, false};
        for (bool& bit : bits)
            if (!readDeltaBool(in, previous, lastCorrectState, bit))
                return false;
        u32 inventoryId = 0;
        if (!readDeltaValue(in, previous, lastCorrectState, 16, inventoryId))
            return false;
        if (bits[0] != deadFlag) {
            *changedOut = true;
            SetDead(bits[0], 90);
        }
        if (bits[1] != lightOn)
            lightOn = bits[1];
        if (bits[2] != activeFlag)
            SetActive(bits[2]);
        const u16 current = inventoryBlob ? inventoryBlob->netId : 0;
        if (current != inventoryId) {
            CBitStream params;
            if (current != 0 && inventoryId == 0) {
                params.write_u16(current);
                SendMessage(MSG_INVENTORY_PUTOUT, params, false);
            } else {
                params.write_u16(static_cast<u16>(inventoryId));
                SendMessage(MSG_INVENTORY_PUTIN, params, false);
            }
        }
    }
    for (CBlobComponent* component : components)
        if (!component->ReadDelta(in, previous, sender, changedOut))
            return false;
    return true;
}

bool CBlob::isDeltaDue(bool force)
{
    if (removed || dead || (invalid && !force) || !initialised || brokenScripts)
        return false;
    deltaInterval = 1;
    if (alwaysRelevant != 0 || force)
        return true;
    if (deadFlag || !activeFlag || isInInventory())
        return false;
    return true;
}

RelevanceViewer relevanceViewer(CPlayer* player)
{
    RelevanceViewer viewer;
    viewer.player = player;
    if (!player)
        return viewer;
    viewer.hasBlob = player->blob != nullptr;
    viewer.blobMap = player->blob ? player->blob->map : nullptr;
    viewer.view = player->blob ? player->blob->getPosition() : player->viewPosition;
    return viewer;
}

bool CBlob::isRelevantTo(CPlayer* player)
{
    std::vector<u8> relevant;
    relevanceTo(std::vector<RelevanceViewer>{relevanceViewer(player)}, relevant);
    return relevant[0] != 0;
}

bool CBlob::viewPlace(Vec2f& at) const
{
    // As relevanceTo reads it: a blob sent to everyone is relevant to a
    // viewer wherever it looks from.
    if (alwaysRelevant != 0 || !sendOnlyVisible)
        return false;
    at = getPosition();
    return true;
}

void CBlob::relevanceTo(const RelevanceViewers& viewers, std::vector<u8>& relevant)
{
    // Each viewer's answer: none without a player or for a player whose blob
    // is on another map; yes when the blob goes to everyone or the player
    // controls it; otherwise whether the blob lies within the view box
    // around the viewer. The box test runs over the viewers' positions side
    // by side (the blob's position and the box taken once); the viewers a
    // blob's controller or a map can change the answer of are taken after
    // it, only when there may be such viewers.
    const size_t count = viewers.size();
    relevant.resize(count);
    u8* const out = relevant.data();
    if (alwaysRelevant != 0 || !sendOnlyVisible) {
        std::fill_n(out, count, u8(1));
    } else {
        const Vec2f position = getPosition();
        const ViewBox box = viewBox();
        const f32* const x = viewers.x.data();
        const f32* const y = viewers.y.data();
        for (size_t i = 0; i < count; ++i)
            out[i] = u8(withinView(Vec2f(x[i], y[i]), position, box));
        if (const CPlayer* const controller = controllerPlayer)
            for (size_t i = 0; i < count; ++i)
                if (viewers.list[i].player == controller)
                    out[i] = 1;
    }
    const CMap* const ownMap = map;
    if (!viewers.allPresentOn(ownMap))
        for (size_t i = 0; i < count; ++i) {
            const RelevanceViewer& v = viewers.list[i];
            if (v.player == nullptr || (v.hasBlob && v.blobMap != ownMap))
                out[i] = 0;
        }
}

void CBlob::setReplicationReads() const
{
    // What the step reads of a blob that is due: isDeltaDue's marks (the
    // scripts' and the entity's lie before the net object part), the delta
    // key's and the relevance test's fields, the components and the look
    // ahead's pointers; then the net object part's own.
    const char* const net = reinterpret_cast<const char*>(static_cast<const CNetObject*>(this));
    auto field = [net](const void* at, size_t size) {
        const s32 begin = s32(static_cast<const char*>(at) - net);
        return ByteRange{begin, begin + s32(size)};
    };
    std::vector<ByteRange> ranges = netPartReplicationReads();
    for (const ByteRange& range :
         {field(&initialised, sizeof initialised), field(&brokenScripts, sizeof brokenScripts),
          field(&invalid, sizeof invalid), field(&dead, sizeof dead), field(&controllerPlayer, sizeof controllerPlayer),
          field(&deadFlag, sizeof deadFlag), field(&position, sizeof position), field(&sprite, sizeof sprite),
          field(&shape, sizeof shape), field(&movement, sizeof movement), field(&components, sizeof components),
          field(&map, sizeof map), field(&alwaysRelevant, sizeof alwaysRelevant),
          field(&inventoryBlob, sizeof inventoryBlob), field(&lightOn, sizeof lightOn),
          field(&activeFlag, sizeof activeFlag), field(&sendOnlyVisible, sizeof sendOnlyVisible),
          field(&deltaInterval, sizeof deltaInterval)})
        ranges.push_back(range);
    std::sort(ranges.begin(), ranges.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    CNetObject::setReplicationReads(std::move(ranges));
}

void CBlob::prefetchForReplication() const
{
    CNetObject::prefetchForReplication();
    // The component list's lines (the next step reads them).
    const uintptr_t first = reinterpret_cast<uintptr_t>(components.data());
    const uintptr_t end = first + components.size() * sizeof(CBlobComponent*);
    for (uintptr_t line = first & ~uintptr_t(63); line < end; line += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(line));
}

void CBlob::prefetchForDeltaRead(int stage) const
{
    CNetObject::prefetchForDeltaRead(stage);
    switch (stage) {
    case 0:
        prefetchStirred();
        __builtin_prefetch(&lastCorrectState);
        __builtin_prefetch(&deadFlag);
        __builtin_prefetch(&activeFlag);
        __builtin_prefetch(&inventoryBlob);
        __builtin_prefetch(&components);
        __builtin_prefetch(&movement);
        __builtin_prefetch(&controllerPlayer);
        break;
    case 1:
        __builtin_prefetch(lastCorrectState.getBytes(), 1);
        if (!components.empty())
            __builtin_prefetch(components.data());
        break;
    default:
        for (const CBlobComponent* component : components)
            component->prefetchForDeltaRead(stage - 2);
        break;
    }
}

void CBlob::prefetchPartHeadsForReplication() const
{
    // Of each component, the lines the delta key and WriteDelta read: its
    // first (its class) and the base's `blob` and `active`; a class's
    // further fields come with the parts.
    for (const CBlobComponent* component : components) {
        __builtin_prefetch(component);
        __builtin_prefetch(&component->blob);
        __builtin_prefetch(&component->active);
    }
}

void CBlob::prefetchPartsForReplication() const
{
    for (const CBlobComponent* component : components)
        component->prefetchForReplication();
}

void CBlob::prefetchPartsPointedForReplication() const
{
    for (const CBlobComponent* component : components)
        component->prefetchPointedForReplication();
}

void CBlob::setTeamNum(u8 team)
{
    if (team == teamNum)
        return;
    const u8 oldTeam = teamNum;
    teamNum = team;
    if (deadFlag)
        return;
    if (respawnPoint)
        respawnPoint->team = team;
    CWorldState* world = getWorldState();
    if (world && world->rules)
        world->rules->OnBlobChangeTeam(this, oldTeam);
    // A sprite that loads its own texture takes the new team's colours.
    if (sprite && sprite->reloadOnPlayerChange)
        sprite->PlayerInfoChanged();
    if (processHostsServer() && initialised) {
        CBitStream body;
        body.write_u16(netId);
        body.write_u8(team);
        if (CPlayer::localPlayer)
            server_SendOnceExcept(body, 65, CPlayer::localPlayer->peer, netId);
        else
            server_SendOnce(body, 65, netId);
    }
    if (controllerPlayer)
        controllerPlayer->infoChanged = true;
    CScriptManager* manager = getScriptManager();
    AngelScript::asIScriptContext* context = manager ? manager->getSharedContext() : nullptr;
    const bool server = processHostsServer();
    for (size_t i = 0; i < getScripts().size() && context; ++i) {
        CScriptFile* file = getScripts()[i];
        if (!file || !file->getModule())
            continue;
        if (server && ((!file->runsOnServer && file->runsOnClient) || file->broken))
            continue;
        AngelScript::asIScriptFunction* hook = file->hook(ScriptHook::Blob_onChangeTeam);
        if (!hook)
            continue;
        context->PushState();
        context->Prepare(hook);
        context->SetArgObject(0, this);
        context->SetArgDWord(1, oldTeam);
        file->Execute(context);
        context->PopState();
    }
}
