/*
 * Flattens what a blob's delta depends on into a row of words, then judges whether a delta kept
 * from an earlier tick still holds. blobDeltaKey fills the key, takeWrittenValues adds each
 * recorded shape's last written values once the delta is out, and keptDeltaStands compares that
 * kept key with a fresh one. The three share one layout: a shape's six values start at its `at`,
 * with two threshold words just before them.
 */
#include "net/session/BlobDeltaKey.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <typeinfo>
#include <utility>
#include <vector>

#include "ai/Brain.h"
#include "app/ProcessRole.h"
#include "blob/Blob.h"
#include "components/Attachment.h"
#include "components/Inventory.h"
#include "components/Movement.h"
#include "components/Shape.h"
#include "components/ShapeDeltaInputs.h"
#include "components/Sprite.h"
#include "net/DeltaMode.h"

namespace {
enum class Kind : u8 { Unknown, Base, Shape };

// A component's kind by its class, found once per class.
Kind kindOf(const CBlobComponent* component)
{
    // Keyed by the type's address, so the chain of casts below runs once per class; Unknown is
    // remembered as well.
    static std::vector<std::pair<const std::type_info*, Kind>> known;
    const std::type_info* type = &typeid(*component);
    for (const auto& [seen, kind] : known)
        if (seen == type)
            return kind;
    Kind kind = Kind::Unknown;
    // The casts also match derived classes, so a class derived from CSprite counts as Base.
    if (dynamic_cast<const CShape*>(component))
        kind = Kind::Shape;
    else if (dynamic_cast<const CMovement*>(component))
        // Its delta also takes the keys and aim it sends.
        kind = Kind::Unknown;
    else if (dynamic_cast<const CSprite*>(component) || dynamic_cast<const CInventory*>(component) ||
             dynamic_cast<const CAttachment*>(component) || dynamic_cast<const CBrain*>(component))
        // These write the base's delta alone.
        kind = Kind::Base;
    known.emplace_back(type, kind);
    return kind;
}
} // namespace

// Words are appended at key.count, so the key must come in empty. After false it may be partly
// filled and must not be used.
bool blobDeltaKey(const CBlob& blob, BlobDeltaKey& key)
{
    // What CBlob::WriteDeltaParts reads: the blob's bits and its inventory's
    // id on a server, then each component's inputs in order.
    const bool server = processHostsServer();
    // The flags stay below bit 8, which leaves the component count its own bits: two components on
    // a server with an active blob give 1 + 16 + 512 = 529.
    bool fits = key.push((server ? 1u : 0u) | (g_deltaMode ? 2u : 0u) | (blob.deadFlag ? 4u : 0u) |
                         (blob.lightOn ? 8u : 0u) | (blob.activeFlag ? 16u : 0u) |
                         (u32(blob.components.size()) << 8));
    if (server)
        fits = fits && key.push(blob.inventoryBlob ? blob.inventoryBlob->netId : 0u);
    for (const CBlobComponent* component : blob.components) {
        if (!fits)
            return false;
        // Every component's delta starts with the base's: its active bit on a server.
        const u32 base = (server ? 0x100u : 0u) | (component->active ? 0x200u : 0u);
        const Kind kind = kindOf(component);
        if (kind == Kind::Shape) {
            const CShape* shape = static_cast<const CShape*>(component);
            const ShapeDeltaInputs in = shapeDeltaInputs(*shape);
            // The low byte tells a shape (2) from a plain component (1). A shape takes nine words,
            // so a server blob with one shape and one sprite takes 2 + 9 + 1 = 12.
            fits = key.push(2u | base | (in.bits << 16)) && key.push(std::bit_cast<u32>(in.velocityThreshold)) &&
                   key.push(std::bit_cast<u32>(in.positionThreshold));
            // Taken after three pushes, so `at` points to the first value. A shape beyond kShapes
            // is not recorded, and keptDeltaStands then wants its values exactly equal.
            if (fits && key.shapeCount < BlobDeltaKey::kShapes)
                key.shapes[key.shapeCount++] = {key.count, shape};
            for (f32 value : in.values)
                fits = fits && key.push(std::bit_cast<u32>(value));
            continue;
        }
        if (kind == Kind::Unknown)
            return false;
        fits = key.push(1u | base);
    }
    return fits;
}

void takeWrittenValues(BlobDeltaKey& key)
{
    // Reads through the stored pointers, so the shapes must still be alive.
    for (u32 s = 0; s < key.shapeCount; ++s)
        if (const CShape* shape = key.shapes[s].shape)
            std::copy(std::begin(shape->deltaWrittenValues), std::end(shape->deltaWrittenValues),
                      key.shapes[s].written);
}

bool keptDeltaStands(const BlobDeltaKey& kept, const BlobDeltaKey& now)
{
    if (kept.count != now.count || kept.shapeCount != now.shapeCount)
        return false;
    u32 at = 0;
    for (u32 s = 0; s < now.shapeCount; ++s) {
        const BlobDeltaKey::ShapeValues& values = now.shapes[s];
        if (kept.shapes[s].at != values.at)
            return false;
        for (; at < values.at; ++at)
            if (kept.words[at] != now.words[at])
                return false;
        // The thresholds are the two words before the values (compared
        // above), in CShape::WriteDelta's order: position, position,
        // velocity, velocity, position (the angle), velocity.
        const f32 velocity = std::bit_cast<f32>(now.words[values.at - 2]);
        const f32 position = std::bit_cast<f32>(now.words[values.at - 1]);
        const f32 thresholds[6] = {position, position, velocity, velocity, position, velocity};
        for (u32 i = 0; i < 6; ++i, ++at) {
            if (kept.words[at] == now.words[at])
                continue;
            const f32 value = std::bit_cast<f32>(now.words[at]);
            // Measured from the written value, not the kept one, so slow drift cannot add up: with
            // 10.0 written and a threshold of 0.5, a kept 10.3 and a new 10.6 differ by 0.3 but
            // fail on 0.6.
            if (std::fabs(value - kept.shapes[s].written[i]) > thresholds[i])
                return false;
        }
    }
    for (; at < now.count; ++at)
        if (kept.words[at] != now.words[at])
            return false;
    return true;
}
