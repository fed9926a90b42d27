#pragma once
// The state of one compilation and the translation of the byte code, shared
// by the compile driver (ScriptJIT.cpp) and the instruction translations
// (JitInstructions.cpp). Internal to the compiler.
#include <angelscript.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "jit/AsmEmitter.h"

class CScriptJIT;
class CCodePage;

// Generated code keeps these in machine registers:
//   rbp the engine's register record, r12 the script frame pointer,
//   r13 the script stack pointer, rbx the value register,
//   r10 at an exit: the byte-code address at which the interpreter resumes.
namespace jitregs {
constexpr int kProgramPointer = 0;
constexpr int kStackFramePointer = 8;
constexpr int kStackPointer = 16;
constexpr int kValueRegister = 24;
constexpr int kObjectRegister = 32;
constexpr int kObjectType = 40;
constexpr int kDoProcessSuspend = 48;
constexpr int kContext = 56;
// Fields of the engine's context that compiled code reads (checked against
// the public getters before the first compile).
constexpr int kContextState = 24;
constexpr int kContextDoSuspend = 28;
} // namespace jitregs

// Instruction arguments as the interpreter reads them, and the operands
// generated code uses for variables, the script stack and the register record.
namespace jitbc {
inline short swordArg(const AngelScript::asDWORD* bc, int n) { return reinterpret_cast<const short*>(bc)[1 + n]; }
inline AngelScript::asWORD wordArg(const AngelScript::asDWORD* bc, int n)
{
    return reinterpret_cast<const AngelScript::asWORD*>(bc)[1 + n];
}
inline AngelScript::asDWORD dwordArg(const AngelScript::asDWORD* bc) { return bc[1]; }
inline AngelScript::asQWORD qwordArg(const AngelScript::asDWORD* bc)
{
    AngelScript::asQWORD v;
    std::memcpy(&v, bc + 1, 8);
    return v;
}
// Variable n of the script frame: [r12 - 4n].
inline AsmMem var(int n, int width) { return AsmMem::at(asmreg::r12, -4 * n, width); }
inline AsmMem stackTop(int width, int offset = 0) { return AsmMem::at(asmreg::r13, offset, width); }
inline AsmMem regs(int offset, int width) { return AsmMem::at(asmreg::rbp, offset, width); }
} // namespace jitbc

struct JitCompile
{
    JitCompile(CScriptJIT& jit, std::uint8_t* entry) : jit(jit), as(entry) {}

    CScriptJIT& jit;
    CAsmEmitter as;
    AngelScript::asIScriptEngine* engine = nullptr;
    unsigned jitOptions = 0;
    AngelScript::asJITFunction entry = nullptr;
    AngelScript::asDWORD* start = nullptr;
    AngelScript::asDWORD* end = nullptr;
    AngelScript::asDWORD* cur = nullptr;
    std::uint32_t length = 0;

    std::uint8_t* exitStub = nullptr;
    std::uint8_t* plainReturn = nullptr;
    std::uint8_t* firstEntry = nullptr;
    bool flowEnded = true;

    // Values the previous instruction left in registers: eax (rax) holds
    // variable gprVar of gprWidth bits, xmm<xmmReg> holds variable xmmVar as
    // a float or a double. They serve the next instruction only: the driver
    // drops them unless that instruction keeps them, and at every jump
    // target and entry point.
    int gprVar = 0;
    int gprWidth = 0;
    int xmmVar = 0;
    int xmmReg = -1;
    bool xmmDouble = false;
    bool cacheKept = false;
    void clearCaches()
    {
        gprWidth = 0;
        xmmReg = -1;
    }
    bool gprHolds(int v, int width) const { return gprWidth == width && gprVar == v; }
    bool xmmHolds(int v, bool dbl) const { return xmmReg >= 0 && xmmVar == v && xmmDouble == dbl; }
    void keepGpr(int v, int width)
    {
        gprVar = v;
        gprWidth = width;
        xmmReg = -1;
        cacheKept = true;
    }
    void keepXmm(int v, int reg, bool dbl)
    {
        xmmVar = v;
        xmmReg = reg;
        xmmDouble = dbl;
        gprWidth = 0;
        cacheKept = true;
    }

    std::vector<std::uint8_t*> native;        // per byte-code word: its code, once reached
    std::vector<std::uint8_t> isTarget;       // per byte-code word: a jump lands here
    std::multimap<std::uint32_t, std::uint8_t*> pending; // open forward jumps by target word
    std::vector<CCodePage*> leftPages;        // pages chained away from during this compile
    std::vector<AngelScript::asDWORD*> jitEntries;
    std::vector<std::uint64_t*> tables;       // jump tables made for this function

    // The jump table being filled after a JMPP.
    std::uint64_t* switchTable = nullptr;
    std::uint32_t switchCapacity = 0;
    std::uint32_t switchRemaining = 0;
    void fillSwitchSlot()
    {
        if (switchRemaining == 0)
            return;
        switchTable[switchCapacity - switchRemaining] = reinterpret_cast<std::uintptr_t>(as.cursor);
        if (--switchRemaining == 0)
            switchTable = nullptr;
    }

    std::uint32_t wordIndex(const AngelScript::asDWORD* p) const { return std::uint32_t(p - start); }

    // Emitting.
    void prologue();
    void exitAt(const AngelScript::asDWORD* at);            // ends the flow
    void exitUnless(AsmCond skipWhen, const AngelScript::asDWORD* at); // exit when the condition fails
    void jumpToWord(AsmCond cond, std::uint32_t target);
    void patchPending(std::uint32_t word);
    // Stores the 32-bit result in eax into the low half of the value register,
    // keeping its upper half as the interpreter does.
    void setValueRegisterLow32FromEax();

    // After a call of a registered function: a pending suspend, abort or
    // exception leaves at `next` with the state the interpreter would set.
    void afterSystemCall(const AngelScript::asDWORD* next);
    // The direct call of a registered function for CALLSYS and Thiscall1;
    // false (nothing emitted) when its convention or parameters need the
    // engine's own call routine.
    bool directSystemCall(int functionId, const AngelScript::asDWORD* bc, const AngelScript::asDWORD* next);
    // After a script call was prepared (rax the callee's compiled code or
    // null, rdx its entry): the direct call and the check that the callee
    // came back to `next`, or the plain return to the interpreter.
    void enterPreparedCall(const AngelScript::asDWORD* next);

    // Translates the instruction at `cur`; false when it is not translated
    // (the driver then exits to the interpreter at it).
    bool translate(AngelScript::asEBCInstr op);
    // Arithmetic, conversions and comparisons of the upper range.
    bool translateArithmetic(AngelScript::asEBCInstr op);
    // Stack, reference, call and list instructions of the upper range.
    bool translateUpperRange(AngelScript::asEBCInstr op);
    // Fused sequences starting at `cur`: the number of instructions
    // translated together (0 when no pattern applies).
    int translateFused();
    // Exit when the condition holds (the interpreter repeats the instruction).
    void exitIf(AsmCond when, const AngelScript::asDWORD* at) { exitUnless(AsmCond(when ^ 1), at); }
    // Result of a three-way comparison from the flags of the compare just
    // emitted: the value register's low 32 bits get 1, 0 or -1.
    void compareResult(AsmCond above, AsmCond below);
    static std::uint32_t reserveFor(AngelScript::asEBCInstr op);
    // Whether the compiled stretch from this instruction on is long enough
    // to be worth entering from the interpreter.
    bool worthEntering(const AngelScript::asDWORD* from) const;
};

std::uint32_t jitInstructionLength(AngelScript::asEBCInstr op);
bool jitTranslatesInstruction(int opcode);
