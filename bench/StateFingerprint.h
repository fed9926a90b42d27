#pragma once
// A fingerprint of the world's state: a 64-bit FNV-1a hash over every blob,
// in the order of the blob list, of its net id, position, velocity and angle
// (their bit patterns), whether its body is awake and the net ids of the
// blobs it touches, in the order of its touching set; then the number of
// contacts of the physics world and how many of them touch. Two runs of a
// deterministic benchmark print the same fingerprint; a change to the engine
// meant to leave every result as it was must too.
#include <box2d/box2d.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "blob/Blob.h"
#include "components/Box2DShape.h"

namespace orvbench {

class Fingerprint
{
public:
    void add(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            hash ^= bytes[i];
            hash *= 0x100000001b3ull;
        }
    }
    template <class T> void add(const T& value) { add(&value, sizeof value); }
    void addFloat(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        add(bits);
    }
    uint64_t value() const { return hash; }

private:
    uint64_t hash = 0xcbf29ce484222325ull;
};

inline uint64_t stateFingerprint(b2World* world)
{
    Fingerprint f;
    f.add(uint64_t(CBlob::blobList.size()));
    for (CBlob* blob : CBlob::blobList) {
        f.add(uint16_t(blob->getNetworkID()));
        const Vec2f pos = blob->getPosition(), vel = blob->getVelocity();
        f.addFloat(pos.X);
        f.addFloat(pos.Y);
        f.addFloat(vel.X);
        f.addFloat(vel.Y);
        CShape* shape = blob->shape;
        f.addFloat(shape ? shape->getAngleDegrees() : 0.0f);
        f.add(uint8_t(shape ? (shape->isAwake() ? 1 : 2) : 0));
        if (!shape)
            continue;
        // The body too: what the next step starts from.
        if (auto* box = dynamic_cast<CBox2DShape*>(shape); box && box->body) {
            const b2Vec2 p = box->body->GetPosition(), v = box->body->GetLinearVelocity();
            f.addFloat(p.x);
            f.addFloat(p.y);
            f.addFloat(box->body->GetAngle());
            f.addFloat(v.x);
            f.addFloat(v.y);
            f.addFloat(box->body->GetAngularVelocity());
        }
        f.add(uint32_t(shape->touching().size()));
        for (const auto& entry : shape->touching())
            f.add(uint16_t(entry.first ? entry.first->getNetworkID() : 0xffff));
    }
    int contacts = 0, touching = 0;
    if (world)
        for (b2Contact* c = world->GetContactList(); c; c = c->GetNext()) {
            ++contacts;
            touching += c->IsTouching() ? 1 : 0;
        }
    f.add(contacts);
    f.add(touching);
    return f.value();
}

} // namespace orvbench
