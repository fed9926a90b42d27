#include "script/ScriptTrace.h"

#include <angelscript.h>
#include <fmt/format.h>

using namespace AngelScript;

std::vector<std::string> getContextCallStack(asIScriptContext* context)
{
    std::vector<std::string> lines;
    if (!context)
        return lines;
    const asUINT levels = context->GetCallstackSize();
    for (asUINT i = 0; i < levels; ++i) {
        asIScriptFunction* function = context->GetFunction(i);
        const char* declaration = function ? function->GetDeclaration(true, true, true) : "";
        const char* section = nullptr;
        const int line = context->GetLineNumber(i, nullptr, &section);
        if (section)
            lines.push_back(fmt::format("#{}: {}:{}: {}\n", i + 1, section, line, declaration ? declaration : ""));
        else
            lines.push_back(fmt::format("#{}: engine function: {}", i + 1, declaration ? declaration : ""));
    }
    return lines;
}
