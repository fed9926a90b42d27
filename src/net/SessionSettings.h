#pragma once
// What the layers under the network session read of it: whether one exists,
// and the server settings the world applies itself (how far a player sees
// blobs, the ping kick and the freeze ban). The session is one of these and
// registers itself for its lifetime.
#include "app/CoreTypes.h"

class CSessionSettings
{
public:
    CSessionSettings();
    virtual ~CSessionSettings();
    CSessionSettings(const CSessionSettings&) = delete;
    CSessionSettings& operator=(const CSessionSettings&) = delete;

    // sv_visiblity_scale: scales the box around a player in which blobs are
    // relevant to it.
    f32 sv_visiblity_scale = 1.25f;
    // sv_maxping (ms, -1: no limit), sv_maxping_warnings (ticks over the
    // limit before a kick) and sv_pingkick_time (s): the ping kick.
    s32 sv_maxping = 350;
    s32 sv_maxping_warnings = 600;
    s32 sv_pingkick_time = 1;
    // sv_freezeban_time (min): a frozen player who leaves is banned this long
    // (0: not at all).
    s32 sv_freezeban_time = 30;
};

// The session's settings while it exists, else null.
CSessionSettings* getSessionSettings();
// True while a network session exists.
bool sessionExists();
