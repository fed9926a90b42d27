// Whether the blob, put at another place and angle, would overlap something:
// its shape's overlap test; a blob without a shape overlaps nothing.
#include "blob/Blob.h"
#include "components/Shape.h"

bool CBlob::isOverlappedAtPosition(Vec2f pos, f32 angle) { return shape && shape->isOverlappedAtPosition(pos, angle); }
