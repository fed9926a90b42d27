/*
 * Implements the points a blob carries and the component that owns them. AttachBlob empties a
 * point, records the occupant, lets the holder react and, on the server, sends a raw command;
 * DetachBlob undoes this in a similar order. Changes of occupant made here go through setOccupant,
 * which keeps the weak reference and the counters in step. Create data carries occupants as
 * network ids, which come back as MSG_ATTACH messages and end in AttachBlob. Hooks can run in the
 * middle of these steps, so state is checked again after them.
 */
#include "components/Attachment.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "app/Entity.h"
#include "blob/Blob.h"
#include "components/ComponentRegistry.h"
#include "components/Movement.h"
#include "components/Shape.h"
#include "console/Console.h"
#include "console/RateBoundedLine.h"
#include "console/ConsoleColour.h"
#include "data/BitStream.h"
#include "data/HashedStringTable.h"
#include "data/NameHash.h"
#include "app/ProcessRole.h"
#include "script/ScriptFile.h"
#include "script/ScriptHooks.h"

namespace {
constexpr u8 kCmdAttachPointAttach = 10;
constexpr u8 kCmdAttachPointDetach = 11;
constexpr f32 kDegreesToRadians = 0.017453292f;
// The keys a point takes when its config asks it to take any.
constexpr u16 kControllerKeys = key_up | key_down | key_left | key_right | key_action1 | key_action2 | key_action3;

// References are registered by the address of a CEntity pointer, so the address of the CBlob
// pointer is passed as one. AddReference and RemoveReference must be given the same address.
CEntity** slotOf(CBlob** field)
{
    static_assert(sizeof(CBlob*) == sizeof(CEntity*));
    return reinterpret_cast<CEntity**>(field);
}
} // namespace

// Reads " -12px" as -12: the blank is skipped, the sign consumed, and the digits stop at 'p'.
// Large numbers wrap instead of failing, so "4294967295" gives -1.
s32 ParseConfigInteger(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    u64 value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + u64(text[i] - '0');
    // The negation is done on an unsigned number, where wrapping is defined; negating the lowest
    // s32 as a signed value would overflow.
    const u32 truncated = static_cast<u32>(value);
    return static_cast<s32>(negative ? 0u - truncated : truncated);
}


// ---- AttachmentPoint -------------------------------------------------------------

AttachmentPoint::AttachmentPoint(CAttachment* owner, const std::string& name, bool socket, u8 id)
    : name(name), socket(socket), id(id), owner(owner)
{
}

// Takes the point's slot off the occupant's references, which would otherwise still lead to freed
// memory.
AttachmentPoint::~AttachmentPoint() { ForgetOccupant(); }

void AttachmentPoint::Release()
{
    if (--refCount == 0)
        delete this;
}

void AttachmentPoint::Orphan()
{
    // The occupant goes first, while `owner` is still set, because setOccupant needs it to lower
    // the counters. Release comes last, as it may delete the point.
    ForgetOccupant();
    owner = nullptr;
    Release();
}

CBlob* AttachmentPoint::getBlob() const { return owner ? owner->blob : nullptr; }

void AttachmentPoint::setOccupant(CBlob* blob)
{
    // Both sides have work again: the holder's point and the occupant.
    if (CBlob* holder = getBlob())
        holder->Stir();
    if (occupied)
        occupied->Stir();
    if (blob)
        blob->Stir();
    if (owner) {
        // The change is measured from `givenOccupant`, not from `occupied`, which a destroyed blob
        // nulls without touching the counters. Emptying such a point then still gives 0 - 1 = -1,
        // and filling it again gives 1 - 1 = 0, so the counters stay right.
        const s32 change = (blob ? 1 : 0) - (givenOccupant ? 1 : 0);
        owner->pointsGivenOccupant += change;
        if (owner->blob)
            owner->blob->attachmentPointsGivenOccupant += change;
    }
    givenOccupant = blob != nullptr;
    // The old occupant must drop this slot before the pointer is overwritten; the same slot is
    // then registered with the new one.
    if (occupied)
        static_cast<CEntity*>(occupied)->RemoveReference(slotOf(&occupied));
    occupied = blob;
    if (blob)
        static_cast<CEntity*>(blob)->AddReference(slotOf(&occupied));
}

void AttachmentPoint::ForgetOccupant() { setOccupant(nullptr); }

