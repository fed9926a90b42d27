#pragma once
// Script registrations of the rules, teams and respawning. Stand-ins: each
// registers nothing until the rules subsystem fills it.
namespace AngelScript { class asIScriptEngine; }

void RegisterCRulesBindings();
void RegisterCRespawnBindings();
