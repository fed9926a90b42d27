#include "menus/MenuScriptBindings.h"

#include "menus/ScriptedBrowser.h"

void RegisterAPIServerBindings() { registerScriptedBrowser(); }
void RegisterHeadsPackBindings() {}