void AttachmentPoint::AttachBlob(CBlob* blob, u8 taken, bool partnerController, Vec2f partnerOffset)
{
    // A blob never occupies a point of its own (a peer's create data may name it).
    if (!blob || blob == getBlob())
        return;
    DetachBlob();
    // Detaching may have run hooks, so the holder is looked up afresh. A point that is still
    // occupied, because the detach was refused or a hook filled it again, is left as it is.
    CBlob* holder = getBlob();
    if (!holder || occupied)
        return;
    setOccupant(blob);
    occupied_offset = partnerOffset;
    takenKeys = taken;
    counterpartController = partnerController;
    // Old and current input start out equal, so comparing the two shows no change at the moment of
    // attaching.
    if (blob->movement) {
        keys = oldKeys = blob->movement->vars.keys;
        aim = oldAim = blob->movement->vars.aimpos;
    } else {
        keys = oldKeys = 0;
        aim = oldAim = Vec2f(0.0f, 0.0f);
    }
    // The handling may run hooks that change this point; keep it alive.
    AddRef();
    // Copied before the hooks run, because the blob may be gone by the time the command is built.
    const u16 occupantId = blob->netId;
    holder->HandleAttach(blob, this);
    // Comparing with getBlob() comes first: if a hook orphaned the point, the holder is not
    // dereferenced.
    if (processHostsServer() && getBlob() == holder && holder->isAlive()) {
        CBitStream params;
        params.write_u8(id);
        params.write_u8(socket ? 1 : 0);
        params.write_u16(occupantId);
        params.write_f32(occupied_offset.X);
        params.write_f32(occupied_offset.Y);
        params.write_u8(static_cast<u8>(takenKeys));
        params.write_bool(counterpartController);
        params.write_u32(NameHash(name));
        holder->SendRawCommand(kCmdAttachPointAttach, params, true);
    }
    Release();
}

// Refuses on an empty or orphaned point and on a holder that is no longer alive; the occupant then
// stays recorded.
bool AttachmentPoint::DetachBlob()
{
    CBlob* holder = getBlob();
    if (!occupied || !holder || !holder->isAlive())
        return false;
    CBlob* detached = occupied;
    // The point is emptied before any detach handling, so a nested DetachBlob on it returns false
    // at once instead of running the handling twice.
    ForgetOccupant();
    AddRef();
    const u16 detachedId = detached->netId;
    // A hook below may take the detached blob away; it is held weakly.
    CEntityHandle still;
    still.assign(detached);
    if (processHostsServer())
        detached->server_DetachFrom(holder);
    // The holder is told only if the detached blob still exists and the point still belongs to
    // that holder.
    if (still && getBlob() == holder)
        holder->HandleDetach(static_cast<CBlob*>(still.get()), this);
    still.reset();
    // Resets what AttachBlob stored for this pairing, so the next occupant does not inherit it.
    occupied_offset = Vec2f(0.0f, 0.0f);
    takenKeys = 0;
    counterpartController = false;
    if (processHostsServer() && getBlob() == holder && holder->isAlive()) {
        CBitStream params;
        params.write_u16(detachedId);
        holder->SendRawCommand(kCmdAttachPointDetach, params, true);
    }
    Release();
    return true;
}

// Gives the place where the occupant's position belongs, not just the point itself: the occupant's
// offset is turned like the point's own and taken away. With the holder at (0, 0), unturned and
// facing right, an offset of (10, 0) and an occupied offset of (4, 0) give (6, 0).
Vec2f AttachmentPoint::getPosition() const
{
    CBlob* holder = getBlob();
    if (!holder)
        return Vec2f(0.0f, 0.0f);
    const bool left = holder->isFacingLeft();
    const f32 degrees = holder->shape ? holder->shape->getAngleDegrees() : 0.0f;
    // Facing left, the vector is turned by the negated angle and its X is then flipped, which
    // equals mirroring it first and turning it by the real angle. At 0 degrees (10, 0) becomes
    // (-10, 0); at 90 degrees it becomes (0, -10).
    const f32 a = (left ? -degrees : degrees) * kDegreesToRadians;
    const f32 c = std::cos(a), s = std::sin(a);
    auto turn = [&](Vec2f v) {
        Vec2f r(c * v.X - s * v.Y, s * v.X + c * v.Y);
        if (left)
            r.X = -r.X;
        return r;
    };
    Vec2f pos = holder->shape ? holder->shape->getPosition() : Vec2f(0.0f, 0.0f);
    pos += turn(offset);
    if (occupied)
        pos -= turn(occupied_offset);
    return pos;
}

