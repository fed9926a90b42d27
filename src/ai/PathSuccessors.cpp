/*
 * Accepts a tile position and does nothing with it.
 */
#include "ai/PathSuccessors.h"

void AddPathSuccessor(const Vec2f& /*tilepos*/) {}
