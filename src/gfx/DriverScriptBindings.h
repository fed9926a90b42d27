#pragma once
// The script type Driver: a stateless handle (from getDriver()) whose methods
// work on the one graphics object: team textures, the screen size and its
// ratios, the world/screen transforms and the post-process shaders.
namespace AngelScript { class asIScriptEngine; }

void registerDriverScriptType(AngelScript::asIScriptEngine* engine);
