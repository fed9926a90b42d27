/*
 * Lets the driver read vertex and index vectors that belong to someone else, through Irrlicht's
 * mesh buffer interface. The caller points vertexList and indexList at its data, sets the
 * primitive type and calls setDirty() when contents change; the vectors must outlive the drawing.
 * Unset lists read as null with a count of 0, while the refused calls throw.
 */
#include "gfx/render2d/MeshBuffer.h"

#include <stdexcept>

namespace render2d {

namespace {
[[noreturn]] void refuse() { throw std::logic_error(MeshBuffer::kRefused); }
} // namespace

irr::video::SMaterial& MeshBuffer::getMaterial() { refuse(); }
const irr::video::SMaterial& MeshBuffer::getMaterial() const { refuse(); }
const void* MeshBuffer::getVertices() const { return vertexList ? vertexList->data() : nullptr; }
// A non-const MeshBuffer picks this overload, so reading the data takes a const reference or
// pointer.
void* MeshBuffer::getVertices() { refuse(); }
irr::u32 MeshBuffer::getVertexCount() const { return vertexList ? irr::u32(vertexList->size()) : 0; }
const irr::u16* MeshBuffer::getIndices() const
{
    // Just the pointer type changes: the elements stay 32 bits wide, and stepping through them as
    // u16 would read half indices.
    return indexList ? reinterpret_cast<const irr::u16*>(indexList->data()) : nullptr;
}
irr::u16* MeshBuffer::getIndices() { refuse(); }
irr::u32 MeshBuffer::getIndexCount() const { return indexList ? irr::u32(indexList->size()) : 0; }
const irr::core::aabbox3df& MeshBuffer::getBoundingBox() const { refuse(); }
void MeshBuffer::setBoundingBox(const irr::core::aabbox3df&) { refuse(); }
void MeshBuffer::recalculateBoundingBox() { refuse(); }
// Unlike the counts, the per-vertex getters check nothing: vertexList must be set and i below its
// size.
const irr::core::vector3df& MeshBuffer::getPosition(irr::u32 i) const { return (*vertexList)[i].Pos; }
irr::core::vector3df& MeshBuffer::getPosition(irr::u32) { refuse(); }
const irr::core::vector3df& MeshBuffer::getNormal(irr::u32 i) const { return (*vertexList)[i].Normal; }
irr::core::vector3df& MeshBuffer::getNormal(irr::u32) { refuse(); }
const irr::core::vector2df& MeshBuffer::getTCoords(irr::u32 i) const { return (*vertexList)[i].TCoords; }
irr::core::vector2df& MeshBuffer::getTCoords(irr::u32) { refuse(); }
void MeshBuffer::append(const void* const, irr::u32, const irr::u16* const, irr::u32) { refuse(); }
void MeshBuffer::append(const irr::scene::IMeshBuffer* const) { refuse(); }
void MeshBuffer::setHardwareMappingHint(irr::scene::E_HARDWARE_MAPPING, irr::scene::E_BUFFER_TYPE) { refuse(); }

void MeshBuffer::setDirty(irr::scene::E_BUFFER_TYPE buffer)
{
    // The counters tell the driver that its uploaded copy is stale; EBT_VERTEX_AND_INDEX raises
    // both.
    if (buffer == irr::scene::EBT_VERTEX || buffer == irr::scene::EBT_VERTEX_AND_INDEX)
        ++vertexChanges;
    if (buffer == irr::scene::EBT_INDEX || buffer == irr::scene::EBT_VERTEX_AND_INDEX)
        ++indexChanges;
}

irr::u32 MeshBuffer::getPrimitiveCount() const
{
    const irr::u32 indices = getIndexCount();
    switch (primitiveType) {
    case irr::scene::EPT_POINTS:
    case irr::scene::EPT_POINT_SPRITES:
    case irr::scene::EPT_LINE_LOOP:
    case irr::scene::EPT_POLYGON:
        return indices;
    case irr::scene::EPT_LINE_STRIP:
        // The guards keep the unsigned subtraction from wrapping to a huge count on short lists.
        return indices > 0 ? indices - 1 : 0;
    case irr::scene::EPT_LINES:
        return indices / 2;
    case irr::scene::EPT_TRIANGLE_STRIP:
    case irr::scene::EPT_TRIANGLE_FAN:
        return indices > 2 ? indices - 2 : 0;
    case irr::scene::EPT_TRIANGLES:
        return indices / 3;
    case irr::scene::EPT_QUAD_STRIP:
        // The first quad takes four indices and each further one two: 6 indices give 2 quads, 3
        // give none.
        return indices > 3 ? (indices - 2) / 2 : 0;
    case irr::scene::EPT_QUADS:
        return indices / 4;
    }
    return 0;
}

// Every caller shares this instance, so its lists and type hold just until the next batch sets
// them.
MeshBuffer& meshBuffer()
{
    static MeshBuffer* one = new MeshBuffer(); // lives to the end of the process
    return *one;
}

} // namespace render2d
