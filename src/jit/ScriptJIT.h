#pragma once
// The compiler of script byte code to machine code. Stand-in until the JIT
// lands: it is handed to the engine but declines every function, so all
// script code runs in the interpreter.
#include <angelscript.h>

class CScriptJIT : public AngelScript::asIJITCompiler
{
public:
    explicit CScriptJIT(unsigned int options) : options(options) {}
    ~CScriptJIT() override = default;

    int CompileFunction(AngelScript::asIScriptFunction* function, AngelScript::asJITFunction* output) override;
    void ReleaseJITFunction(AngelScript::asJITFunction function) override;

    unsigned int getOptions() const { return options; }

private:
    unsigned int options;
};
