#include "gui/GuiScriptBindings.h"

void RegisterContextMenuBindings() {}
void RegisterCHUDBindings() {}
void RegisterImGuiBindings(AngelScript::asIScriptEngine* /*engine*/) {}
