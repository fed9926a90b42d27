#pragma once
// Script registrations of the server browser and head packs. Stand-ins until
// the menus subsystem fills them.
namespace AngelScript { class asIScriptEngine; }

void RegisterAPIServerBindings();
void RegisterHeadsPackBindings();
