#pragma once
// Maths functions for scripts: the namespace Maths, XORRandom and
// getDistanceToLine.
#include "app/CoreTypes.h"

namespace AngelScript { class asIScriptEngine; }

// The namespace Maths (Pi and the scalar functions) and the global XORRandom.
void RegisterMathsBindings(AngelScript::asIScriptEngine* engine);
// The two global getDistanceToLine functions (after Vec2f is registered).
void RegisterDistanceToLineFunctions(AngelScript::asIScriptEngine* engine);
// RegisterMathsBindings, RegisterVec2fBindings, RegisterDistanceToLineFunctions.
void RegisterVectorMathsBindings(AngelScript::asIScriptEngine* engine);

// Distance from p to the segment a-b (fast square root); the closest point
// goes to pointOnLine when given. A segment whose ends coincide gives NaN.
float getDistanceToLine(const Vec2f& a, const Vec2f& b, const Vec2f& p, Vec2f* pointOnLine = nullptr);
// The process-wide xorshift128 draw: 0 for max <= 0 (no step), else [0, max).
int XORRandom(int max);
