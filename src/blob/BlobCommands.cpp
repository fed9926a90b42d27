// Blob commands: sending, relaying, the engine commands and the receipt of
// commands from peers.
#include <cstdio>

#include <angelscript.h>

#include "app/ApplicationState.h"
#include "data/BitStream.h"
#include "rules/WorldState.h"
#include "blob/Blob.h"
#include "components/Attachment.h"
#include "components/BlobComponent.h"
#include "components/Inventory.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/HashedStringTable.h"
#include "net/OnceMessages.h"
#include "app/ProcessRole.h"
#include "rules/Player.h"
#include "rules/StatisticsHooks.h"
#include "rules/Rules.h"
#include "script/ScriptFile.h"
#include "script/ScriptHooks.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

namespace {
// Packs blob commands into a stream, runs them and passes them between server and clients. A
// packet holds the net id, the parameter size in bits, the wire id and then the parameters; script
// ids travel 19 higher than scripts know them, which leaves the numbers below 19 to the engine. On
// the server a sent command runs first and is relayed only if its parameters could be read, while
// a client hands it to the server and runs what comes back. On receipt the server first checks
// whether the sending player may ask for the command. All handlers of one command share one
// parameter stream, so its read position must be put back between them.
constexpr u8 kOnceCommand = 70;
// The highest script id, 235, travels as 254, so no valid script command reaches this value.
constexpr u8 kNoCommand = 255;
// Net id 16 bits, parameter size 32 and wire id 8 make 56, the bit where the parameters start. It
// must change together with buildCommandStream.
constexpr u32 kHeaderBits = 56;

// These numbers travel between peers, so both ends must agree on them, and a new one must stay
// below 19 to keep clear of the script commands.
enum EngineCommand : u8 {
    CMD_ATTACH = 2,
    CMD_DETACH = 3,
    CMD_PUTOUTINVENTORY = 4,
    CMD_TRANSFERINVENTORY = 5,
    CMD_SHOWINVENTORY = 6,
    CMD_PUTIN_OTHER_INVENTORY = 7,
    CMD_HIT = 8,
    CMD_HITMAP = 9,
    CMD_ATTACHPOINT_ATTACH = 10,
    CMD_ATTACHPOINT_DETACH = 11,
    CMD_SUICIDE = 14,
    CMD_INVENTORY_PUTININVENTORY = 16,
    CMD_SYNC_QUANTITY = 17,
    CMD_SYNC_HEALTH = 18,
};

void warn(const char* format, auto... args)
{
    if (CConsole* console = getConsole())
        console->printf(ConsoleColour::WARNING, format, args...);
}

void error(const char* text)
{
    if (CConsole* console = getConsole())
        console->print(text, ConsoleColour::ERROR);
}

bool isLive(CBlob* blob) { return blob && blob->isAlive(); }

// A blob named by a net id in command parameters: 0 and the reserved ids
// print the net layer's line; only a live blob counts.
CBlob* namedBlob(u16 id, bool reportZero)
{
    if (id == 0) {
        if (reportZero)
            error("Net object not found. Id = 0");
        return nullptr;
    }
    return CBlob::getLiveBlobByNetworkID(id);
}

const char* nameOf(CBlob* blob) { return blob ? blob->blobName.c_str() : "null"; }

// The reach test: the distance between two blobs is below 1.32 times the sum
// of their radii (no shape: position (0, 0) and radius 0).
bool isWithinReach(CBlob* from, CBlob* target)
{
    // A missing target passes, so that the command goes on to its handler, which looks the blob up
    // again and reports it.
    if (!target)
        return true;
    if (!from)
        return false;
    const Vec2f d = from->getPosition() - target->getPosition();
    // With radii 8 and 12 the limit is 1.32 * 20 = 26.4, so a distance of 26 passes and 27 does
    // not. The comparison is strict: two blobs of radius 0 are out of reach even at the same spot.
    return d.getLength() < 1.32f * (from->getRadius() + target->getRadius());
}

// The stream a command travels in.
void buildCommandStream(CBitStream& stream, u16 netId, u8 wireId, const CBitStream& params)
{
    // ReceiveBlobCommand reads these fields in the same order and widths.
    stream.write_u16(netId);
    // The size is in bits, not bytes, because parameters may end in the middle of a byte.
    stream.write_u32(params.getBitsUsed());
    stream.write_u8(wireId);
    if (params.getBitsUsed() > 0)
        stream.writeBitStream(&params, 0, static_cast<s32>(params.getBitsUsed()));
}

// The three blobs that commands 5 and 16 name: a thing that lies in the
// source's inventory, the blob acting, and the source; each looked up and
// reported under the command's name. The source's careful access check asks
// about the acting blob, or with `askForThing` about the thing itself.
// Null when a check fails.
struct InventoryMove
{
    CBlob* thing = nullptr;
    CBlob* actor = nullptr;
    CBlob* source = nullptr;
};

// The checks stop at the first failure, so after a false result the later fields of the move may
// still be null. Callers use the move only when this returns true.
bool checkInventoryMove(const char* command, u16 thingId, u16 actorId, u16 sourceId, bool askForThing,
                        InventoryMove& move)
{
    move.thing = namedBlob(thingId, false);
    if (!move.thing) {
        warn("%s: invalid blob %i", command, int(thingId));
        return false;
    }
    const char* thingName = move.thing->blobName.c_str();
    move.actor = namedBlob(actorId, false);
    if (!move.actor) {
        warn("%s: invalid caller %i for blob %s [%i]", command, int(actorId), thingName, int(thingId));
        return false;
    }
    move.source = namedBlob(sourceId, false);
    if (!move.source) {
        warn("%s: invalid from %i for blob %s [%i]", command, int(sourceId), thingName, int(thingId));
        return false;
    }
    // This refusal prints nothing, unlike the others. A source without the careful flag skips the
    // question altogether.
    if (move.source->checkInventoryAccessibleCarefully &&
        !move.source->isInventoryAccessible(askForThing ? move.thing : move.actor))
        return false;
    // The thing must lie in the source's inventory at this moment; it may have moved since the
    // command was sent.
    if (move.thing->inventoryBlob != move.source) {
        warn("%s: client has blob in wrong inventory %s [%i] instead of %s", command, move.source->blobName.c_str(),
             int(sourceId), nameOf(move.thing->inventoryBlob));
        return false;
    }
    return true;
}

// Given to the relay as the peer to leave out, since the command has already run in this process.
// It is null when there is no local player.
_ENetPeer* localPeer() { return CPlayer::localPlayer ? CPlayer::localPlayer->peer : nullptr; }

// Whether a client's player may have the server run this command: ids the
// server sends to clients never; script commands always (their scripts judge
// them); engine commands only for a blob the player controls, directly or as
// the caller or requester the parameters name, within reach.
bool clientMaySend(CBlob* receiver, u8 wireId, const CBitStream& paramsIn, CPlayer* player)
{
    // A peer that has no player yet may not send any blob command.
    if (!player)
        return false;
    if (wireId >= 19)
        return wireId != kNoCommand;
    // The permission check reads from a copy, which leaves the read position of the real
    // parameters alone for the handler.
    CBitStream params(paramsIn);
    params.ResetBitIndex();
    // A null blob counts as not controlled, so the results of failed lookups can be passed in
    // directly.
    auto controls = [&](CBlob* blob) { return blob && blob->controllerPlayer == player; };
    u16 a = 0, b = 0, c = 0;
    switch (wireId) {
    case CMD_HIT:
    case CMD_HITMAP:
    case CMD_ATTACHPOINT_ATTACH:
    case CMD_ATTACHPOINT_DETACH:
    case CMD_SYNC_QUANTITY:
    case CMD_SYNC_HEALTH:
        return false;
    case CMD_ATTACH: {
        if (!params.saferead_u16(a) || !params.saferead_u16(b))
            return false;
        CBlob* requester = namedBlob(b, false);
        // The receiver is preferred when the player controls both; the reach is then measured from
        // it and not from the requester.
        CBlob* actor = controls(receiver) ? receiver : (controls(requester) ? requester : nullptr);
        return actor && isWithinReach(actor, namedBlob(a, false));
    }
    case CMD_DETACH:
        if (!params.saferead_u16(a))
            return false;
        return controls(receiver) || controls(namedBlob(a, false));
    case CMD_PUTOUTINVENTORY:
    case CMD_PUTIN_OTHER_INVENTORY:
    case CMD_SHOWINVENTORY: {
        // Only the put-out command has an item id ahead of the caller id; for the other two the
        // caller is the first value.
        if (wireId == CMD_PUTOUTINVENTORY && !params.saferead_u16(a))
            return false;
        if (!params.saferead_u16(b))
            return false;
        CBlob* caller = namedBlob(b, false);
        // For showing an inventory, control of the receiver is enough whoever the caller is. The
        // other two commands also need the caller to be the receiver itself, or they fall to the
        // test below.
        if (controls(receiver) && (caller == receiver || wireId == CMD_SHOWINVENTORY))
            return true;
        return controls(caller) && (caller == receiver || isWithinReach(caller, receiver));
    }
    case CMD_TRANSFERINVENTORY: {
        if (!params.saferead_u16(a) || !params.saferead_u16(b) || !params.saferead_u16(c))
            return false;
        CBlob* caller = namedBlob(b, false);
        CBlob* source = namedBlob(c, false);
        // A player acting on its own inventory needs no reach test, which a blob of radius 0 would
        // fail even against itself.
        return controls(caller) && (source == caller || isWithinReach(caller, source));
    }
    case CMD_INVENTORY_PUTININVENTORY: {
        if (!params.saferead_u16(a) || !params.saferead_u16(b) || !params.saferead_u16(c))
            return false;
        // The blob stored must be at hand too: the player's own blob, one
        // it carries, or one within its reach.
        CBlob* source = namedBlob(c, false);
        CBlob* stored = namedBlob(b, false);
        CBlob* actor = controls(receiver) ? receiver : (controls(source) ? source : nullptr);
        auto atHand = [&](CBlob* blob) {
            // Missing blobs pass here as they do in isWithinReach, and checkInventoryMove turns
            // them down later with a warning.
            return !blob || blob == actor || blob->isAttachedTo(actor) || isWithinReach(actor, blob);
        };
        return actor && atHand(source) && atHand(receiver) && atHand(stored);
    }
    default:
        // Covers the engine ids not named above, among them CMD_SUICIDE: a player may ask this of
        // its own blob only.
        return controls(receiver);
    }
}
} // namespace

