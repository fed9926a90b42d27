#pragma once
// The one mesh buffer through which render2d hands a batch to the driver: a
// read-only view of a queue's vertex list and a batch's index list (32-bit
// indices), so nothing is copied on the way. Whatever would hand out
// writable data, a material or a bounding box, or change the hardware
// mapping, is refused with std::logic_error.
#include <IMeshBuffer.h>
#include <S3DVertex.h>

#include <cstdint>
#include <vector>

namespace render2d {

class MeshBuffer : public irr::scene::IMeshBuffer
{
public:
    static constexpr const char* kRefused = "invalid operation for render2d meshbuffer";

    irr::video::SMaterial& getMaterial() override;
    const irr::video::SMaterial& getMaterial() const override;
    irr::video::E_VERTEX_TYPE getVertexType() const override { return irr::video::EVT_STANDARD; }
    const void* getVertices() const override;
    void* getVertices() override;
    irr::u32 getVertexCount() const override;
    irr::video::E_INDEX_TYPE getIndexType() const override { return irr::video::EIT_32BIT; }
    // The engine's interface types the list as 16-bit; it is 32-bit (getIndexType).
    const irr::u16* getIndices() const override;
    irr::u16* getIndices() override;
    irr::u32 getIndexCount() const override;
    const irr::core::aabbox3df& getBoundingBox() const override;
    void setBoundingBox(const irr::core::aabbox3df& box) override;
    void recalculateBoundingBox() override;
    const irr::core::vector3df& getPosition(irr::u32 i) const override;
    irr::core::vector3df& getPosition(irr::u32 i) override;
    const irr::core::vector3df& getNormal(irr::u32 i) const override;
    irr::core::vector3df& getNormal(irr::u32 i) override;
    const irr::core::vector2df& getTCoords(irr::u32 i) const override;
    irr::core::vector2df& getTCoords(irr::u32 i) override;
    void append(const void* const vertices, irr::u32 numVertices, const irr::u16* const indices,
                irr::u32 numIndices) override;
    void append(const irr::scene::IMeshBuffer* const other) override;
    irr::scene::E_HARDWARE_MAPPING getHardwareMappingHint_Vertex() const override { return irr::scene::EHM_DYNAMIC; }
    irr::scene::E_HARDWARE_MAPPING getHardwareMappingHint_Index() const override { return irr::scene::EHM_NEVER; }
    void setHardwareMappingHint(irr::scene::E_HARDWARE_MAPPING hint, irr::scene::E_BUFFER_TYPE buffer) override;
    void setDirty(irr::scene::E_BUFFER_TYPE buffer) override;
    irr::u32 getChangedID_Vertex() const override { return vertexChanges; }
    irr::u32 getChangedID_Index() const override { return indexChanges; }

    void setPrimitiveType(irr::scene::E_PRIMITIVE_TYPE type) { primitiveType = type; }
    irr::scene::E_PRIMITIVE_TYPE getPrimitiveType() const { return primitiveType; }
    // Lines: indices / 2; triangles: indices / 3 (the engine's counts).
    irr::u32 getPrimitiveCount() const;

    const std::vector<irr::video::S3DVertex>* vertexList = nullptr;
    const std::vector<uint32_t>* indexList = nullptr;
    irr::u32 vertexChanges = 0;
    irr::u32 indexChanges = 0;

private:
    irr::scene::E_PRIMITIVE_TYPE primitiveType = irr::scene::EPT_POINTS;
};

// The one instance.
MeshBuffer& meshBuffer();

} // namespace render2d
