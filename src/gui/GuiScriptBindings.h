#pragma once
// Script registrations of the GUI toolkit and HUD (the HUD's and the
// interaction buttons' in HudScriptBindings.cpp).
namespace AngelScript { class asIScriptEngine; }

void RegisterContextMenuBindings();
void RegisterCHUDBindings();
void RegisterImGuiBindings(AngelScript::asIScriptEngine* engine);
