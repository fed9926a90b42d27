#include "gui/GuiScriptBindings.h"

#include "gui/ContextMenuScript.h"

void RegisterContextMenuBindings() { registerContextMenuScriptApi(); }
void RegisterImGuiBindings(AngelScript::asIScriptEngine* /*engine*/) {}
