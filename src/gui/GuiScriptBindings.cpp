/*
 * Passes two script registration calls on to the context menu and ImGui code.
 */
#include "gui/GuiScriptBindings.h"

#include "gui/ContextMenuScript.h"
#include "gui/imgui/ImGuiScript.h"

void RegisterContextMenuBindings() { registerContextMenuScriptApi(); }
void RegisterImGuiBindings(AngelScript::asIScriptEngine* engine) { registerImGuiScriptApi(engine); }
