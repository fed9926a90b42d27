#pragma once
// The brain's script interface: CBrain, BrainVars and CBrain::BrainState.
namespace AngelScript { class asIScriptEngine; }

void registerBrainScriptApi(AngelScript::asIScriptEngine* engine);
