#pragma once
// The script type Driver: a stateless handle (from getDriver()) whose methods
// work on the one graphics object. Registered here: the post-process shader
// methods; the screen size and the transforms are not (yet) part of it.
namespace AngelScript { class asIScriptEngine; }

void registerDriverScriptType(AngelScript::asIScriptEngine* engine);
