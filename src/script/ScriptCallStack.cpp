/*
 * Lets scripts look at the stack they run on: the functions of the active context, the keys of the
 * running scripts, or a printed trace. The two getters share makeStringArray and return a null
 * handle when there is no active context or the array cannot be made. The trace first asks the
 * output bound for room. Registration needs the string and array types to be known to the engine
 * already, since the declarations name array<string>.
 */
#include "script/ScriptCallStack.h"

#include <angelscript.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/OutputBound.h"
#include "script/ScriptArray.h"
#include "script/ScriptPrint.h"
#include "script/ScriptTrace.h"
#include "script/ScriptTypesEnvironment.h"

using namespace AngelScript;

namespace {

ScriptArray* makeStringArray(asIScriptEngine* engine, unsigned length)
{
    asITypeInfo* type = engine->GetTypeInfoById(engine->GetTypeIdByDecl("array<string>"));
    return type ? ScriptArray::Make(type, length) : nullptr;
}

ScriptArray* getCallStack()
{
    asIScriptContext* ctx = asGetActiveContext();
    if (!ctx)
        return nullptr;
    asUINT levels = ctx->GetCallstackSize();
    ScriptArray* arr = makeStringArray(ctx->GetEngine(), levels);
    if (!arr)
        return nullptr;
    for (asUINT i = 0; i < levels && i < arr->GetSize(); i++) {
        const char* section = nullptr;
        // Level 0 is the innermost function. A level without a section or function is left
        // unwritten but keeps its slot, so index i still means level i.
        ctx->GetLineNumber(i, nullptr, &section);
        asIScriptFunction* fn = ctx->GetFunction(i);
        if (section && fn)
            *static_cast<std::string*>(arr->At(i)) = fn->GetDeclaration(true, false, false);
    }
    return arr;
}

ScriptArray* getScriptStack()
{
    asIScriptContext* ctx = asGetActiveContext();
    if (!ctx)
        return nullptr;
    std::vector<std::string> keys = runningScriptKeys();
    // Turns the order round, so keys a, b, c come out as c, b, a.
    std::reverse(keys.begin(), keys.end());
    ScriptArray* arr = makeStringArray(ctx->GetEngine(), static_cast<unsigned>(keys.size()));
    if (!arr)
        return nullptr;
    for (unsigned i = 0; i < arr->GetSize(); i++)
        *static_cast<std::string*>(arr->At(i)) = keys[i];
    return arr;
}

// A joined server's script printing its call stack every tick: the whole
// stack counts against what its scripts may print a second, as its lines do.
void printTrace()
{
    asIScriptContext* ctx = asGetActiveContext();
    // The lines PrintScriptTrace prints: four before the frames, one after,
    // at most 41 for the frames, each about as long as its declaration.
    const asUINT levels = ctx ? ctx->GetCallstackSize() : 0;
    // Three levels give 8 lines, a hundred give 46; the byte estimate stops at the same 41 frames.
    const uint32_t lines = 5 + std::min<uint32_t>(levels, 41);
    size_t bytes = 200;
    for (asUINT level = 0; level < levels && level < 41; ++level) {
        asIScriptFunction* function = ctx->GetFunction(level);
        const char* declaration = function ? function->GetDeclaration(true, true, true) : nullptr;
        bytes += 64 + (declaration ? std::strlen(declaration) : 0);
    }
    // Asked once for the whole block, so a refusal prints nothing rather than part of a trace.
    if (!outputMayWriteBlock(lines, bytes))
        return;
    OutputCountedScope counted;
    PrintScriptTrace(ctx);
}

} // namespace

void RegisterCallStackFunctions(asIScriptEngine* engine)
{
    engine->RegisterGlobalFunction("array<string>@ getCallStack()", asFUNCTION(getCallStack), asCALL_CDECL);
    engine->RegisterGlobalFunction("array<string>@ getScriptStack()", asFUNCTION(getScriptStack), asCALL_CDECL);
    engine->RegisterGlobalFunction("void printTrace()", asFUNCTION(printTrace), asCALL_CDECL);
}
