#pragma once
// Script registrations of the GUI toolkit and HUD: the context menus'
// CContextMenu and Menu namespace; the HUD's and ImGui's are stand-ins that
// register nothing yet.
namespace AngelScript { class asIScriptEngine; }

void RegisterContextMenuBindings();
void RegisterCHUDBindings();
void RegisterImGuiBindings(AngelScript::asIScriptEngine* engine);