void CBlob::SendRawCommand(u8 wireId, CBitStream& params, bool relay)
{
    if (!isAlive() || wireId == kNoCommand)
        return;
    CBitStream stream;
    buildCommandStream(stream, netId, wireId, params);
    if (processHostsServer()) {
        // HandleEngineCommand takes the current position as the start of the parameters and
        // returns to it for each reader, so the header must be skipped first.
        stream.SetBitIndex(kHeaderBits);
        // False means that the parameters were too short. An action that was merely turned down
        // still gives true and is relayed.
        if (!HandleEngineCommand(wireId, stream)) {
            error("Server: Bad advanced command");
            // A command whose parameters did not read is not passed on.
            return;
        }
        if (relay) {
            // The handler has moved the read position, so the stream goes back to its header
            // before it is sent.
            stream.ResetBitIndex();
            server_SendOnceExcept(stream, kOnceCommand, localPeer(), netId);
        }
        return;
    }
    // A client asks the server, through its pump to it.
    client_AddOnce(stream, kOnceCommand);
}

void CBlob::QueueRawCommand(u8 wireId, CBitStream& params)
{
    // Unlike SendRawCommand, this does not run the command in the calling process: the server only
    // relays it to the others.
    if (!isAlive() || wireId == kNoCommand)
        return;
    CBitStream stream;
    buildCommandStream(stream, netId, wireId, params);
    if (processHostsServer())
        server_SendOnceExcept(stream, kOnceCommand, localPeer(), netId);
    else
        client_AddOnce(stream, kOnceCommand);
}

