#pragma once
// What blobs need of the camera, the video device, the controls and the
// network, which live above the blob layer: the start-up root hands them in.
// Unset, a world point converts as it does with no scene manager, to (0, 0),
// there is no camera and no mouse.
#include <string>

#include "app/CoreTypes.h"

class CControls;

struct BlobScreenServices
{
    // World pixels to screen pixels (the render scale applied).
    Vec2f (*worldToScreen)(Vec2f world) = nullptr;
    // The fraction of a tick this frame is past the last one (0: none).
    f32 (*interpolationFactor)() = nullptr;
    // The camera (when there is one) stops following: its mode becomes 0,
    // as its setTarget gives it (the local player lost its blob).
    void (*cameraToFollowingMode)() = nullptr;
    // The mouse's world point of the local controls; false without them.
    bool (*mouseWorldPosition)(Vec2f& out) = nullptr;
    // The same mouse in screen pixels.
    bool (*mouseScreenPosition)(Vec2f& out) = nullptr;
    // Whether the server's data are modded, and whom its players contact
    // about a failed script (sv_contact_info).
    void (*scriptErrorContact)(bool& modded, std::string& contact) = nullptr;
    // The local player's blob died: the screen's death tint and the camera's
    // shake (only where a video driver draws).
    void (*localDeathEffects)() = nullptr;
    // A blob took its player's controls: their camera and button locks are
    // released unless a menu is open.
    void (*releaseControlLocks)(CControls* controls) = nullptr;
    // A blob's inventory icon as a text icon token: the token, its texture's
    // name (team suffix and all), the frame and the frame size.
    void (*addIconToken)(const std::string& token, const std::string& textureName, s32 frame,
                         Vec2f frameDimension) = nullptr;
};
// The services handed in (all unset by default).
const BlobScreenServices& blobScreenServices();
void setBlobScreenServices(const BlobScreenServices& services);
