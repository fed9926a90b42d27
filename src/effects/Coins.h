#pragma once
// Coins scattered into the world (a particle each, picked up by touch).
//
// NOTE: a stand-in until the particle system is built: a coin is made and
// forgotten at once; a dedicated server draws no particles in any case.
#include "app/CoreTypes.h"

// Makes one coin particle of a kind (0: worth 1 ... 5: worth 100) at a
// position, moving with a velocity.
void MakeCoin(Vec2f position, Vec2f velocity, s32 kind, s32 flags);
