#pragma once
// Script registration of the members of CMap (declared by engine start) and
// of the map's types and functions, called by the script interface's
// registration at start-up.
namespace AngelScript { class asIScriptEngine; }

void RegisterCMapScriptInterface();
