#include "gui/GuiScriptBindings.h"

#include "gui/ContextMenuScript.h"

void RegisterContextMenuBindings() { registerContextMenuScriptApi(); }
void RegisterCHUDBindings() {}
void RegisterImGuiBindings(AngelScript::asIScriptEngine* /*engine*/) {}
