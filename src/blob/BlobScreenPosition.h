#pragma once
// Where a blob is on the screen: the camera and the video device live above
// the blob layer, so the start-up root hands in the conversion. Unset, a
// world point converts as it does with no scene manager: to (0, 0).
#include "app/CoreTypes.h"

struct BlobScreenServices
{
    // World pixels to screen pixels (the render scale applied).
    Vec2f (*worldToScreen)(Vec2f world) = nullptr;
    // The fraction of a tick this frame is past the last one (0: none).
    f32 (*interpolationFactor)() = nullptr;
};
void setBlobScreenServices(const BlobScreenServices& services);
