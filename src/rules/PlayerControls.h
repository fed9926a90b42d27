#pragma once
// How a player comes by its controls: the controls live above the players,
// so the start-up hands in how to make, free and look them up. Empty entries
// leave a player without controls (null), as a program without the input
// code has.
#include "app/CoreTypes.h"

class CControls;

struct PlayerControlsServices
{
    // A player's own controls, made at its construction.
    CControls* (*create)() = nullptr;
    void (*destroy)(CControls*) = nullptr;
    // The controls of a local-player slot, or null for a slot without any;
    // the slot becomes their index.
    CControls* (*local)(s32 slot) = nullptr;
    // True in a client whose connection to the server has this connect id:
    // the player of that id is the client's own.
    bool (*isOwnConnection)(u32 connectId) = nullptr;
    // The client's own player was just bound to its connection: its camera,
    // the player info it sends (no team chosen, no spawn point) and the
    // shader state start afresh, and it asks its server once to spawn.
    void (*ownPlayerBound)(u32 connectId) = nullptr;
};
PlayerControlsServices& playerControlsServices();
