// How blobs meet: the delivery of the contacts their shapes queued in the
// physics step, the touching set, the collision veto asked of scripts, the
// temporary collision ignore, the static-state hook, damage taken and facing.
#include <algorithm>
#include <cmath>

#include <angelscript.h>

#include "app/Entity.h"
#include "rules/WorldState.h"
#include "blob/Blob.h"
#include "components/Sprite.h"
#include "blob/BlobHookRuns.h"
#include "components/Movement.h"
#include "components/Shape.h"

namespace {
// A blob that may be met: not dead, not removed, not detached.
bool isLiveBlob(CBlob* blob) { return blob && !blob->isDetached() && blob->isAlive() && !blob->isDead(); }

Vec2f shapePosition(const CBlob* blob) { return blob && blob->shape ? blob->shape->getPosition() : Vec2f(0, 0); }
} // namespace

// ---- Delivery --------------------------------------------------------------------

void CBlob::FlushCollisionEvents()
{
    // Records are taken one at a time from the shape's own queue, so that a
    // record naming a blob that a hook has killed or removed meanwhile is
    // seen dropped (or emptied) in place.
    while (shape && !shape->collisionEvents().empty()) {
        std::vector<CollisionEvent>& queue = shape->collisionEvents();
        CollisionEvent event = std::move(queue.front());
        queue.erase(queue.begin());
        if (event.isMap)
            HandleMapCollision(event.points, event.solid, event.normal);
        else
            HandleBlobCollision(event.other, event.points, event.solid, event.normal);
    }
}

void CBlob::HandleBlobCollision(CBlob* other, const std::vector<Vec2f>& points, bool solid, Vec2f normal)
{
    // A blob that died or went during the step (or a hook of this flush) is
    // met no more; nor does a dead blob meet anything.
    if (!isLiveBlob(other) || !isLiveBlob(this) || !shape)
        return;
    if (!shape->isTouching(other)) {
        noteShapeRecordOfBlob(shape, other);
        shape->touchingOffsets().emplace_back(other, shapePosition(other) - shapePosition(this));
    }
    const Vec2f first = points.empty() ? shapePosition(this) : points[0];
    const Vec2f second = points.size() > 1 ? points[1] : first;
    onCollision(other, solid, normal, first, second);
}

void CBlob::HandleMapCollision(const std::vector<Vec2f>& points, bool solid, Vec2f normal)
{
    if (!isLiveBlob(this))
        return;
    const Vec2f first = points.empty() ? shapePosition(this) : points[0];
    const Vec2f second = points.size() > 1 ? points[1] : first;
    onCollision(nullptr, solid, normal, first, second);
}

void CBlob::onCollision(CBlob* other, bool solid, Vec2f normal, Vec2f point1, Vec2f point2)
{
    const ScriptHook::Slot forms[] = {ScriptHook::Blob_onCollision, ScriptHook::Blob_onCollision2,
                                      ScriptHook::Blob_onCollision3, ScriptHook::Blob_onCollision4};
    // Each file runs the forms it declares, three to six arguments, before
    // the next file runs any.
    for (size_t i = 0; i < getScripts().size(); ++i) {
        CScriptFile* file = getScripts()[i];
        if (!blobhook::fileRuns(file, true))
            continue;
        for (int extra = 0; extra < 4; ++extra) {
            blobhook::runOnFile(file, forms[extra], this, [&](AngelScript::asIScriptContext* c) {
                c->SetArgObject(1, other);
                c->SetArgByte(2, solid ? 1 : 0);
                if (extra >= 1)
                    c->SetArgObject(3, &normal);
                if (extra >= 2)
                    c->SetArgObject(4, &point1);
                if (extra >= 3)
                    c->SetArgObject(5, &point2);
            });
        }
    }
}

void CBlob::onEndCollision(CBlob* other)
{
    blobhook::runOnFiles(*this, ScriptHook::Blob_onEndCollision, this, true,
                         [&](AngelScript::asIScriptContext* c) { c->SetArgObject(1, other); });
}

void CBlob::onSetStatic(bool isStatic)
{
    blobhook::runOnFiles(*this, ScriptHook::Blob_onSetStatic, this, true,
                         [&](AngelScript::asIScriptContext* c) { c->SetArgByte(1, isStatic ? 1 : 0); });
}

// ---- The veto --------------------------------------------------------------------

bool CBlob::doesCollideWithBlob(CBlob* other)
{
    if (!other || isInInventory() || other->isInInventory())
        return false;
    // Every hook runs (without the active check); one that fails does not
    // count, so a script that throws vetoes nothing.
    auto ask = [](CBlob& self, CBlob* with) {
        bool answer = true;
        for (size_t i = 0; i < self.getScripts().size(); ++i) {
            CScriptFile* file = self.getScripts()[i];
            if (!blobhook::fileRuns(file, false))
                continue;
            blobhook::runOnFile(
                file, ScriptHook::Blob_doesCollideWithBlob, &self,
                [&](AngelScript::asIScriptContext* c) { c->SetArgObject(1, with); },
                [&](AngelScript::asIScriptContext* c) { answer = answer && c->GetReturnByte() != 0; });
        }
        return answer;
    };
    return ask(*this, other) && ask(*other, this);
}

