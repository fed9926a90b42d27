#pragma once
// The debug painter interface is the base's (app/DebugDraw.h): the engine's
// debug drawing in every layer uses it, and the graphics object's video
// driver will implement it. Code that still includes this header gets it
// through it.
#include "app/DebugDraw.h"
