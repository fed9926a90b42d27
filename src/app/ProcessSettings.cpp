/*
 * Defines the process-wide values with the defaults they start from.
 */
#include "app/ProcessSettings.h"

f32 worldGravity = 9.81f;
bool measurePerformanceNoDebug = false;
bool useGlobalBans = false;
s32 physics_pos_iters = 3;
s32 physics_vel_iters = 7;
