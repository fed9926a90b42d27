#pragma once
// Bezier curves sampled into points, for the lines that scripts draw.
#include <vector>

#include "app/CoreTypes.h"

// The most points a curve is sampled with (a script's step count is cut to it).
inline constexpr s32 kMaxSplineSteps = 4096;

// Fills `out` with `count` points of the Bezier curve of the control points
// (empty for a count below 1).
void BuildSplinePoints(const std::vector<Vec2f>& control, s32 count, std::vector<Vec2f>& out);