// ---- CAttachment -------------------------------------------------------------------

CAttachment::CAttachment(CBitStream& config, CBlob* owner) : CBlobComponent(owner)
{
    className = "CAttachment";
    // The parameter `owner`, the blob, hides the member of the same name. The member is set to the
    // component itself, as InitScript does again.
    this->owner = this;
    HashedStringTable& table = getHashedStringTable();
    u16 scriptCount = 0;
    if (!config.saferead_u16(scriptCount))
        CBitStream::ReportBadRead();
    for (u32 i = 0; i < scriptCount; ++i) {
        u32 hash = 0;
        if (!config.saferead_u32(hash)) {
            CBitStream::ReportBadRead();
            break;
        }
        const std::string name = table.lookup(hash);
        if (!name.empty())
            scriptNames.push_back(name);
    }
    u16 itemCount = 0;
    if (!config.saferead_u16(itemCount))
        CBitStream::ReportBadRead();
    std::vector<std::string> items;
    for (u32 i = 0; i < itemCount; ++i) {
        u32 hash = 0;
        if (!config.saferead_u32(hash)) {
            CBitStream::ReportBadRead();
            break;
        }
        // An empty name is kept here, unlike in the script list above, because the position of an
        // item within its group of six decides its meaning.
        items.push_back(table.lookup(hash));
    }
    // A group is name, X, Y, kind, keys and radius. A name followed by 3, -4, 0, 1, 12 makes a
    // socket at (3, -4) that takes the controller keys, with radius 12. A last group that is cut
    // short leaves the remaining fields at their defaults.
    for (size_t first = 0; first < items.size(); first += 6) {
        AttachmentPoint* point = CAttachment::AddAttachmentPoint(items[first], false);
        auto number = [&](size_t k, s32& out) {
            if (first + k >= items.size())
                return false;
            out = ParseConfigInteger(items[first + k]);
            return true;
        };
        s32 value = 0;
        if (number(1, value))
            point->offset.X = static_cast<f32>(value);
        if (number(2, value))
            point->offset.Y = static_cast<f32>(value);
        // Zero means a socket and any other number a plug.
        if (number(3, value))
            point->socket = value == 0;
        // The number is a switch, not a mask: if any of its low 16 bits is set, the whole fixed
        // set of keys is taken.
        if (number(4, value))
            point->keysToTake = (value & 0xFFFF) ? kControllerKeys : 0;
        if (number(5, value))
            point->radius = static_cast<f32>(value);
    }
    if (owner && owner->configName != "_dummy")
        for (const std::string& name : scriptNames)
            AddScript(name);
    if (owner)
        owner->attachment = this;
}

// Points are orphaned, not deleted, since script handles may still hold them. The blob's pointer
// is cleared only if it still names this component, so that a successor is not unhooked.
CAttachment::~CAttachment()
{
    for (AttachmentPoint* point : points)
        point->Orphan();
    points.clear();
    if (blob && blob->attachment == this)
        blob->attachment = nullptr;
}

void CAttachment::Retire()
{
    CBlobComponent::Retire();
    for (AttachmentPoint* point : points)
        point->Orphan();
    // With the list empty, the destructor cannot release the same points a second time.
    points.clear();
}

void CAttachment::InitScript(CScriptFile* file)
{
    owner = this;
    if (file && file->getModule() && file->isActive())
        CallHook(file, file->hook(ScriptHook::Attachment_onInit));
}

// The id is the list position cut to one byte, so a point added at position 256 gets id 0.
AttachmentPoint* CAttachment::AddAttachmentPoint(const std::string& name, bool socket)
{
    auto* point = new AttachmentPoint(this, name, socket, static_cast<u8>(points.size()));
    points.push_back(point);
    return point;
}

AttachmentPoint* CAttachment::getPoint(s32 index) const
{
    return index >= 0 && index < getPointCount() ? points[size_t(index)] : nullptr;
}

// Returns the first match in list order; where a socket and a plug share the name, use the
// overload that also takes the kind.
AttachmentPoint* CAttachment::getAttachmentPointByName(const std::string& name) const
{
    for (AttachmentPoint* point : points)
        if (point->name == name)
            return point;
    return nullptr;
}

AttachmentPoint* CAttachment::getAttachmentPoint(const std::string& name, bool socket) const
{
    for (AttachmentPoint* point : points)
        if (point->name == name && point->socket == socket)
            return point;
    return nullptr;
}