void CBlob::server_SendCommandToPlayer(u8 cmd, CBitStream& params, CPlayer* player)
{
    if (!processHostsServer())
        return;
    // Adding 19 to 236 gives 255, the value for no command, and 237 would wrap round to 0 and land
    // among the engine ids.
    if (cmd >= 236) {
        error("Cmd numbers count exceeded or cmd not initialized");
        return;
    }
    if (!isAlive() || !player)
        return;
    // A script command with id 101 travels as 120.
    const u8 wireId = static_cast<u8>(cmd + 19);
    CBitStream stream;
    buildCommandStream(stream, netId, wireId, params);
    stream.SetBitIndex(kHeaderBits);
    // The server runs the command as well, although only one player is to receive it.
    if (!HandleEngineCommand(wireId, stream))
        error("Server: Bad advanced command to player");
    // The command is still sent as it was asked.
    if (player->peer == localPeer() || isPlayingBackNetRecording())
        return;
    // A client that has not been told of this blob could not match the net id to anything, so
    // nothing is sent to it.
    const s32 pump = pumpIdOfPeer(player->peer);
    if (pump < 0 || !isKnownTo(static_cast<u32>(pump)))
        return;
    stream.ResetBitIndex();
    pump_AddOnce(pump, stream, kOnceCommand);
}

