/*
 * Provides a registration function with an empty body; calling it changes nothing.
 */
#include "net/NetScriptBindings.h"

void RegisterCNetBindings() {}
