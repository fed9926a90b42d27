#pragma once
// The compiler of script byte code to x86-64 machine code. The script host
// hands it to the engine, which calls CompileFunction for every script
// function it builds and ReleaseJITFunction when it discards one. Compiled
// code and the interpreter share the script stack and the engine's register
// record; whatever the compiler does not translate exits to the interpreter
// at that instruction, so a script runs the same either way. Where the
// engine's private headers were not available at build time, or on another
// architecture, every function is declined.
#include <angelscript.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

class CCodePage;

class CScriptJIT : public AngelScript::asIJITCompiler
{
public:
    // Option: a function is compiled when it is first entered instead of
    // when the engine builds it (a function that never runs is never
    // compiled). Until then its entry points lead to a stub that compiles it
    // and hands back to the interpreter, which enters the compiled code at
    // once; what the function does is the same either way.
    static constexpr unsigned int kCompileOnFirstCall = 0x100;

    explicit CScriptJIT(unsigned int options);
    ~CScriptJIT() override;

    int CompileFunction(AngelScript::asIScriptFunction* function, AngelScript::asJITFunction* output) override;
    void ReleaseJITFunction(AngelScript::asJITFunction function) override;

    unsigned int getOptions() const { return optionFlags; }

    // True when this build can compile (engine internals known, x86-64).
    static bool isNativeAvailable();
    // True when the byte-code instruction is translated to machine code
    // (all others exit to the interpreter at themselves).
    static bool translatesInstruction(int opcode);

    // Compiles the function again from its current byte code and hands the
    // result to it (tests change byte code in place to reach instruction
    // sequences the engine's compiler does not produce yet). False when the
    // function is declined.
    bool recompileForTesting(AngelScript::asIScriptFunction* function);

    // Makes the next layout check fail as if the engine library did not
    // match its headers (for tests of that path).
    void failLayoutCheckForTesting() { layoutState = -2; }

    // Counts for tests and benchmarks.
    std::size_t compiledFunctions() const { return compiledCount; }
    std::size_t declinedFunctions() const { return declinedCount; }
    // Calls of registered functions compiled to direct calls.
    std::size_t directSystemCalls() const { return directCallCount; }
    // Instruction sequences compiled as one.
    std::size_t fusedSequences() const { return fusedCount; }
    std::size_t livePages() const;
    // Start and length of every live code page.
    std::vector<std::pair<const void*, std::size_t>> pageSpans() const;

private:
    friend struct JitCompile;

    bool engineLayoutMatches(AngelScript::asIScriptEngine* engine);
    int compileNow(AngelScript::asIScriptFunction* function, AngelScript::asJITFunction* output);
    // With pageMutex held: 0 when the function's byte code may be compiled
    // (byteCode and length set, output cleared), else what CompileFunction
    // gives for it (1 without byte code, asNOT_SUPPORTED for an engine whose
    // layout is not the one the compiler knows).
    int admitFunction(AngelScript::asIScriptFunction* function, AngelScript::asJITFunction* output,
                      AngelScript::asDWORD*& byteCode, AngelScript::asUINT& length);
    int deferCompile(AngelScript::asIScriptFunction* function, AngelScript::asJITFunction* output);
    static void enterFirstTime(AngelScript::asSVMRegisters* registers, AngelScript::asPWORD entry);
    void compileOnFirstCall(AngelScript::asIScriptFunction* function);
    void reserveSpace(struct JitCompile& state, std::uint32_t bytes);

    CCodePage* currentPage = nullptr;
    std::multimap<AngelScript::asJITFunction, CCodePage*> pageMap;
    std::multimap<AngelScript::asJITFunction, std::uint64_t*> tableMap;
    std::mutex pageMutex;
    std::mutex firstCallMutex;
    unsigned int optionFlags;
    int layoutState = 0; // 0 unchecked, 1 matches, -1 mismatch, -2 to be reported as a mismatch
    std::size_t compiledCount = 0;
    std::size_t declinedCount = 0;
    std::size_t directCallCount = 0;
    std::size_t fusedCount = 0;
};
