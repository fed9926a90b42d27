#include "net/session/BlobDeltaKey.h"

#include <bit>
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
    static std::vector<std::pair<const std::type_info*, Kind>> known;
    const std::type_info* type = &typeid(*component);
    for (const auto& [seen, kind] : known)
        if (seen == type)
            return kind;
    Kind kind = Kind::Unknown;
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

bool blobDeltaKey(const CBlob& blob, BlobDeltaKey& key)
{
    // What CBlob::WriteDeltaParts reads: the blob's bits and its inventory's
    // id on a server, then each component's inputs in order.
    const bool server = processHostsServer();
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
            const ShapeDeltaInputs in = shapeDeltaInputs(*static_cast<const CShape*>(component));
            fits = key.push(2u | base | (in.bits << 16)) && key.push(std::bit_cast<u32>(in.velocityThreshold)) &&
                   key.push(std::bit_cast<u32>(in.positionThreshold));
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
