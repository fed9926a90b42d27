#pragma once
// The small script types and globals around the graphics object: PixelOffset
// and TeamTexture, GameState::State with its functions, the view and frame
// timing queries, the chat box's visibility and layout, the console colours,
// font loading and POSTPROCESS_AFTER_HUD. Each reads or forwards to the one
// graphics object; none keeps state of its own.
#include <string>

#include "app/CoreTypes.h"

namespace AngelScript { class asIScriptEngine; }

void registerRenderGlobals(AngelScript::asIScriptEngine* engine);


// The rules behind the script functions, for the engine and tests.
// v lies in the camera's view box widened by margin (always true without a
// drawing driver; false while no camera exists; NaN is never on screen).
bool isPointOnScreen(Vec2f v, f32 margin);
// Shows or hides the chat, unless the rules forbid chat or cc_hide_chat is
// set (then hidden and closed whatever v is); hiding closes the prompt.
void setChatVisible(bool v);
// The chat's layout rectangle, each coordinate truncated toward zero (saturating).
void setChatLayout(Vec2f topLeft, Vec2f bottomRight);
// Back to the layout computed from the screen size.
void resetChatLayout();
