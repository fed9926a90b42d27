#pragma once
// The script type CCamera and the global getCamera(). Scripts hold handles
// to one stateless proxy object: every method works on the world task's
// camera of the moment, so a handle kept past the camera's end reaches no
// freed memory (its reads answer as a fresh camera's defaults, its writes
// do nothing). getCamera() answers null while no camera exists (always on a
// dedicated server).
namespace AngelScript { class asIScriptEngine; }

void registerCameraScriptType(AngelScript::asIScriptEngine* engine);
// "CCamera@ getCamera()", registered with the world's global functions.
void registerGetCameraFunction(AngelScript::asIScriptEngine* engine);
