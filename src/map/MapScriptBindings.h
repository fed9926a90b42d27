#pragma once
// Script registration of the members of CMap (declared by engine start) and
// of the map's types and functions. Stand-in until the map subsystem fills it.
namespace AngelScript { class asIScriptEngine; }

void RegisterCMapScriptInterface();
