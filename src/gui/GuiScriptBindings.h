#pragma once
// Script registrations of the GUI toolkit and HUD. Stand-ins: each registers
// nothing until the GUI subsystem fills it.
namespace AngelScript { class asIScriptEngine; }

void RegisterContextMenuBindings();
void RegisterCHUDBindings();
void RegisterImGuiBindings(AngelScript::asIScriptEngine* engine);
