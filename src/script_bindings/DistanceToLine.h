#pragma once
// Registers "f32 getDistanceToLine(Vec2f a, Vec2f b, Vec2f p)" and its form
// with "Vec2f &out pointOnLine". Stand-in until the maths functions land.
namespace AngelScript { class asIScriptEngine; }

void RegisterDistanceToLineFunctions(AngelScript::asIScriptEngine* engine);