// ---- The touching set ------------------------------------------------------------

bool CBlob::getTouchingBlobs(std::vector<CBlob*>& list)
{
    if (shape)
        for (const auto& entry : shape->touching())
            list.push_back(entry.first);
    return !list.empty();
}

s32 CBlob::getTouchingCount() { return shape ? static_cast<s32>(shape->touching().size()) : 0; }

CBlob* CBlob::getTouchingByIndex(s32 index)
{
    if (!shape || index < 0 || index >= getTouchingCount())
        return nullptr;
    return shape->touching()[size_t(index)].first;
}

Vec2f CBlob::getTouchingOffsetByIndex(s32 index)
{
    if (!shape || index < 0 || index >= getTouchingCount())
        return Vec2f(0, 0);
    return shape->touching()[size_t(index)].second;
}

Vec2f CBlob::getTouchingOffsetByBlob(CBlob* blob)
{
    if (shape && blob)
        for (const auto& [other, offset] : shape->touching())
            if (other == blob)
                return offset;
    return Vec2f(0, 0);
}

void CBlob::setTouchingOffsetByIndex(s32 index, Vec2f offset)
{
    if (!shape || index < 0 || index >= getTouchingCount())
        return;
    shape->touchingOffsets()[size_t(index)].second = offset;
}

void CBlob::setTouchingOffsetByBlob(CBlob* blob, Vec2f offset)
{
    if (shape && blob)
        for (auto& entry : shape->touchingOffsets())
            if (entry.first == blob)
                entry.second = offset;
}

bool CBlob::isOverlapping(CBlob* blob) { return blob && shape && shape->isTouching(blob); }

bool CBlob::isOverlapping(const std::string& name)
{
    if (shape)
        for (const auto& entry : shape->touching())
            if (entry.first && entry.first->blobName == name)
                return true;
    return false;
}

void CBlob::ForgetTouches(bool runHooks)
{
    // With no touch recorded anywhere there is nothing to drop.
    if (!shapesMayHoldTouches())
        return;
    // Only the shape's partners can hold a record of this blob (a blob
    // without a shape has none unless some record went unindexed).
    const std::vector<CShape*> shapes = shapesNaming(shape);
    // Records that name this blob are dropped from every queue; its own
    // queue goes too.
    if (shape)
        shape->collisionEvents().clear();
    for (CShape* other : shapes)
        std::erase_if(other->collisionEvents(), [this](const CollisionEvent& e) { return !e.isMap && e.other == this; });
    // Every touch ends on both sides (with the hooks when asked), in the
    // shapes' creation order; a hook may create or remove shapes, so once
    // one has run each shape is checked again before it is used (until then
    // the list holds live shapes only).
    bool hooked = false;
    for (CShape* other : shapes) {
        if ((hooked && !isLiveShape(other)) || !other->isTouching(this))
            continue;
        std::erase_if(other->touchingOffsets(), [this](const auto& entry) { return entry.first == this; });
        if (runHooks && other->blob) {
            hooked = true;
            other->blob->onEndCollision(this);
        }
    }
    while (isLiveShape(shape) && !shape->touching().empty()) {
        CBlob* other = shape->touching().front().first;
        shape->touchingOffsets().erase(shape->touchingOffsets().begin());
        if (runHooks)
            onEndCollision(other);
    }
}

// ---- Collision ignore ------------------------------------------------------------

void CBlob::IgnoreCollisionWhileOverlapped(CBlob* blob, s32 ticks)
{
    setWeakBlob(&ignoreCollisionBlob, blob == this ? nullptr : blob);
    ignoreCollisionTicks = ignoreCollisionBlob ? ticks : 0;
    Stir();
}

void CBlob::UpdateCollisionIgnore()
{
    if (ignoreCollisionTicks <= 0 || --ignoreCollisionTicks > 0)
        return;
    // Still inside the other blob: a few more ticks.
    if (ignoreCollisionBlob && ignoreCollisionBlob->shape &&
        ignoreCollisionBlob->shape->TestPoint(shapePosition(this))) {
        ignoreCollisionTicks = 5;
        return;
    }
    setWeakBlob(&ignoreCollisionBlob, nullptr);
}

// ---- Damage, facing, motion ------------------------------------------------------

void CBlob::TakeDamage(CPlayer* player, f32 damage)
{
    Stir();
    CActor::TakeDamage(player, damage);
    health -= damage;
    if (health <= 0.0f)
        SetDead(true, 30);
}

void CBlob::SetFacingLeft(bool left)
{
    Stir();
    if (movement)
        movement->vars.facing_left = left;
    if (sprite)
        sprite->SetFacingLeft(left);
}

