#pragma once
// What the players ask of the camera and the network session above them,
// handed in at start-up (game/ControlsWiring.cpp). Unset entries: no camera,
// and a spectator position is never reported.
#include "app/CoreTypes.h"

struct PlayerViewServices
{
    // The world camera's position; false while there is no camera.
    bool (*cameraPosition)(Vec2f& position) = nullptr;
    // Sends the local player's spectator position to the server (packet 25).
    void (*sendSpectatorPosition)() = nullptr;
};
PlayerViewServices& playerViewServices();

// The distance of two points as the spectator report measures it: the
// squared distance through one Newton step of the fast inverse square root.
f32 spectatorDistance(Vec2f a, Vec2f b);
