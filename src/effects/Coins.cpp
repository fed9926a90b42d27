/*
 * MakeCoin has an empty body, so a call changes nothing.
 */
#include "effects/Coins.h"

void MakeCoin(Vec2f, Vec2f, s32, s32) {}
