#pragma once
// The Vec2f script value type.
#include <string>

#include "app/CoreTypes.h"

namespace AngelScript { class asIScriptEngine; }

void RegisterVec2fBindings(AngelScript::asIScriptEngine* engine);

// The vector operations that engine code shares with scripts.
namespace Vec2fMaths {
// Normalises in place; returns the former length, or 0 (vector unchanged)
// when it is shorter than 2^-23.
float Normalize(Vec2f& v);
// Degrees: +x is 0, -y is 90, -x is 180, +y is 270.
float Angle(const Vec2f& v);
// Angle(v) - Angle(o), folded into [-180, 180].
float AngleWith(const Vec2f& v, const Vec2f& o);
// Rotations turn from +x towards +y for a positive angle.
Vec2f& RotateBy(Vec2f& v, float degrees);
Vec2f& RotateBy(Vec2f& v, float degrees, const Vec2f& center);
float RadiansToRotation(float radians);
Vec2f LengthDir(float length, float degrees);
// "(x, y)" with each number's shortest text.
std::string Text(const Vec2f& v);
bool Equals(const Vec2f& v, const Vec2f& o);
int Compare(const Vec2f& v, const Vec2f& o);
} // namespace Vec2fMaths
