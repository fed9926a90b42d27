// The blob's side of attachment: making and undoing pairs of points between
// two blobs, what a blob does when one of its points is occupied or freed,
// the attach queries, and carrying (attachment to the holder's socket named
// "PICKUP"): picking up, dropping, putting away, and counting and taking
// blobs by name from what a blob holds.
#include <algorithm>
#include <vector>

#include <angelscript.h>

#include "app/Entity.h"
#include "rules/WorldState.h"
#include "blob/Blob.h"
#include "blob/BlobHookRuns.h"
#include "components/Attachment.h"
#include "components/Inventory.h"
#include "components/Shape.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "net/SessionSettings.h"
#include "app/ProcessRole.h"
#include "rules/Player.h"
#include "rules/StatisticsHooks.h"
#include "script/ScriptFile.h"
#include "script/ScriptHooks.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"
#include "script/ScriptTrace.h"

namespace {
// DropCarried sends this command to the carried blob, with the carrier's network id as the only
// parameter.
constexpr u8 kCmdDetach = 3;
const char* const kPickup = "PICKUP";

bool live(CBlob* blob) { return blob && blob->isAlive(); }

// The occupied points of a blob (all of them, or its plugs only), each held
// by a reference until the caller is done: hooks run while the list is
// walked may change the points.
struct HeldPoints
{
    HeldPoints(CAttachment* attachment, bool plugsOnly)
    {
        // Empty points are left out, and with plugsOnly the sockets too. A null attachment gives
        // an empty list, so callers can walk it without a test.
        if (attachment)
            for (AttachmentPoint* point : attachment->getPoints())
                if (point->isOccupied() && (!plugsOnly || !point->socket)) {
                    point->AddRef();
                    list.push_back(point);
                }
    }
    ~HeldPoints()
    {
        for (AttachmentPoint* point : list)
            point->Release();
    }
    // A copy would release the same points a second time in its destructor, so copying is ruled
    // out.
    HeldPoints(const HeldPoints&) = delete;
    HeldPoints& operator=(const HeldPoints&) = delete;
    std::vector<AttachmentPoint*> list;
};

// A blob that is going (killed, invalid or removed) lets go of its partners
// without detach handling: no hook gets a blob on its way out.
void letGo(CBlob& self, AttachmentPoint* point)
{
    // Read before the point forgets its occupant: the partner is needed below to clear the other
    // half of the pair.
    CBlob* partner = point->getOccupied();
    point->ForgetOccupant();
    if (self.attachment && point->owner == self.attachment)
        self.attachment->PointDetached(point);
    if (!partner || !partner->attachment)
        return;
    // The walk goes on after a match, because the partner may name this blob on more than one of
    // its points.
    for (AttachmentPoint* other : partner->attachment->getPoints())
        if (other->getOccupied() == &self) {
            other->ForgetOccupant();
            partner->attachment->PointDetached(other);
        }
}

// The common body of DetachAll and DetachFromAll. It does nothing without a session, without a
// world, or once the world has stopped.
void releasePoints(CBlob& self, bool plugsOnly)
{
    CWorldState* world = getWorldState();
    if (!sessionExists() || !world || world->worldStopped || !self.attachment)
        return;
    HeldPoints held(self.attachment, plugsOnly);
    for (AttachmentPoint* point : held.list) {
        // Checked anew for each point: a hook run by an earlier detach may have freed this one, or
        // taken the attachment component away from the blob.
        if (!point->isOccupied() || !self.attachment || point->owner != self.attachment)
            continue;
        // Asked inside the loop, since a hook may kill this blob halfway through. The points still
        // left then go through letGo, without detach handling.
        if (self.isAlive())
            point->DetachBlob();
        else
            letGo(self, point);
    }
}

bool isServer() { return processHostsServer(); }

// Whether `from` holds `target` on one of its sockets, or holds a blob that
// does, however long the chain: attaching `from` to `target` would then make
// a ring of blobs that carry one another, which nothing ever lets fall.
bool holdsThroughSockets(CBlob& from, const CBlob* target)
{
    // This list is both the queue and the record of visited blobs. It is walked by index because
    // push_back may move its storage. If A holds B and B holds C, asking A about C grows the list
    // from {A} to {A, B}, and C is then found on a socket of B.
    std::vector<CBlob*> seen{&from};
    for (size_t i = 0; i < seen.size(); ++i) {
        CBlob* holder = seen[i];
        if (!holder->attachment)
            continue;
        for (AttachmentPoint* point : holder->attachment->getPoints()) {
            // Only sockets lead down the chain. A plug's occupant is the blob that holds this one,
            // so following it would climb to the holder.
            CBlob* held = point->socket ? point->getOccupied() : nullptr;
            if (!held)
                continue;
            if (held == target)
                return true;
            // Each blob is queued once, so the walk ends even if the blobs already form a ring.
            if (std::find(seen.begin(), seen.end(), held) == seen.end())
                seen.push_back(held);
        }
    }
    return false;
}
} // namespace

