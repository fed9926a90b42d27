#include "map/MapScriptBindings.h"

void RegisterCMapScriptInterface() {}
