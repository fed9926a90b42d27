#pragma once
// Script registration of the security manager's types CSecurity and CSeclev
// with their methods, and the globals LoadSeclevs. The global getSecurity()
// is one of the world's globals.
namespace AngelScript { class asIScriptEngine; }

void registerSecurityScriptAPI();
