#include "menus/MenuScriptBindings.h"

void RegisterAPIServerBindings() {}
void RegisterHeadsPackBindings() {}
