#include "gui/GuiScriptBindings.h"

void RegisterContextMenuBindings() {}
void RegisterImGuiBindings(AngelScript::asIScriptEngine* /*engine*/) {}