void CBlob::SendScriptCommand(u32 scriptId, CBitStream& params, bool relay)
{
    // The test comes before the narrowing to a byte; an id of 300 would otherwise lose its high
    // bits and pass for another command.
    if (scriptId >= 236) {
        error("Cmd numbers count exceeded or cmd not initialized");
        return;
    }
    SendRawCommand(static_cast<u8>(scriptId + 19), params, relay);
}

// Returns false only when an engine command's parameters cannot be read. A case that ends in
// break, even after a warning, goes on to the components and gives true. The caller must have set
// the stream to the first parameter.
bool CBlob::HandleEngineCommand(u8 wireId, CBitStream& params)
{
    Stir();
    // Everything that reads the parameters after the switch is first taken back to this bit.
    const u32 start = params.getBitIndex();
    const bool server = processHostsServer();
    u16 a = 0, b = 0;
    s16 s = 0;
    u8 byte = 0;
    switch (wireId) {
    case CMD_ATTACH:
        if (!params.saferead_u16(a) || !params.saferead_u16(b) || !params.saferead_u8(byte))
            return false;
    {
        CBlob* target = namedBlob(a, false);
        if (!attachment || !isLive(target)) {
            warn("CMD_ATTACH: invalid blob %i %i", int(a), int(byte));
            break;
        }
        // A point index past the list or an occupied point changes nothing.
        AttachmentPoint* point = attachment->getPoint(byte);
        if (point && !point->isOccupied() && isWithinReach(this, target))
            server_AttachTo(target, s32(byte));
        break;
    }
    case CMD_DETACH: {
        if (!params.saferead_u16(a))
            return false;
        CBlob* holder = namedBlob(a, true);
        // The named blob is the holder and the receiver is what gets detached from it.
        if (attachment && isLive(holder))
            holder->server_DetachFrom(this);
        break;
    }
    case CMD_PUTOUTINVENTORY: {
        // A client skips the case before reading anything, but its components still get the
        // command below.
        if (!server)
            break;
        if (!params.saferead_u16(a) || !params.saferead_u16(b))
            return false;
        CBlob* item = namedBlob(a, false);
        if (!item) {
            warn("CMD_PUTOUTINVENTORY: invalid blob %i", int(a));
            break;
        }
        if (!inventory || !inventory->isInInventory(item)) {
            warn("CMD_PUTOUTINVENTORY: client has blob in wrong inventory %s [%i]", item->blobName.c_str(), int(a));
            break;
        }
        CBlob* caller = namedBlob(b, false);
        if (!caller) {
            warn("CMD_PUTOUTINVENTORY: invalid caller %i for blob %s [%i]", int(b), item->blobName.c_str(), int(a));
            // Without a caller the item still leaves the inventory; there is just nobody to pick
            // it up.
            inventory->RemoveItem(item);
            break;
        }
        if (checkInventoryAccessibleCarefully && !isInventoryAccessible(caller))
            break;
        CBlob* carried = caller->getCarriedBlob();
        // The extra ids are read only when the caller has something in its hands.
        if (carried) {
            // The further items named after the caller come out first.
            while ((params.getBitIndex() + 7) / 8 < params.getBytesUsed()) {
                u16 more = 0;
                // A leftover that is too short for an id ends the loop but not the command, so the
                // named item is still taken out.
                if (!params.saferead_u16(more)) {
                    warn("CMD_PUTOUTINVENTORY: buffer not at end, but cannot read more blobs");
                    break;
                }
                server_PutOutInventory(namedBlob(more, false));
            }
        }
        if (inventory)
            inventory->RemoveItem(item);
        // The order makes the swap work: the item leaves first, which can free room if the caller
        // owns this inventory, then the carried blob is stored, and only then are the hands free
        // for the item. Life is tested again because the calls before may have ended it.
        if (carried && isLive(carried))
            caller->server_PutInInventory(carried);
        if (isLive(caller) && isLive(item))
            caller->server_Pickup(item, false);
        break;
    }
    case CMD_TRANSFERINVENTORY: {
        u16 c = 0;
        if (!params.saferead_u16(a) || !params.saferead_u16(b) || !params.saferead_u16(c))
            return false;
        InventoryMove move;
        // Both server and client make these checks; the move itself is for the server alone.
        if (!checkInventoryMove("CMD_TRANSFERINVENTORY", a, b, c, false, move))
            break;
        CBlob* item = move.thing;
        CBlob* caller = move.actor;
        CBlob* source = move.source;
        // The condition itself tries to store the item with the caller, so the block runs only
        // after that attempt has failed.
        if (server && source->inventory && !caller->server_PutInInventory(item)) {
            // No room with the caller: what it carries goes to the source
            // and the item into its hands.
            if (CBlob* carried = caller->getCarriedBlob())
                source->server_PutInInventory(carried);
            if (isLive(caller) && isLive(item))
                caller->server_Pickup(item, false);
        }
        // Runs on clients too, so that the caller's menus close there as well.
        if (isLive(caller))
            caller->ClearMenus();
        break;
    }
    case CMD_SHOWINVENTORY:
        if (!params.saferead_u16(a))
            return false;
        // The warning in the else branch is for ids 1 to 0xFFF9 only, because namedBlob has
        // already reported 0 and the reserved ids.
        if (CBlob* caller = namedBlob(a, true))
            ShowInventoryFor(caller);
        else if (a != 0 && a < 0xFFFA)
            warn("CMD_SHOWINVENTORY: invalid caller %i", int(a));
        break;
    case CMD_PUTIN_OTHER_INVENTORY: {
        if (!server)
            break;
        if (!params.saferead_u16(a))
            return false;
        CBlob* caller = namedBlob(a, true);
        if (!caller) {
            if (a != 0 && a < 0xFFFA)
                warn("CMD_PUTIN_OTHER_INVENTORY: invalid caller %i", int(a));
            break;
        }
        // The receiver is the container here: it takes whatever the caller carries, or nothing
        // happens when the hands are empty.
        if (isInventoryAccessible(caller))
            if (CBlob* carried = caller->getCarriedBlob())
                server_PutInInventory(carried);
        break;
    }
    case CMD_HITMAP: {
        f32 values[5] = {};
        // Five floats and one byte, 21 bytes in all, must be present before the hit is handled; a
        // short stream changes nothing.
        for (f32& value : values)
            if (!params.saferead_f32(value))
                return false;
        if (!params.saferead_u8(byte))
            return false;
        HandleHitMap(Vec2f(values[0], values[1]), Vec2f(values[2], values[3]), values[4], byte);
        break;
    }
    case CMD_HIT:
        // The server sends the record; a client replays it.
        if (!server)
            ReplayHit(params);
        break;
    case CMD_ATTACHPOINT_ATTACH: {
        // Attachment points are brought into line on clients only.
        if (server)
            break;
        u32 hash = 0;
        // The socket flag travels as a byte, the controller flag as a bit.
        u8 pointId = 0, keysByte = 0, socketByte = 0;
        bool controllerBit = false;
        Vec2f offset;
        // The fields take 137 bits: the controller flag is a single bit, so the hash after it does
        // not start on a byte boundary. Changing the width or order of one field shifts all that
        // follow.
        if (!params.saferead_u8(pointId) || !params.saferead_u8(socketByte) || !params.saferead_u16(a) ||
            !params.saferead_f32(offset.X) || !params.saferead_f32(offset.Y) || !params.saferead_u8(keysByte) ||
            !params.saferead_bool(controllerBit) || !params.saferead_u32(hash))
            return false;
        CBlob* occupant = namedBlob(a, false);
        // Both blobs need an attachment component, not just the one that owns the point.
        if (!isLive(occupant) || !attachment || !occupant->attachment)
            break;
        AttachmentPoint* point = attachment->getAttachmentPointByID(pointId);
        // A client may lack a point that the server has. It is made here under the server's id, so
        // that later commands with that id find it instead of adding another.
        if (!point) {
            point = attachment->AddAttachmentPoint(getHashedStringTable().lookup(hash), socketByte != 0);
            point->id = pointId;
        }
        point->AttachBlob(occupant, keysByte, controllerBit, offset);
        break;
    }
    case CMD_ATTACHPOINT_DETACH: {
        if (server)
            break;
        if (!params.saferead_u16(a))
            return false;
        CBlob* occupant = namedBlob(a, false);
        if (isLive(occupant) && attachment)
            if (AttachmentPoint* point = attachment->getAttachmentWithBlob(occupant))
                point->DetachBlob();
        break;
    }
    case CMD_SUICIDE:
        // No parameters are read: the blob deals the hit to itself, from (0, 0) when it has no
        // shape.
        server_Hit(this, shape ? getPosition() : Vec2f(0, 0), Vec2f(0, 0), 10.0f, 11, false);
        break;
    case CMD_INVENTORY_PUTININVENTORY: {
        if (server) {
            u16 blobId = 0;
            // The third id is read as signed and cast back below without loss: 40000 arrives as
            // -25536 and becomes 40000 again.
            if (!params.saferead_u16(a) || !params.saferead_u16(blobId) || !params.saferead_s16(s))
                return false;
            // The blob to store goes into a container in the source's
            // inventory, or, when it does not fit, into its hands.
            InventoryMove move;
            // The names of the move shift in this command: the thing is the container that does
            // the picking up, and the actor is the blob to be stored.
            if (checkInventoryMove("CMD_INVENTORY_PUTININVENTORY", a, blobId, static_cast<u16>(s), true, move))
                move.thing->server_Pickup(move.actor, true);
        }
        // Whoever has this blob's inventory open sees it again.
        if (inventory)
            inventory->RefreshMenu();
        break;
    }
    // An id without a case is not an error; script commands come this way on to their hooks.
    default:
        break;
    }
    if (wireId >= 19) {
        if (StatisticsHooks* stats = statisticsHooks()) {
            // The statistics hook may read the parameters too, so it starts from the first one,
            // and the script hooks rewind again after it.
            params.SetBitIndex(start);
            stats->onBlobCommand(this, static_cast<u8>(wireId - 19), params);
        }
        CScriptManager* manager = getScriptManager();
        AngelScript::asIScriptContext* context = manager ? manager->getSharedContext() : nullptr;
        // The size is read on each pass and the list is indexed, so a hook that changes the list
        // does not leave an iterator dangling. Without a shared context no hook runs.
        for (size_t i = 0; i < getScripts().size() && context; ++i) {
            CScriptFile* file = getScripts()[i];
            if (!file || !file->getModule())
                continue;
            AngelScript::asIScriptFunction* hook = file->hook(ScriptHook::Blob_onCommand);
            if (!hook)
                continue;
            // A script already queued for removal gets no further commands, though it is still in
            // the list.
            if (std::find(pendingRemove.begin(), pendingRemove.end(), file) != pendingRemove.end())
                continue;
            // On the server a script marked for clients only is skipped, but one with neither mark
            // still runs. A client applies neither this test nor the one for broken scripts.
            if (server && ((!file->runsOnServer && file->runsOnClient) || file->broken))
                continue;
            // Without this the second script would start reading where the first one stopped.
            params.SetBitIndex(start);
            LentBitStream lent(params);
            // A command may be sent from a script that is itself running in the shared context.
            // Pushing the state lets the hook run nested, and the matching pop restores the outer
            // call.
            context->PushState();
            context->Prepare(hook);
            context->SetArgObject(0, this);
            // Scripts get their own number back: wire id 120 arrives as 101.
            context->SetArgByte(1, static_cast<AngelScript::asBYTE>(wireId - 19));
            context->SetArgObject(2, lent.handle());
            file->Execute(context);
            context->PopState();
        }
    }
    // Components see engine and script commands alike, with the wire id as it travelled and not
    // reduced by 19.
    for (size_t i = 0; i < components.size(); ++i) {
        params.SetBitIndex(start);
        components[i]->HandleCommand(wireId, params);
    }
    return true;
}

