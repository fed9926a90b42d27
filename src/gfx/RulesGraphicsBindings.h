#pragma once
// The rules' global functions that answer from the graphics object: the
// rules text font's half height, the screen size, whether the player list
// shows, and drawing a text in the rules text font (the HUD font). Without a
// graphics object (or under the null driver, which loads no font) the sizes
// are the object's own (0 without one), nothing is drawn and the player list
// does not show.
namespace AngelScript { class asIScriptEngine; }

void RegisterRulesGraphicsFunctions(AngelScript::asIScriptEngine* engine);