// ---- Making and undoing pairs -----------------------------------------------------

bool CBlob::server_AttachTo(CBlob* blob, AttachmentPoint* ap)
{
    // Every server_AttachTo and server_Pickup form that makes a pair ends here. The point must be
    // a socket: this blob becomes the holder and the other blob gives the plug.
    if (!blob || !ap || !attachment || !blob->attachment || !isServer() || !ap->socket)
        return false;
    // A point of another blob, or one whose blob is gone, makes no pair here;
    // nor does a blob that already holds this one, directly or down a chain.
    if (ap->owner != attachment || blob == this || !live(blob) || holdsThroughSockets(*blob, this))
        return false;
    AttachmentPoint* plug = nullptr;
    // The two halves of a pair are matched by name, and the first plug with the socket's name is
    // taken.
    for (AttachmentPoint* point : blob->attachment->getPoints())
        if (!point->socket && point->name == ap->name) {
            plug = point;
            break;
        }
    // A blob without a plug of that name gets one made on the spot, with the socket's key mask, so
    // it need not have declared the point beforehand.
    if (!plug) {
        plug = blob->attachment->AddAttachmentPoint(ap->name, false);
        plug->keysToTake = ap->keysToTake;
    }
    // Both points are kept referenced until the two AttachBlob calls are over, as the second call
    // still needs both after the first has run.
    plug->AddRef();
    ap->AddRef();
    // The values cross over: each point is given the keys, controller and offset of its opposite.
    // Only the low eight bits of a key mask are passed, so 0x1FF arrives as 0xFF.
    ap->AttachBlob(blob, static_cast<u8>(plug->keysToTake & 0xFF), plug->controller, plug->offset);
    plug->AttachBlob(this, static_cast<u8>(ap->keysToTake & 0xFF), ap->controller, ap->offset);
    ap->Release();
    plug->Release();
    return true;
}

bool CBlob::server_AttachTo(CBlob* blob, const std::string& name)
{
    if (blob == this || !attachment || !isServer())
        return false;
    // A name that yields no point needs no test here, because the overload that takes a point
    // refuses null.
    return server_AttachTo(blob, attachment->getAttachmentPointByName(name));
}

bool CBlob::server_AttachTo(CBlob* blob, s32 attachmentIndex)
{
    if (blob == this || !isServer() || !attachment)
        return false;
    return server_AttachTo(blob, attachment->getPoint(attachmentIndex));
}

bool CBlob::server_DetachFrom(CBlob* blob)
{
    if (!isServer() || !blob || !attachment)
        return false;
    HeldPoints held(attachment, false);
    bool freed = false;
    // The occupant is compared when the point's turn comes, not when the list was made. Two blobs
    // joined at several points are parted in one call, and a single freed point is enough for a
    // true result.
    for (AttachmentPoint* point : held.list)
        if (point->getOccupied() == blob && point->DetachBlob())
            freed = true;
    return freed;
}

void CBlob::DetachAll() { releasePoints(*this, false); }
// Frees the plugs only: the blob leaves its holders but keeps what its own sockets hold.
void CBlob::DetachFromAll() { releasePoints(*this, true); }

void CBlob::server_DetachAll()
{
    if (isServer())
        DetachAll();
}

void CBlob::server_DetachFromAll()
{
    if (isServer())
        DetachFromAll();
}

// Handles one side of a new pair. The blobs are stirred, the attached one is made active and the
// attachment component is told before the statistics and script hooks run, so hooks find that work
// done.
void CBlob::HandleAttach(CBlob* attached, AttachmentPoint* point)
{
    if (!attached || !point)
        return;
    Stir();
    attached->Stir();
    // Something picked up has to move with its holder, so a static shape is released. Sockets with
    // other names leave the shape as it was.
    if (attached->shape && point->socket && point->name == kPickup)
        attached->shape->SetStatic(false);
    // The open inventory menu is refilled by the menus, which a server has none of.
    if (!attached->isDead() && !attached->activeFlag) {
        // An inactive blob that gets attached comes back into play: it is queued for the map, and
        // a removal still waiting is cancelled so that it can't undo this.
        attached->pendingMapAdd = true;
        attached->pendingMapRemove = false;
        // Walks a copy of the list, so a component that changes the blob's components while being
        // switched on does not upset the loop. Each one returns to the state last requested for
        // it, which may be off.
        for (CBlobComponent* component : std::vector<CBlobComponent*>(attached->components))
            component->SetActive(component->requestedActive);
        // Tested a second time because the SetActive calls above may already have made the blob
        // active.
        if (!attached->activeFlag)
            attached->alwaysRelevant = 15;
        attached->activeFlag = true;
    }
    if (attachment && point->owner == attachment)
        attachment->PointAttached(point);
    if (StatisticsHooks* stats = statisticsHooks())
        stats->onAttach(attached, point);
    runHookOnFiles(*this, ScriptHook::Blob_onAttach, this, [&](AngelScript::asIScriptContext* c) {
        c->SetArgObject(1, attached);
        c->SetArgObject(2, point);
    });
}

