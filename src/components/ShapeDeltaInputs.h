#pragma once
// Everything the shape's own part of its blob's delta is written from, taken
// at once: CShape::WriteDelta writes these and nothing else, and the blob's
// delta key (blob/BlobDeltaKey.h) is made of them.
#include "app/CoreTypes.h"

class CShape;

struct ShapeDeltaInputs
{
    static constexpr u32 kServer = 1, kStatic = 2, kAwake = 4, kFacingWritten = 8, kFacing = 16;
    u32 bits = 0;
    f32 velocityThreshold = 0.0f;
    f32 positionThreshold = 0.0f;
    // Position, velocity, angle and angular velocity.
    f32 values[6] = {};
};

ShapeDeltaInputs shapeDeltaInputs(const CShape& shape);