AttachmentPoint* CAttachment::getAttachmentPoint(const std::string& name, bool socket, bool occupied) const
{
    for (AttachmentPoint* point : points)
        if (point->socket == socket && point->isOccupied() == occupied && point->name == name)
            return point;
    return nullptr;
}

// Compares the stored id, not the position: ReadCreateData may give a point a different id. With
// duplicates the first one wins.
AttachmentPoint* CAttachment::getAttachmentPointByID(s32 id) const
{
    for (AttachmentPoint* point : points)
        if (s32(point->id) == id)
            return point;
    return nullptr;
}

AttachmentPoint* CAttachment::getAttachmentWithBlob(CBlob* target) const
{
    // A null target must be refused, since it would match the null occupant of an empty point.
    if (!target || pointsGivenOccupant == 0)
        return nullptr;
    for (AttachmentPoint* point : points)
        if (point->getOccupied() == target)
            return point;
    return nullptr;
}

CBlob* CAttachment::getAttachedBlob(const std::string& name, s32 index) const
{
    // The index counts the occupied sockets of the name; plugs of the name
    // are passed over wherever they stand.
    s32 seen = 0;
    for (AttachmentPoint* point : points) {
        if (!point->isOccupied() || point->name != name || !point->socket)
            continue;
        // Counting happens after the filters: with three sockets of the name and the middle one
        // empty, index 1 gives the third one's occupant. A negative index finds nothing.
        if (seen++ == index)
            return point->getOccupied();
    }
    return nullptr;
}

s32 CAttachment::getOccupiedCount() const
{
    s32 count = 0;
    for (AttachmentPoint* point : points)
        count += point->isOccupied() ? 1 : 0;
    return count;
}

bool CAttachment::hasOccupiedSocket() const
{
    if (pointsGivenOccupant == 0)
        return false;
    for (AttachmentPoint* point : points)
        if (point->socket && point->isOccupied())
            return true;
    return false;
}

bool CAttachment::hasOccupiedPlug() const
{
    if (pointsGivenOccupant == 0)
        return false;
    for (AttachmentPoint* point : points)
        if (!point->socket && point->isOccupied())
            return true;
    return false;
}

// The counter is picked by the point's kind at the time of the call, so `socket` must be the same
// when PointDetached takes the count back.
void CAttachment::PointAttached(AttachmentPoint* point)
{
    if (point)
        ++(point->socket ? occupiedSockets : occupiedPlugs);
}

void CAttachment::PointDetached(AttachmentPoint* point)
{
    if (point)
        --(point->socket ? occupiedSockets : occupiedPlugs);
}

void CAttachment::Update() { UpdateScripts(); }

void CAttachment::UpdateScripts()
{
    if (!blob)
        return;
    if (!blob->hasBrokenScripts())
        ScriptHousekeeping();
    if (!tickScripts)
        return;
    const bool server = processHostsServer();
    // The count and the entry are fetched anew on each pass, so a hook that changes the script
    // list does not leave the loop with a stale bound.
    for (size_t i = 0; i < scriptDataCount(); ++i) {
        ScriptData* data = scriptDataAt(i);
        if (!data || !data->script || !canRunScript(data))
            continue;
        CScriptFile* file = data->script;
        // On the server, files marked for clients alone and broken files are passed over. A file
        // with neither side marked still runs there, and elsewhere these flags are not looked at
        // here.
        if (!file->getModule() || (server && ((!file->runsOnServer && file->runsOnClient) || file->broken)))
            continue;
        CallHook(file, file->hook(ScriptHook::Attachment_onTick));
    }
}

void CAttachment::onDeactivate()
{
    if (!blob)
        return;
    blob->DetachAll();
    blob->DetachFromAll();
}

