#pragma once
// Two line drawings of the graphics object, straight on the video driver
// (the 2D renderer's screen queue flushed first while it batches); nothing
// without a driver that draws.
#include "app/CoreTypes.h"

// A line from start to end with a two-stroke head of 5 pixels at the end;
// the driver's 2D line thickness is set to 2 and stays so.
void DrawArrowLine2D(core::vector2di start, core::vector2di end, SColor colour);
// A circle outline of 20 chords, whatever the radius.
void DrawCircle(Vec2f centre, f32 radius, SColor colour);
