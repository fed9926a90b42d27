#include "security/SecurityScriptBindings.h"

void registerSecurityScriptAPI() {}
