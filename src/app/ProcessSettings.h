#pragma once
// Process-wide values bound to game properties, for the layers that read them.
#include "app/CoreTypes.h"

extern f32 worldGravity;                   // sv_gravity; read by map physics and particles
extern bool measurePerformanceNoDebug;     // g_measureperformancenodebug
extern bool useGlobalBans;                 // sv_global_bans; read by the network session
extern s32 physics_pos_iters;              // script globals of the physics solver
extern s32 physics_vel_iters;