// Handles one side of a pair that has come apart; the component is told before the scripts are.
void CBlob::HandleDetach(CBlob* detached, AttachmentPoint* point)
{
    if (!detached || !point)
        return;
    Stir();
    detached->Stir();
    if (attachment && point->owner == attachment)
        attachment->PointDetached(point);
    // Keeps the two from colliding at once where they overlap. UpdateCollisionIgnore counts the 18
    // ticks down, then adds 5 at a time while this blob's position is still inside the other's
    // shape.
    IgnoreCollisionWhileOverlapped(detached, 18);
    // Only the holder's side touches the released blob's motion; the plug's side must not do so to
    // the holder. A holder without a shape passes on zero velocity.
    if (point->socket) {
        const Vec2f velocity = shape ? shape->getVelocity() : Vec2f(0.0f, 0.0f);
        detached->setVelocity(velocity);
        if (detached->shape)
            detached->shape->StopMovement();
    }
    runHookOnFiles(*this, ScriptHook::Blob_onDetach, this, [&](AngelScript::asIScriptContext* c) {
        c->SetArgObject(1, detached);
        c->SetArgObject(2, point);
    });
}

// ---- Queries -----------------------------------------------------------------------

s32 CBlob::getAttachmentPointCount() { return attachment ? attachment->getPointCount() : 0; }

AttachmentPoint* CBlob::getAttachmentPoint(s32 index) { return attachment ? attachment->getPoint(index) : nullptr; }

bool CBlob::isAttachedTo(CBlob* blob)
{
    // With the count at zero the search through the points is skipped.
    return blob && attachment && attachmentPointsGivenOccupant != 0 && attachment->getAttachmentWithBlob(blob) != nullptr;
}

bool CBlob::isAttachedToPoint(const std::string& name)
{
    if (!attachment)
        return false;
    for (AttachmentPoint* point : attachment->getPoints())
        if (point->isOccupied() && point->name == name)
            return true;
    return false;
}

// An occupied plug means that this blob is held by another; hasAttached looks at sockets instead,
// for blobs that this one holds.
bool CBlob::isAttached() { return attachment && attachmentPointsGivenOccupant != 0 && attachment->hasOccupiedPlug(); }
bool CBlob::hasAttached() { return attachment && attachmentPointsGivenOccupant != 0 && attachment->hasOccupiedSocket(); }

Vec2f CBlob::getAbsoluteAttachmentPoint(AttachmentPoint* ap) { return ap ? ap->getPosition() : getPosition(); }

Vec2f CBlob::getPositionWithOffset(Vec2f offset)
{
    // Offsets are written for a blob that faces left and are mirrored for one facing right. At
    // (100, 50), an offset of (5, -3) gives (105, 47) facing left and (95, 47) facing right.
    if (!isFacingLeft())
        offset.X = -offset.X;
    return getPosition() + offset;
}

// The first test matters where there is no local player: two null pointers would otherwise compare
// equal.
bool CBlob::isMyPlayerInControl() { return controllerPlayer && controllerPlayer == CPlayer::localPlayer; }

// ---- Carrying ----------------------------------------------------------------------

CBlob* CBlob::getCarriedBlob()
{
    if (!attachment)
        return nullptr;
    // The socket test keeps out the plug of the same name, whose occupant is the blob carrying
    // this one.
    for (AttachmentPoint* point : attachment->getPoints())
        if (point->isOccupied() && point->socket && point->name == kPickup)
            return point->getOccupied();
    return nullptr;
}

void CBlob::DropCarried()
{
    CBlob* carried = getCarriedBlob();
    if (!carried)
        return;
    // No point is freed here. The carried blob receives the command, and the id tells it which
    // holder to leave.
    CBitStream params;
    params.write_u16(netId);
    carried->SendRawCommand(kCmdDetach, params, true);
}

void CBlob::PutCarriedInInventory()
{
    CBlob* carried = getCarriedBlob();
    if (carried && inventory && isServer() && live(this) && live(carried))
        inventory->PutItem(carried);
}

bool CBlob::server_Pickup(CBlob* blob) { return server_Pickup(blob, false); }

