#pragma once
// Script registrations of the rules, teams, players and respawning.
#include "app/CoreTypes.h"

namespace AngelScript { class asIScriptEngine; }

void RegisterCRulesBindings();
void RegisterCPlayerBindings();
void RegisterCRespawnBindings();

// A script ban's seconds as the ban's ticks (negative: no expiry).
s32 banSecondsToTicks(s32 seconds);
