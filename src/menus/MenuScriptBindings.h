#pragma once
// Script registrations of the menus: the scripted server browser, and the
// head packs.
namespace AngelScript { class asIScriptEngine; }

void RegisterAPIServerBindings();
void RegisterHeadsPackBindings();
