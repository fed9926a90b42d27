#include "script/ScriptExceptions.h"

#include <angelscript.h>

using namespace AngelScript;

asIScriptContext* raiseScriptException(const char* message)
{
    asIScriptContext* ctx = asGetActiveContext();
    if (ctx)
        ctx->SetException(message, true);
    return ctx;
}