bool CBlob::server_Pickup(CBlob* blob, bool tryInventory)
{
    if (!blob) {
        // A script can do this every tick: the line and its call stack go
        // out together, at most once every few seconds.
        if (printRefusalLine("attach a null blob", ConsoleColour::WARNING, "Tried to attach a null blob."))
            PrintScriptTrace(AngelScript::asGetActiveContext());
        return false;
    }
    // A blob already attached to this one is refused here, before the code below could drop it
    // from the hand only to take it up again.
    if (blob == this || !live(blob) || !isServer() || blob->isAttachedTo(this) || holdsThroughSockets(*blob, this))
        return false;
    if (blob->inventoryBlob && blob->inventoryBlob->inventory)
        blob->inventoryBlob->inventory->RemoveItem(blob);
    // The inventory has first claim when asked for; the hand is used only if PutItem refuses. Both
    // blobs are tested again because RemoveItem has run in between.
    if (tryInventory && inventory && live(this) && live(blob) && inventory->PutItem(blob))
        return true;
    if (!attachment)
        return false;
    // The hand is emptied first, so that the search below can find an unoccupied socket.
    if (attachment->getAttachmentPoint(kPickup, true, true))
        if (CBlob* old = getCarriedBlob())
            server_DetachFrom(old);
    // Detaching runs script hooks, which may have removed the attachment or killed the blob, so
    // both are checked again.
    if (!attachment || !live(blob))
        return false;
    AttachmentPoint* free = attachment->getAttachmentPoint(kPickup, true, false);
    return free ? server_AttachTo(blob, free) : false;
}

bool CBlob::canBePickedUp(CBlob* byBlob)
{
    if (!byBlob || !activeFlag || !attachment || !attachment->isActive())
        return false;
    if (!attachment->getAttachmentPoint(kPickup, false, false))
        return false;
    // Scripts can only refuse: without a hook the answer stays true, and no later file can reverse
    // a refusal. A hook that fails to finish counts as a refusal, unlike in doesCollideWithBlob,
    // where it is ignored.
    bool answer = true;
    runHookOnFiles(*this, ScriptHook::Blob_canBePickedUp, this,
                 [&](AngelScript::asIScriptContext* c) { c->SetArgObject(1, byBlob); },
                 [&](bool finished, AngelScript::asIScriptContext* c) {
                     if (!finished || c->GetReturnByte() == 0)
                         answer = false;
                 });
    return answer;
}

// ---- Counting and taking by name ----------------------------------------------------------

u16 CBlob::getBlobCount(const std::string& name)
{
    // A negative count from the inventory is taken as zero. Each matching blob on a socket then
    // adds one, whatever its quantity.
    u32 count = inventory ? static_cast<u32>(std::max<s32>(0, inventory->getCount(name))) : 0;
    if (attachment)
        for (AttachmentPoint* point : attachment->getPoints())
            if (point->socket && point->isOccupied() && point->getOccupied()->blobName == name)
                ++count;
    return static_cast<u16>(count);
}

bool CBlob::hasBlob(const std::string& name, u16 quantity)
{
    // A quantity of 0 is treated as 1, so asking for none still requires one to be there.
    return getBlobCount(name) >= std::max<u16>(quantity, 1);
}

u16 CBlob::TakeBlob(const std::string& name, u16 quantity)
{
    if (quantity == 0)
        return 0;
    const bool server = isServer();
    u32 taken = 0;
    if (attachment) {
        // The points are held because using up a blob detaches it in the middle of the walk.
        HeldPoints held(attachment, false);
        for (AttachmentPoint* point : held.list) {
            if (taken >= quantity)
                break;
            CBlob* occupant = point->getOccupied();
            if (!point->socket || !occupant || occupant->blobName != name)
                continue;
            const u32 wanted = quantity - taken;
            const u16 had = occupant->quantity;
            // A blob with quantity 0 counts as a single item. Otherwise it gives what it has, up
            // to what is still wanted: for 10 from blobs of 4 and 20, the first gives 4 and is
            // used up, the second gives 6 and keeps 14.
            const u32 gives = had == 0 ? 1 : std::min<u32>(had, wanted);
            taken += gives;
            bool usedUp = had == 0;
            // Only a server writes the new quantity; elsewhere the units are just counted towards
            // the result.
            if (server && had != 0) {
                occupant->quantity = static_cast<u16>(had - gives);
                usedUp = occupant->quantity == 0;
            }
            if (usedUp) {
                // Detached before removal, while the blob is still alive, so that releasePoints
                // takes the path with detach handling and not letGo.
                occupant->DetachFromAll();
                occupant->Remove();
            }
        }
    }
    // The inventory supplies only what the sockets could not, and reports through fromInventory
    // how much it really gave.
    if (taken < quantity && inventory) {
        s32 fromInventory = 0;
        inventory->TakeItems(name, static_cast<s32>(quantity - taken), fromInventory);
        taken += static_cast<u32>(std::max<s32>(0, fromInventory));
    }
    return static_cast<u16>(taken);
}
