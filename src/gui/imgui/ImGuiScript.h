#pragma once
// The ImGui script namespace: immediate-mode windows and widgets for scripts.
//
// Every function answers neutrally (false, 0, a zero vector, the value it was
// given, nothing drawn) unless an ImGui context exists with its frame open
// (imguihost::frameOpen: a client with a drawing driver, inside the drawing
// pass); a dedicated server never has one. A failed ImGui assertion inside a
// call, and a call that would leave ImGui's stacks unbalanced (an End without
// its Begin, a pop without its push, a style colour index outside ImGui's
// colours), ends the calling script with a script exception; the frame goes
// on.
namespace AngelScript { class asIScriptEngine; }

void registerImGuiScriptApi(AngelScript::asIScriptEngine* engine);
