#pragma once
// Script registration of CSecurity, CSeclev and LoadSeclevs. Stand-in until
// the security subsystem fills it.
namespace AngelScript { class asIScriptEngine; }

void registerSecurityScriptAPI();
