#pragma once
// The line-oriented script debugger on the server's terminal. It writes to
// standard output and reads commands from standard input, but only while a
// script is stopped (at a break point, while stepping, or after a script
// exception with g_debug above 0); otherwise it never touches standard input.
// At the end of input every read gives an empty line, which resumes the run,
// so a server without a terminal is never held in the prompt.
#include <cstdio>
#include <string>
#include <vector>

namespace AngelScript {
class asIScriptContext;
class asIScriptEngine;
class asIScriptFunction;
} // namespace AngelScript

enum DebuggerMode : int
{
    CMD_CONTINUE = 0,
    CMD_STEP_INTO = 1,
    CMD_STEP_OVER = 2,
    CMD_STEP_OUT = 3,
};

struct DebuggerBreakPoint
{
    std::string name;
    int line = 0;
    bool function = false;
    bool needsMoving = true;
};

class CScriptDebugger
{
public:
    CScriptDebugger() = default;
    virtual ~CScriptDebugger() = default;

    virtual void ReadCommands(AngelScript::asIScriptContext* context);
    virtual void Write(const std::string& text);
    // The context's line callback while g_debug is above 0.
    virtual void OnScriptLine(AngelScript::asIScriptContext* context);
    virtual void ShowHelp();
    virtual void AddLineBreakPoint(const std::string& file, int line);
    virtual void AddFunctionBreakPoint(const std::string& function);
    virtual void ShowBreakPoints();
    virtual void ShowLocals(AngelScript::asIScriptContext* context);
    virtual void ShowGlobals(AngelScript::asIScriptContext* context);
    virtual void ShowMembers(AngelScript::asIScriptContext* context);
    virtual void ShowGarbageStats(AngelScript::asIScriptContext* context);
    virtual void ShowCallStack(AngelScript::asIScriptContext* context);
    virtual void ShowValue(const std::string& expression, AngelScript::asIScriptContext* context);
    // True when execution is to resume.
    virtual bool RunCommand(const std::string& line, AngelScript::asIScriptContext* context);
    virtual bool MatchBreakPoint(AngelScript::asIScriptContext* context);
    virtual std::string ValueText(void* address, int typeId, bool expandMembers,
                                  AngelScript::asIScriptEngine* engine);

    // Where commands come from (standard input unless a test says otherwise).
    void setInput(std::FILE* file) { input = file; }

    DebuggerMode mode = CMD_CONTINUE;
    unsigned int commandLevel = 0;
    const AngelScript::asIScriptFunction* lastFunction = nullptr;
    std::vector<DebuggerBreakPoint> breakPoints;

private:
    std::FILE* input = stdin;
    std::string location(AngelScript::asIScriptContext* context, unsigned int level) const;
};
