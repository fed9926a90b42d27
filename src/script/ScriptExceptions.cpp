#include "script/ScriptExceptions.h"

#include <angelscript.h>

using namespace AngelScript;

asIScriptContext* raiseScriptException(const char* message)
{
    asIScriptContext* ctx = asGetActiveContext();
    // An exception already set in this call (the memory budget's refusal,
    // which a container's failed growth follows) keeps its own text.
    if (ctx && ctx->GetState() != asEXECUTION_EXCEPTION)
        ctx->SetException(message, true);
    return ctx;
}
