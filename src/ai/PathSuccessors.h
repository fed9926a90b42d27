#pragma once
// Body of the script function "void AddPathSuccessor(const Vec2f &in tilepos)".
// Stand-in until the path search lands: the successor is dropped.
#include "app/CoreTypes.h"

void AddPathSuccessor(const Vec2f& tilepos);
