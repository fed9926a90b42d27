#include "net/session/NetScriptBindings.h"

void RegisterCNetBindings() {}
