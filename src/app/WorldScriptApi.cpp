#include "app/WorldScriptApi.h"

void registerWorldScriptApi() {}
