#include "jit/ScriptJIT.h"

using namespace AngelScript;

int CScriptJIT::CompileFunction(asIScriptFunction* /*function*/, asJITFunction* output)
{
    *output = nullptr;
    return asNOT_SUPPORTED;
}

void CScriptJIT::ReleaseJITFunction(asJITFunction /*function*/) {}
