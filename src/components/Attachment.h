#pragma once
// The attachment component: named points on a blob where another blob is
// fixed. Blobs attach in pairs of points of one name, a socket on the holder
// and a plug on the held blob, each recording the other blob as occupant.
// The component builds its points from the blob config, attaches and frees
// one point at a time, places points in the world, replicates them to peers
// that learn of the blob, and is what the blob's attach queries read. Two
// kinds are registered: "box2d_attachment" and "generic_attachment"; they
// differ in what they do each tick with the blobs in their sockets.
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "components/BlobComponent.h"

class CAttachment;
class CBitStream;
class CBlob;
class CEntity;

// One attachment point. The component owns it; script handles to it are
// counted, so a handle a script keeps outlives the component safely: the
// point is then orphaned (no owner, no occupant) and freed with the last
// handle.
class AttachmentPoint
{
public:
    AttachmentPoint(CAttachment* owner, const std::string& name, bool socket, u8 id);
    AttachmentPoint(const AttachmentPoint&) = delete;
    AttachmentPoint& operator=(const AttachmentPoint&) = delete;

    void AddRef() { ++refCount; }
    void Release();

    // Occupies the point with the blob (a previous occupant is released
    // first); on the server the attach is sent to clients.
    void AttachBlob(CBlob* blob, u8 takenKeys, bool counterpartController, Vec2f counterpartOffset);
    // Frees the point; true when something was detached.
    bool DetachBlob();
    // The point's world position.
    Vec2f getPosition() const;

    CBlob* getOccupied() const { return occupied; }
    CBlob* getBlob() const;
    bool isOccupied() const { return occupied != nullptr; }
    // Empties the occupant without any detach handling.
    void ForgetOccupant();
    // Called by the component as it goes: the point loses its owner and
    // occupant and the component's reference.
    void Orphan();

    std::string name;
    Vec2f offset;
    f32 offsetZ = 0.0f;
    u16 keysToTake = 0;
    f32 radius = 0.0f;
    bool socket = false;
    bool controller = false;
    Vec2f occupied_offset;
    u16 takenKeys = 0;
    bool counterpartController = false;
    u8 id = 0;
    u16 keys = 0;
    u16 oldKeys = 0;
    Vec2f aim;
    Vec2f oldAim;
    bool mouseTaken = false;
    CAttachment* owner = nullptr;
    s32 customData = 0;

private:
    ~AttachmentPoint();
    void setOccupant(CBlob* blob);
    // A weak reference: the occupant nulls it when it is destroyed.
    CBlob* occupied = nullptr;
    // Whether the owner counts this point in its pointsGivenOccupant.
    bool givenOccupant = false;
    s32 refCount = 1;
};

class CAttachment : public CBlobComponent
{
public:
    // Reads the component's settings (scripts and points) from the blob config stream.
    CAttachment(CBitStream& config, CBlob* owner);
    ~CAttachment() override;

    // Its points are orphaned, as its destruction does.
    void Retire() override;
    void InitScript(CScriptFile* file) override;
    bool HandleMessage(u16 id, CBitStream& params) override;
    void onDeactivate() override;
    void WriteCreateData(CBitStream& out) override;
    bool ReadCreateData(CBitStream& in, bool newObject) override;

    // Once per tick from the blob's attachment update.
    virtual void Update();
    virtual void PointAttached(AttachmentPoint* point);
    virtual void PointDetached(AttachmentPoint* point);
    virtual AttachmentPoint* AddAttachmentPoint(const std::string& name, bool socket);

    s32 getPointCount() const { return static_cast<s32>(points.size()); }
    // The point at that index, null outside the list.
    AttachmentPoint* getPoint(s32 index) const;
    const std::vector<AttachmentPoint*>& getPoints() const { return points; }
    AttachmentPoint* getAttachmentPointByName(const std::string& name) const;
    AttachmentPoint* getAttachmentPoint(const std::string& name, bool socket) const;
    AttachmentPoint* getAttachmentPoint(const std::string& name, bool socket, bool occupied) const;
    AttachmentPoint* getAttachmentPointByID(s32 id) const;
    AttachmentPoint* getAttachmentWithBlob(CBlob* blob) const;
    // The occupant of the index-th occupied socket of that name (plugs of
    // the name are passed over); null when there is none.
    CBlob* getAttachedBlob(const std::string& name, s32 index) const;
    s32 getOccupiedCount() const;

    // Bookkeeping of PointAttached and PointDetached.
    s32 occupiedSockets = 0;
    s32 occupiedPlugs = 0;
    // Whether a socket, or a plug, holds a blob now (read from the points,
    // so a destroyed occupant never counts).
    bool hasOccupiedSocket() const;
    bool hasOccupiedPlug() const;
    // The points of this component that were given an occupant and not
    // emptied by their owner since. A destroyed occupant empties its point
    // behind our back, so this is an upper bound: while it is 0, no point
    // holds a blob and the walks above are skipped (every blob asks both
    // questions each tick).
    s32 pointsGivenOccupant = 0;

    // The update common to both kinds: script housekeeping and onTick.
    void UpdateScripts();

protected:
    std::vector<AttachmentPoint*> points;
};

// Pins each socket's occupant, lifts its sprite above the owner's and
// forwards the occupant's keys and aim to the point.
class CBox2DAttachment : public CAttachment
{
public:
    using CAttachment::CAttachment;
    void Update() override;
    void PointDetached(AttachmentPoint* point) override;
    void RenderDebug() override;
};

// Pins each socket's occupant facing the owner's way and hands its keys to
// the owner's movement.
class CGenericAttachment : public CAttachment
{
public:
    using CAttachment::CAttachment;
    void Update() override;
};

CBlobComponent* CreateBox2DAttachment(CBitStream& config, CBlob* owner);
CBlobComponent* CreateGenericAttachment(CBitStream& config, CBlob* owner);

// A config number as the point list gives it: leading blanks and a sign,
// then digits up to the first other character; no digits give 0.
s32 ParseConfigInteger(const std::string& text);

