#pragma once
// Script registration of the members of CBlob and CPlayer (declared by engine
// start), ScriptData, the blob enums and functions, and the component types.
// Stand-in until the blob subsystem fills it; it registers ScriptData so far.
namespace AngelScript { class asIScriptEngine; }

void RegisterCBlobScriptInterface();
