#pragma once
// The console script debugger that the manager holds. Stand-in until the
// debugger lands: it keeps no break points and its command loop returns at
// once (the dedicated server reads no commands from standard input here).
#include <string>

namespace AngelScript { class asIScriptContext; }

class CScriptDebugger
{
public:
    CScriptDebugger() = default;
    virtual ~CScriptDebugger() = default;

    // The context's line callback while g_debug is above 0.
    void OnScriptLine(AngelScript::asIScriptContext* context);
    // Text output (standard output).
    virtual void Write(const std::string& text);
    // The interactive command loop on a context.
    virtual void ReadCommands(AngelScript::asIScriptContext* context);
};
