#pragma once
// The game's global script functions (getMap, getRules, getHUD, Engine::...).
// Stand-in until the world task fills it.
namespace AngelScript { class asIScriptEngine; }

void registerWorldScriptApi();
