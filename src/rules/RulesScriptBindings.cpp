#include "rules/RulesScriptBindings.h"

void RegisterCRulesBindings() {}
void RegisterCRespawnBindings() {}
