#pragma once
// The blob's whole script interface in its fixed order: the handle
// behaviours of CBlob (declared by engine start), ScriptData, every CBlob
// member, the blob enums and funcdef, the component types at their places
// and the blob global functions.
namespace AngelScript { class asIScriptEngine; }

void RegisterCBlobScriptInterface();