// False means that the packet could not be taken apart, so its reader has lost its place. A
// command that is refused or has no target still gives true, because its bits have been consumed.
bool ReceiveBlobCommand(CBitStream& in, _ENetPeer* sender)
{
    CConsole* console = getConsole();
    u16 netId = 0;
    u32 paramBits = 0;
    u8 wireId = 0;
    if (!in.saferead_u16(netId)) {
        if (console)
            console->printf(ConsoleColour::ERROR, "PACKET_SNAPSHOT_ONCE_ADVANCED_COMMAND: netid %i", int(netId));
        return false;
    }
    if (!in.saferead_u32(paramBits)) {
        if (console)
            console->printf(ConsoleColour::ERROR, "PACKET_SNAPSHOT_ONCE_ADVANCED_COMMAND: paramsSize %i", int(paramBits));
        return false;
    }
    if (!in.saferead_u8(wireId)) {
        if (console)
            console->printf(ConsoleColour::ERROR, "PACKET_SNAPSHOT_ONCE_ADVANCED_COMMAND: cmd %i", int(wireId));
        return false;
    }
    CApplicationState* app = getApplicationState();
    if (app && app->g_debug > 0)
        std::printf("ADV CMD: %i\n", int(wireId));
    const u32 at = in.getBitIndex();
    const u64 available = in.getBitsUsed() > at ? u64(in.getBitsUsed() - at) : 0;
    // The size comes from the peer, so it is held against the bits really left before anything is
    // copied.
    if (paramBits > available) {
        if (console)
            console->printf(ConsoleColour::ERROR, "PACKET_SNAPSHOT_ONCE_ADVANCED_COMMAND: paramsSize %i", int(paramBits));
        return false;
    }
    // The parameters get a stream of their own, starting at bit 0, so a handler cannot read on
    // into the next message.
    CBitStream params;
    if (paramBits > 0)
        params.writeBitStream(&in, static_cast<s32>(at), static_cast<s32>(paramBits));
    params.ResetBitIndex();
    // The packet moves past the parameters before any of the later returns. With 32 parameter bits
    // at bit 200 the next message starts at 232, however much the handler reads.
    in.SetBitIndex(at + paramBits);
    const bool fromClient = processHostsServer() && sender != nullptr;
    // Net id 0 addresses the rules instead of a blob.
    if (netId == 0) {
        CWorldState* world = getWorldState();
        if (fromClient && world && world->rules) {
            // A client may ask only for what its rules scripts added, and
            // only once it is a player.
            CPlayer* player = CPlayer::findByPeer(sender);
            if (!player || !world->rules->isAddedCommandWireId(wireId)) {
                if (console)
                    console->printf(ConsoleColour::WARNING, "Refused rules command %i from %s", int(wireId),
                                    player ? player->getUsername().c_str() : "unknown");
                return true;
            }
        }
        if (world && world->rules) {
            // The rules take the same layout with the header in front, so the packet is put
            // together again.
            CBitStream whole;
            buildCommandStream(whole, 0, wireId, params);
            world->rules->SendCommand(whole, true);
        }
        return true;
    }
    CNetObject* object = CNetObject::getByNetworkID(netId);
    if (!object) {
        // Only a client reports the missing object; the server drops the command without a word.
        if (console && !processHostsServer())
            console->printf(ConsoleColour::WARNING,
                            "PACKET_SNAPSHOT_ONCE_ADVANCED_COMMAND: Object for command not found %i", int(netId));
        return true;
    }
    auto* blob = dynamic_cast<CBlob*>(object);
    // Both the real type and the class number, 11 to 14, must say that this is a blob.
    if (!blob || object->netClass < 11 || object->netClass > 14) {
        if (console)
            console->printf(ConsoleColour::WARNING, "PACKET_SNAPSHOT_ONCE_ADVANCED_COMMAND: Cmd sent: Shouldn't get here %i",
                            int(netId));
        return true;
    }
    if (!blob->isAlive()) {
        if (console)
            console->printf(ConsoleColour::WARNING, "PACKET_SNAPSHOT_ONCE_ADVANCED_COMMAND: object destroyed %i",
                            int(netId));
        return true;
    }
    if (fromClient) {
        CPlayer* player = CPlayer::findByPeer(sender);
        if (!clientMaySend(blob, wireId, params, player)) {
            if (console)
                console->printf(ConsoleColour::WARNING, "Refused command %i from %s for blob %s [%i]", int(wireId),
                                player ? player->getUsername().c_str() : "unknown", blob->blobName.c_str(),
                                int(netId));
            return true;
        }
    }
    if (!processHostsServer()) {
        // A client runs what the server relays; it does not send it back.
        blob->HandleEngineCommand(wireId, params);
        return true;
    }
    // Runs the command here and then relays it. The relay leaves out the local peer and not the
    // sender, so the asking client is not excluded from it.
    blob->SendRawCommand(wireId, params, true);
    return true;
}