// True means the message was recognised, even if its point or blob was not found; only another
// message id returns false.
bool CAttachment::HandleMessage(u16 id, CBitStream& params)
{
    if (id != MSG_ATTACH)
        return false;
    u16 netId = 0, index = 0;
    if (!params.saferead_u16(netId) || !params.saferead_u16(index))
        CBitStream::ReportBadRead();
    CBlob* found = nullptr;
    // A script or a server may send such messages every tick: their lines
    // are a few a second.
    if (netId >= 65530) {
        printLineASecond("attach message reserved id", ConsoleColour::ERROR, "Net object not found. Id = 0");
    } else if (netId != 0) {
        found = CBlob::getLiveBlobByNetworkID(netId);
    }
    AttachmentPoint* point = getPoint(index);
    if (!point) {
        // A wrong index names no point: warned about and nothing more.
        printLineASecond("attach message point index", ConsoleColour::WARNING,
                         "MSG_ATTACHMENT_ATTACH: Wrong AttachmentPoint index " + std::to_string(int(index)));
        return true;
    }
    if (!found) {
        printLineASecond("attach message blob", ConsoleColour::WARNING,
                         "MSG_ATTACHMENT_ATTACH: Couldn't find blob " + std::to_string(int(netId)) + " ap index " +
                             std::to_string(int(index)));
        return true;
    }
    // The pairing's details come from the point itself, where ReadCreateData stored them. They are
    // passed by value, so they survive the reset that DetachBlob makes inside AttachBlob.
    point->AttachBlob(found, static_cast<u8>(point->takenKeys), point->counterpartController, point->occupied_offset);
    return true;
}

// The order and width of the fields must match ReadCreateData exactly. The radius is not sent, so
// it comes from the config, or stays 0 for a point the reader has to create.
void CAttachment::WriteCreateData(CBitStream& out)
{
    // The count travels as one byte: points past the 255th are not sent.
    const size_t count = std::min<size_t>(points.size(), 255);
    out.write_u8(static_cast<u8>(count));
    for (size_t i = 0; i < count; ++i) {
        const AttachmentPoint* point = points[i];
        out.write_u8(point->id);
        out.write_u32(NameHash(point->name));
        // Only the hash travels, and a reader turns it back into a name through its own table.
        getHashedStringTable().add(NameHash(point->name), point->name);
        out.write_f32(point->offset.X);
        out.write_f32(point->offset.Y);
        out.write_f32(point->offsetZ);
        out.write_f32(point->occupied_offset.X);
        out.write_f32(point->occupied_offset.Y);
        out.write_bool(point->socket);
        out.write_u16(point->keysToTake);
        out.write_u16(point->takenKeys);
        out.write_bool(point->controller);
        out.write_bool(point->counterpartController);
        // Zero stands for no occupant, and ReadCreateData sends no attach message for it.
        out.write_u16(point->getOccupied() ? point->getOccupied()->netId : 0);
    }
    for (CScriptFile* file : getScripts())
        if (file && file->hook(ScriptHook::Attachment_onSendCreateData)) {
            // Lives for one pass of the loop, so each script's hook gets a handle of its own.
            LentBitStream lent(out);
            CallHookArgs(file, file->hook(ScriptHook::Attachment_onSendCreateData), 1,
                         static_cast<void*>(lent.handle()));
        }
}

// Points are matched by position: those built from the config are overwritten in place and missing
// ones are added. Fields are read straight into the point, so a false return can leave it partly
// updated.
bool CAttachment::ReadCreateData(CBitStream& in, bool /*newObject*/)
{
    u8 count = 0;
    if (!in.saferead_u8(count))
        return false;
    for (u32 index = 0; index < count; ++index) {
        AttachmentPoint* point = getPoint(s32(index));
        if (!point)
            point = AddAttachmentPoint("", false);
        u32 hash = 0;
        u16 occupantId = 0;
        if (!in.saferead_u8(point->id) || !in.saferead_u32(hash))
            return false;
        point->name = getHashedStringTable().lookup(hash);
        if (!in.saferead_f32(point->offset.X) || !in.saferead_f32(point->offset.Y) ||
            !in.saferead_f32(point->offsetZ) || !in.saferead_f32(point->occupied_offset.X) ||
            !in.saferead_f32(point->occupied_offset.Y) || !in.saferead_bool(point->socket) ||
            !in.saferead_u16(point->keysToTake) || !in.saferead_u16(point->takenKeys) ||
            !in.saferead_bool(point->controller) || !in.saferead_bool(point->counterpartController) ||
            !in.saferead_u16(occupantId))
            return false;
        // The message must hold the net id first and the point index second, the order in which
        // HandleMessage reads them.
        if (occupantId != 0 && blob) {
            CBitStream params;
            params.write_u16(occupantId);
            params.write_u16(static_cast<u16>(index));
            blob->SendMessage(MSG_ATTACH, params, false);
        }
        // DetachBlob would not do here: it would run the detach handling and clear the offset and
        // keys just read, which the attach message relies on.
        point->ForgetOccupant();
    }
    for (CScriptFile* file : getScripts())
        if (file && !RunReceiveCreateData(in, file, file->hook(ScriptHook::Attachment_onReceiveCreateData)))
            return false;
    return true;
}
