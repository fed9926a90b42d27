// The two registered kinds of attachment component and what each does every
// tick with the blobs in its sockets.
#include <cmath>

#include "app/ApplicationState.h"
#include "app/WorldPainter.h"
#include "blob/Blob.h"
#include "blob/BlobScreenPosition.h"
#include "components/Attachment.h"
#include "components/Movement.h"
#include "components/Shape.h"
#include "components/Sprite.h"

namespace {
// The z an occupant's sprite takes on a point: the owner's sprite z plus
// its relative z, plus the point's own offset and the kind's lift.
f32 occupantZ(CBlob* owner, const AttachmentPoint& point, f32 lift)
{
    const f32 base = owner && owner->sprite ? owner->sprite->getZ() + owner->sprite->getRelativeZ() : 0.0f;
    return base + point.offsetZ + lift;
}

void setOccupantZ(CBlob* occupant, f32 z)
{
    if (occupant->sprite)
        occupant->sprite->SetZ(z);
}
} // namespace

CBlobComponent* CreateBox2DAttachment(CBitStream& config, CBlob* owner)
{
    return new CBox2DAttachment(config, owner);
}

CBlobComponent* CreateGenericAttachment(CBitStream& config, CBlob* owner)
{
    return new CGenericAttachment(config, owner);
}

void CBox2DAttachment::Update()
{
    // The list is read again after each point: a hook may add points.
    for (size_t i = 0; i < points.size(); ++i) {
        AttachmentPoint* point = points[i];
        point->oldKeys = point->keys;
        point->oldAim = point->aim;
        point->keys = 0;
        CBlob* occupant = point->getOccupied();
        if (!occupant)
            continue;
        if (point->socket) {
            occupant->setPosition(point->getPosition());
            occupant->setVelocity(Vec2f(0.0f, 0.0f));
            setOccupantZ(occupant, occupantZ(blob, *point, 2.1f));
        }
        CMovement* movement = occupant->movement;
        if (movement && occupant->controls) {
            if (point->keysToTake != 0) {
                movement->vars.takenKeys = point->keysToTake;
                point->keys = movement->vars.sentKeys;
            }
            if (point->mouseTaken) {
                movement->vars.mouseTaken = true;
                point->aim = movement->vars.sentAim;
            }
        }
    }
    CAttachment::Update();
}

void CBox2DAttachment::PointDetached(AttachmentPoint* point)
{
    CAttachment::PointDetached(point);
    if (point && (point->takenKeys != 0 || point->keysToTake != 0) && blob && blob->movement)
        blob->movement->vars.old_keys = key_up;
}

void CBox2DAttachment::RenderDebug()
{
    // Drawn in a frame's drawing pass, where the world painter is set: a
    // circle round each point, the name of the one under the mouse.
    CApplicationState* app = getApplicationState();
    CWorldPainter* painter = getWorldPainter();
    if (!app || app->g_debug < 2 || !painter)
        return;
    CWorldPainter& draw = *painter;
    Vec2f mouse;
    const BlobScreenServices& services = blobScreenServices();
    const bool known = services.mouseWorldPosition ? services.mouseWorldPosition(mouse) : draw.mouseWorld(mouse);
    draw.setLineMaterial();
    for (AttachmentPoint* point : points) {
        if (!point)
            continue;
        const f32 r = point->radius >= 1.0f ? point->radius : 1.0f;
        const Vec2f at = point->getPosition();
        drawWorldRing(draw, at, r, 24, 1, SColor(point->getOccupied() ? 0xFFC3826E : 0xFFFFBED2));
        if (known && blob && blob->shape && fastLength(at - mouse) < r)
            draw.guiText(point->name, draw.toScreen(blob->shape->getPosition()), SColor(0xFFFFFFFF));
    }
}

void CGenericAttachment::Update()
{
    // No point holds a blob while none was given one: the walk would only
    // pass over them.
    for (size_t i = 0; pointsGivenOccupant != 0 && i < points.size(); ++i) {
        AttachmentPoint* point = points[i];
        CBlob* occupant = point->getOccupied();
        if (!occupant)
            continue;
        const Vec2f at = point->getPosition();
        if (!point->socket)
            continue;
        occupant->setVelocity(Vec2f(0.0f, 0.0f));
        occupant->SetFacingLeft(blob->isFacingLeft());
        // A hook behind the facing change may free the point.
        if (point->getOccupied() != occupant)
            continue;
        occupant->setPosition(at);
        setOccupantZ(occupant, occupantZ(blob, *point, 0.0f));
        // A ready sprite of an active component shows on its point.
        CSprite* sprite = occupant->sprite;
        if (sprite && sprite->layerInitialised && sprite->CBlobComponent::isActive() && !occupant->isDead())
            sprite->quad.visible = true;
        if (!occupant->activeFlag && point->name == "PICKUP")
            occupant->UpdateSprite();
        if (point->keysToTake != 0 && blob->movement && occupant->movement) {
            blob->movement->vars.old_keys = occupant->movement->vars.old_keys;
            blob->movement->vars.keys = occupant->movement->vars.keys;
        }
    }
    CAttachment::Update();
}
