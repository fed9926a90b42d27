#include "script/ScriptDebugger.h"

#include <cstdio>

void CScriptDebugger::OnScriptLine(AngelScript::asIScriptContext* /*context*/) {}

void CScriptDebugger::Write(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void CScriptDebugger::ReadCommands(AngelScript::asIScriptContext* /*context*/) {}
