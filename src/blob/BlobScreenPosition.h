#pragma once
// What blobs need of the camera and the video device, which live above the
// blob layer: the start-up root hands them in. Unset, a world point converts
// as it does with no scene manager, to (0, 0), and there is no camera.
#include "app/CoreTypes.h"

struct BlobScreenServices
{
    // World pixels to screen pixels (the render scale applied).
    Vec2f (*worldToScreen)(Vec2f world) = nullptr;
    // The fraction of a tick this frame is past the last one (0: none).
    f32 (*interpolationFactor)() = nullptr;
    // The camera (when there is one) stops following: its mode becomes 0,
    // as its setTarget gives it (the local player lost its blob).
    void (*cameraToFollowingMode)() = nullptr;
};
// The services handed in (all unset by default).
const BlobScreenServices& blobScreenServices();
void setBlobScreenServices(const BlobScreenServices& services);
