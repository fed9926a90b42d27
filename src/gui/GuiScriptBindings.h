#pragma once
// Script registrations of the GUI toolkit and HUD: the context menus'
// CContextMenu and Menu namespace here; the HUD's, the interaction buttons'
// and the banner tokens' in HudScriptBindings.cpp and BannerScriptBindings.cpp;
// the ImGui namespace's in imgui/ImGuiScript.cpp.
namespace AngelScript { class asIScriptEngine; }

void RegisterContextMenuBindings();
void RegisterCHUDBindings();
void RegisterImGuiBindings(AngelScript::asIScriptEngine* engine);
