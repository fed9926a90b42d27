// Translation of byte-code instructions to machine code. Every translation
// keeps the interpreter's semantics on the script stack, the variables and
// the register record; a failed run-time check exits to the interpreter at
// the instruction, which repeats it and raises the script exception itself.
#include "jit/JitCompile.h"

#include <cstring>

#if ORV_JIT_NATIVE
#include <as_context.h>
#include <as_callfunc.h>
#include <as_objecttype.h>
#include <as_scriptengine.h>
#endif

#include "jit/CdeclCall.h"
#include "jit/JitRuntime.h"

using namespace AngelScript;
using namespace asmreg;
using namespace jitbc;

// Every instruction the engine's compiler produces is translated. STR
// (deprecated: string constants go through the string factory) and the
// codes from 201 on (the engine's temporary codes, never left in finished
// byte code) exit to the interpreter at themselves.
bool jitTranslatesInstruction(int opcode)
{
    return opcode >= 0 && opcode <= asBC_Thiscall1 && opcode != asBC_STR;
}

std::uint32_t jitInstructionLength(asEBCInstr op)
{
    return std::uint32_t(asBCTypeSize[asBCInfo[op].type]);
}

std::uint32_t JitCompile::reserveFor(asEBCInstr op)
{
    switch (op) {
    case asBC_CALLSYS:
    case asBC_Thiscall1:
    case asBC_CALLBND:
    case asBC_ALLOC: return 512;
    case asBC_FREE:
    case asBC_REFCPY:
    case asBC_RefCpyV:
    case asBC_COPY:
    case asBC_JMPP:
    case asBC_CALL:
    case asBC_RET:
    case asBC_CALLINTF:
    case asBC_CallPtr:
    case asBC_Cast: return 256;
    default: return op >= asBC_CmpPtr ? 192 : 64;
    }
}

bool JitCompile::worthEntering(const asDWORD* from) const
{
    int run = 0;
    for (const asDWORD* p = from; p < end; p += jitInstructionLength(asEBCInstr(*reinterpret_cast<const asBYTE*>(p)))) {
        const asEBCInstr op = asEBCInstr(*reinterpret_cast<const asBYTE*>(p));
        if (!jitTranslatesInstruction(op))
            return run >= 4;
        switch (op) {
        // Loops, calls and jump tables keep the code busy for a while; a
        // compiled return goes straight back to a compiled caller, which pays
        // when some work comes before it.
        case asBC_JMP: case asBC_JZ: case asBC_JNZ: case asBC_JS: case asBC_JNS: case asBC_JP:
        case asBC_JNP: case asBC_JLowZ: case asBC_JLowNZ: case asBC_JMPP: case asBC_CALLSYS:
        case asBC_Thiscall1: case asBC_CALL: case asBC_CALLBND: case asBC_ALLOC: return true;
        case asBC_RET: return run >= 2;
        default: break;
        }
        if (op != asBC_JitEntry && op != asBC_SUSPEND && ++run >= 4)
            return true;
    }
    return run >= 4;
}

void JitCompile::prologue()
{
    as.push(q(r13));
    as.push(q(r12));
    as.push(q(rbx));
    as.push(q(rbp));
    as.alu(AsmAlu::Sub, q(rsp), 40);
    as.mov(q(rbp), q(rdi));
    as.mov(q(rax), q(rsi));
    as.mov(q(r12), regs(jitregs::kStackFramePointer, 64));
    as.mov(q(r13), regs(jitregs::kStackPointer, 64));
    as.mov(q(rbx), regs(jitregs::kValueRegister, 64));
    as.jmpReg(q(rax));
    as.stackDepth = 80;

    // The exit stub: the register record gets the resume address in r10 and
    // the script registers, then the frame is left.
    exitStub = as.cursor;
    as.mov(regs(jitregs::kProgramPointer, 64), q(r10));
    as.mov(regs(jitregs::kStackFramePointer, 64), q(r12));
    as.mov(regs(jitregs::kStackPointer, 64), q(r13));
    as.mov(regs(jitregs::kValueRegister, 64), q(rbx));
    as.alu(AsmAlu::Add, q(rsp), 40);
    as.pop(q(rbp));
    as.pop(q(rbx));
    as.pop(q(r12));
    as.pop(q(r13));
    as.ret();

    // The plain return: leaves without touching the register record (the
    // code before it has stored what the interpreter needs).
    plainReturn = as.cursor;
    as.alu(AsmAlu::Add, q(rsp), 40);
    as.pop(q(rbp));
    as.pop(q(rbx));
    as.pop(q(r12));
    as.pop(q(r13));
    as.ret();
}

void JitCompile::exitAt(const asDWORD* at)
{
    as.movPtr(q(r10), at);
    as.jumpTo(CondAlways, exitStub);
    flowEnded = true;
}

void JitCompile::exitUnless(AsmCond skipWhen, const asDWORD* at)
{
    std::uint8_t* skip = as.openShortJump(skipWhen);
    as.movPtr(q(r10), at);
    as.jumpTo(CondAlways, exitStub);
    as.closeShortJump(skip);
}

void JitCompile::jumpToWord(AsmCond cond, std::uint32_t target)
{
    if (target > length)
        throw JitError("jump target outside the function");
    if (target > wordIndex(cur)) {
        pending.emplace(target, as.openJump(cond));
        return;
    }
    if (native[target]) {
        as.jumpTo(cond, native[target]);
        return;
    }
    // A backward target without code: resume the interpreter there.
    if (cond == CondAlways) {
        as.movPtr(q(r10), start + target);
        as.jumpTo(CondAlways, exitStub);
        return;
    }
    std::uint8_t* skip = as.openShortJump(AsmCond(cond ^ 1));
    as.movPtr(q(r10), start + target);
    as.jumpTo(CondAlways, exitStub);
    as.closeShortJump(skip);
}

void JitCompile::patchPending(std::uint32_t word)
{
    auto range = pending.equal_range(word);
    for (auto it = range.first; it != range.second; ++it)
        as.closeJump(it->second);
    pending.erase(range.first, range.second);
}

void JitCompile::setValueRegisterLow32FromEax()
{
    // rbx = (rbx - low32(rbx)) + zero-extended eax
    as.mov(d(rcx), d(rbx));
    as.alu(AsmAlu::Sub, q(rbx), q(rcx));
    as.mov(d(rax), d(rax));
    as.alu(AsmAlu::Add, q(rbx), q(rax));
}

void JitCompile::compareResult(AsmCond above, AsmCond below)
{
    // eax = 1 above, 0 equal, -1 below.
    as.setcc(above, b(rax));
    as.setcc(below, b(rcx));
    as.movzx(d(rax), b(rax));
    as.movzx(d(rcx), b(rcx));
    as.alu(AsmAlu::Sub, d(rax), d(rcx));
    setValueRegisterLow32FromEax();
}

void JitCompile::enterPreparedCall(const asDWORD* next)
{
    as.test(q(rax), q(rax));
    as.jumpTo(CondE, plainReturn);
    as.mov(q(rsi), q(rdx));
    as.mov(q(rdi), q(rbp));
    as.callReg(q(rax));
    as.movImm(q(rax), reinterpret_cast<std::uintptr_t>(next));
    as.alu(AsmAlu::Cmp, q(rax), regs(jitregs::kProgramPointer, 64));
    as.jumpTo(CondNE, plainReturn);
    as.mov(q(rax), regs(jitregs::kContext, 64));
    as.alu(AsmAlu::Cmp, AsmMem::at(rax, jitregs::kContextState, 32), asEXECUTION_ACTIVE);
    as.jumpTo(CondNE, plainReturn);
    as.mov(q(r13), regs(jitregs::kStackPointer, 64));
    as.mov(q(rbx), regs(jitregs::kValueRegister, 64));
}

void JitCompile::afterSystemCall(const asDWORD* next)
{
    // Suspend, abort or exception: leave at the next instruction with the
    // state the interpreter would set.
    as.alu(AsmAlu::Cmp, regs(jitregs::kDoProcessSuspend, 8), 0);
    std::uint8_t* done = as.openShortJump(CondE);
    as.mov(q(rax), regs(jitregs::kContext, 64));
    as.alu(AsmAlu::Cmp, AsmMem::at(rax, jitregs::kContextDoSuspend, 8), 0);
    std::uint8_t* noSuspend = as.openShortJump(CondE);
    as.movImm(AsmMem::at(rax, jitregs::kContextState, 32), asEXECUTION_SUSPENDED);
    // Past the entry point that follows the call: the engine marks the end
    // of a value's life (its destructor's call) after that entry, and a
    // call aborted there must not find the value alive, or it is destroyed
    // twice. The entry point does nothing for the interpreter.
    const asDWORD* resume = next;
    if (next + 1 + AS_PTR_SIZE <= end && *reinterpret_cast<const asBYTE*>(next) == asBC_JitEntry)
        resume = next + 1 + AS_PTR_SIZE;
    as.movPtr(q(r10), resume);
    as.jumpTo(CondAlways, exitStub);
    as.closeShortJump(noSuspend);
    as.alu(AsmAlu::Cmp, AsmMem::at(rax, jitregs::kContextState, 32), asEXECUTION_ACTIVE);
    exitUnless(CondE, next);
    as.closeShortJump(done);
}

bool JitCompile::translate(asEBCInstr op)
{
    const asDWORD* bc = cur;
    const std::uint32_t here = wordIndex(cur);
    const asDWORD* next = cur + jitInstructionLength(op);
    auto push8 = [&](AsmReg value) {
        as.alu(AsmAlu::Sub, q(r13), 8);
        as.mov(stackTop(64), value);
    };
    auto push4 = [&](AsmReg value) {
        as.alu(AsmAlu::Sub, q(r13), 4);
        as.mov(stackTop(32), value);
    };
    auto pushConst8 = [&](asQWORD value) {
        as.alu(AsmAlu::Sub, q(r13), 8);
        as.movImm64(stackTop(64), value);
    };
    auto jump = [&](AsmCond cond) { jumpToWord(cond, here + 2 + std::uint32_t(std::int32_t(dwordArg(bc)))); };
    // Floating compare after ucomiss/ucomisd: unordered counts as above,
    // as the interpreter's (a == b ? 0 : a < b ? -1 : 1) gives for NaN.
    auto floatCompareResult = [&]() {
        as.setcc(CondA, b(rax));
        as.setcc(CondB, b(rcx));
        as.setcc(CondP, b(rdx));
        as.movzx(d(rax), b(rax));
        as.movzx(d(rcx), b(rcx));
        as.movzx(d(rdx), b(rdx));
        as.alu(AsmAlu::Sub, d(rax), d(rcx));
        as.alu(AsmAlu::Add, d(rax), d(rdx));
        as.alu(AsmAlu::Add, d(rax), d(rdx));
        setValueRegisterLow32FromEax();
    };
    // Test of the value register: the low byte gets 1 or 0, bytes 1-3 are
    // cleared and the upper half is kept.
    auto testResult = [&](AsmCond cond, bool compare) {
        if (compare)
            as.alu(AsmAlu::Cmp, d(rbx), 0);
        else
            as.test(d(rbx), d(rbx));
        as.setcc(cond, b(rax));
        as.movzx(d(rax), b(rax));
        setValueRegisterLow32FromEax();
    };
    auto sseIncDec = [&](bool dbl, bool inc) {
        as.sseLoad(AsmReg{xmm0, 0}, AsmMem::at(rbx, 0, dbl ? 64 : 32), dbl);
        if (dbl)
            as.movImm(q(rax), 0x3FF0000000000000ull);
        else
            as.movImm(d(rax), 0x3F800000u);
        as.movdToXmm(AsmReg{std::uint8_t(xmm0 + 1), 0}, dbl ? q(rax) : d(rax));
        as.sseArith(inc ? 0x58 : 0x5C, AsmReg{xmm0, 0}, AsmReg{std::uint8_t(xmm0 + 1), 0}, dbl);
        as.sseStore(AsmMem::at(rbx, 0, dbl ? 64 : 32), AsmReg{xmm0, 0}, dbl);
    };

    switch (op) {
    // Pushes and the stack.
    case asBC_PopPtr: as.alu(AsmAlu::Add, q(r13), 8); return true;
    case asBC_PshGPtr:
        as.mov(q(rax), AsmMem::abs(qwordArg(bc), 64));
        push8(q(rax));
        return true;
    case asBC_PshC4:
        as.alu(AsmAlu::Sub, q(r13), 4);
        as.movImm(stackTop(32), std::int32_t(dwordArg(bc)));
        return true;
    case asBC_PshV4:
        as.mov(d(rax), var(swordArg(bc, 0), 32));
        push4(d(rax));
        return true;
    case asBC_PSF:
        as.lea(q(rax), var(swordArg(bc, 0), 64));
        push8(q(rax));
        return true;
    case asBC_SwapPtr:
        as.mov(q(rax), stackTop(64));
        as.xchg(stackTop(64, 8), q(rax));
        as.mov(stackTop(64), q(rax));
        return true;
    case asBC_PshG4:
        as.mov(d(rax), AsmMem::abs(qwordArg(bc), 32));
        push4(d(rax));
        return true;
    case asBC_PshC8:
    case asBC_OBJTYPE:
    case asBC_PGA: pushConst8(qwordArg(bc)); return true;
    case asBC_PshVPtr:
        as.mov(q(rax), var(swordArg(bc, 0), 64));
        push8(q(rax));
        return true;
    case asBC_PopRPtr:
        as.mov(q(rbx), stackTop(64));
        as.alu(AsmAlu::Add, q(r13), 8);
        return true;
    case asBC_PshRPtr: push8(q(rbx)); return true;
    case asBC_PshNull: pushConst8(0); return true;
    case asBC_TYPEID:
        as.alu(AsmAlu::Sub, q(r13), 4);
        as.movImm(stackTop(32), std::int32_t(dwordArg(bc)));
        return true;

    // Variables, the value register and globals.
    case asBC_LdGRdR4:
        as.movImm(q(rbx), qwordArg(bc));
        as.mov(d(rax), AsmMem::at(rbx, 0, 32));
        as.mov(var(swordArg(bc, 0), 32), d(rax));
        return true;
    case asBC_ClrVPtr: as.movImm(var(swordArg(bc, 0), 64), 0); return true;
    case asBC_SetV4:
    case asBC_SetV1:
    case asBC_SetV2: as.movImm(var(swordArg(bc, 0), 32), std::int32_t(dwordArg(bc))); return true;
    case asBC_SetV8: as.movImm64(var(swordArg(bc, 0), 64), qwordArg(bc)); return true;
    // Copies: from the register the previous instruction left the value in,
    // when it did (the bits are the same).
    case asBC_CpyVtoV4:
    case asBC_CpyVtoV8: {
        const bool wide = op == asBC_CpyVtoV8;
        const int w = wide ? 64 : 32;
        const int a = swordArg(bc, 0), from = swordArg(bc, 1);
        if (xmmHolds(from, wide)) {
            const int r = xmmReg;
            as.sseStore(var(a, w), AsmReg{std::uint8_t(xmm0 + r), 0}, wide);
            keepXmm(a, r, wide);
            return true;
        }
        if (!gprHolds(from, w))
            as.mov(AsmReg{rax, std::uint8_t(w)}, var(from, w));
        as.mov(var(a, w), AsmReg{rax, std::uint8_t(w)});
        keepGpr(a, w);
        return true;
    }
    case asBC_CpyVtoR4:
        as.mov(d(rax), var(swordArg(bc, 0), 32));
        setValueRegisterLow32FromEax();
        return true;
    case asBC_CpyVtoR8: as.mov(q(rbx), var(swordArg(bc, 0), 64)); return true;
    case asBC_CpyVtoG4:
        as.mov(d(rax), var(swordArg(bc, 0), 32));
        as.mov(AsmMem::abs(qwordArg(bc), 32), d(rax));
        return true;
    case asBC_CpyRtoV4: as.mov(var(swordArg(bc, 0), 32), d(rbx)); return true;
    case asBC_CpyRtoV8: as.mov(var(swordArg(bc, 0), 64), q(rbx)); return true;
    case asBC_CpyGtoV4:
        as.mov(d(rax), AsmMem::abs(qwordArg(bc), 32));
        as.mov(var(swordArg(bc, 0), 32), d(rax));
        return true;
    case asBC_WRTV1:
    case asBC_WRTV2:
    case asBC_WRTV4:
    case asBC_WRTV8: {
        const int w = op == asBC_WRTV1 ? 8 : op == asBC_WRTV2 ? 16 : op == asBC_WRTV4 ? 32 : 64;
        as.mov(AsmReg{rax, std::uint8_t(w)}, var(swordArg(bc, 0), w));
        as.mov(AsmMem::at(rbx, 0, w), AsmReg{rax, std::uint8_t(w)});
        return true;
    }
    case asBC_RDR1:
    case asBC_RDR2:
        as.movzx(d(rax), AsmMem::at(rbx, 0, op == asBC_RDR1 ? 8 : 16));
        as.mov(var(swordArg(bc, 0), 32), d(rax));
        return true;
    case asBC_RDR4:
        as.mov(d(rax), AsmMem::at(rbx, 0, 32));
        as.mov(var(swordArg(bc, 0), 32), d(rax));
        return true;
    case asBC_RDR8:
        as.mov(q(rax), AsmMem::at(rbx, 0, 64));
        as.mov(var(swordArg(bc, 0), 64), q(rax));
        return true;
    case asBC_LDG: as.movImm(q(rbx), qwordArg(bc)); return true;
    case asBC_LDV: as.lea(q(rbx), var(swordArg(bc, 0), 64)); return true;

    // Arithmetic in place.
    case asBC_NOT:
        as.mov(b(rax), var(swordArg(bc, 0), 8));
        as.alu(AsmAlu::And, b(rax), b(rax));
        as.setcc(CondE, b(rax));
        as.movzx(d(rax), b(rax));
        as.mov(var(swordArg(bc, 0), 32), d(rax));
        return true;
    case asBC_NEGi: as.unary(AsmUnary::Neg, var(swordArg(bc, 0), 32)); return true;
    // Negation flips the sign bit only, as the engine's own code does.
    case asBC_NEGf: as.alu(AsmAlu::Xor, var(swordArg(bc, 0), 32), std::int32_t(0x80000000u)); return true;
    case asBC_NEGd: {
        AsmMem high = var(swordArg(bc, 0), 32);
        high.displacement += 4;
        as.alu(AsmAlu::Xor, high, std::int32_t(0x80000000u));
        return true;
    }
    case asBC_INCi16: as.unary(AsmUnary::Inc, AsmMem::at(rbx, 0, 16)); return true;
    case asBC_INCi8: as.unary(AsmUnary::Inc, AsmMem::at(rbx, 0, 8)); return true;
    case asBC_DECi16: as.unary(AsmUnary::Dec, AsmMem::at(rbx, 0, 16)); return true;
    case asBC_DECi8: as.unary(AsmUnary::Dec, AsmMem::at(rbx, 0, 8)); return true;
    case asBC_INCi: as.unary(AsmUnary::Inc, AsmMem::at(rbx, 0, 32)); return true;
    case asBC_DECi: as.unary(AsmUnary::Dec, AsmMem::at(rbx, 0, 32)); return true;
    case asBC_INCf: sseIncDec(false, true); return true;
    case asBC_DECf: sseIncDec(false, false); return true;
    case asBC_INCd: sseIncDec(true, true); return true;
    case asBC_DECd: sseIncDec(true, false); return true;
    case asBC_IncVi: as.unary(AsmUnary::Inc, var(swordArg(bc, 0), 32)); return true;
    case asBC_DecVi: as.unary(AsmUnary::Dec, var(swordArg(bc, 0), 32)); return true;
    case asBC_BNOT: as.unary(AsmUnary::Not, var(swordArg(bc, 0), 32)); return true;
    case asBC_BAND:
    case asBC_BOR:
    case asBC_BXOR: {
        const AsmAlu alu = op == asBC_BAND ? AsmAlu::And : op == asBC_BOR ? AsmAlu::Or : AsmAlu::Xor;
        as.mov(d(rax), var(swordArg(bc, 1), 32));
        as.alu(alu, d(rax), var(swordArg(bc, 2), 32));
        as.mov(var(swordArg(bc, 0), 32), d(rax));
        return true;
    }
    case asBC_BSLL:
    case asBC_BSRL:
    case asBC_BSRA: {
        const AsmShift sh = op == asBC_BSLL ? AsmShift::Shl : op == asBC_BSRL ? AsmShift::Shr : AsmShift::Sar;
        as.mov(d(rax), var(swordArg(bc, 1), 32));
        as.mov(d(rcx), var(swordArg(bc, 2), 32));
        as.shiftCl(sh, d(rax), d(rcx));
        as.mov(var(swordArg(bc, 0), 32), d(rax));
        return true;
    }

    // Comparisons: the value register's low 32 bits get 1, 0 or -1.
    case asBC_CMPi:
        as.mov(d(rax), var(swordArg(bc, 0), 32));
        as.alu(AsmAlu::Cmp, d(rax), var(swordArg(bc, 1), 32));
        compareResult(CondG, CondL);
        return true;
    case asBC_CMPu:
        as.mov(d(rax), var(swordArg(bc, 0), 32));
        as.alu(AsmAlu::Cmp, d(rax), var(swordArg(bc, 1), 32));
        compareResult(CondA, CondB);
        return true;
    case asBC_CMPIi:
        as.mov(d(rax), var(swordArg(bc, 0), 32));
        as.alu(AsmAlu::Cmp, d(rax), std::int32_t(dwordArg(bc)));
        compareResult(CondG, CondL);
        return true;
    case asBC_CMPIu:
        as.mov(d(rax), var(swordArg(bc, 0), 32));
        as.alu(AsmAlu::Cmp, d(rax), std::int32_t(dwordArg(bc)));
        compareResult(CondA, CondB);
        return true;
    case asBC_CMPf:
    case asBC_CMPd: {
        const bool dbl = op == asBC_CMPd;
        as.sseLoad(AsmReg{xmm0, 0}, var(swordArg(bc, 0), dbl ? 64 : 32), dbl);
        as.ucomis(AsmReg{xmm0, 0}, var(swordArg(bc, 1), dbl ? 64 : 32), dbl);
        floatCompareResult();
        return true;
    }
    case asBC_CMPIf:
        as.sseLoad(AsmReg{xmm0, 0}, var(swordArg(bc, 0), 32), false);
        as.movImm(d(rax), dwordArg(bc));
        as.movdToXmm(AsmReg{std::uint8_t(xmm0 + 1), 0}, d(rax));
        as.ucomis(AsmReg{xmm0, 0}, AsmReg{std::uint8_t(xmm0 + 1), 0}, false);
        floatCompareResult();
        return true;

    // Tests of the value register.
    case asBC_TZ: testResult(CondE, false); return true;
    case asBC_TNZ: testResult(CondNE, false); return true;
    case asBC_TS: testResult(CondS, false); return true;
    case asBC_TNS: testResult(CondNS, false); return true;
    case asBC_TP: testResult(CondG, true); return true;
    case asBC_TNP: testResult(CondLE, true); return true;

    // Jumps: JZ to JNP test the value register's low 32 bits, JLowZ and
    // JLowNZ its low byte, as the interpreter does.
    case asBC_JMP: jump(CondAlways); return true;
    case asBC_JZ: as.test(d(rbx), d(rbx)); jump(CondE); return true;
    case asBC_JNZ: as.test(d(rbx), d(rbx)); jump(CondNE); return true;
    case asBC_JS: as.test(d(rbx), d(rbx)); jump(CondS); return true;
    case asBC_JNS: as.test(d(rbx), d(rbx)); jump(CondNS); return true;
    case asBC_JP: as.alu(AsmAlu::Cmp, d(rbx), 0); jump(CondG); return true;
    case asBC_JNP: as.alu(AsmAlu::Cmp, d(rbx), 0); jump(CondLE); return true;
    case asBC_JLowZ: as.test(b(rbx), b(rbx)); jump(CondE); return true;
    case asBC_JLowNZ: as.test(b(rbx), b(rbx)); jump(CondNE); return true;

    // References on the stack.
    case asBC_CHKREF:
        as.mov(q(rax), stackTop(64));
        as.alu(AsmAlu::And, q(rax), q(rax));
        exitUnless(CondNE, bc);
        return true;
    case asBC_RDSPtr:
        as.mov(q(rax), stackTop(64));
        as.alu(AsmAlu::And, q(rax), q(rax));
        exitUnless(CondNE, bc);
        as.mov(q(rax), AsmMem::at(rax, 0, 64));
        as.mov(stackTop(64), q(rax));
        return true;
    case asBC_ADDSi:
        as.mov(q(rax), stackTop(64));
        as.alu(AsmAlu::And, q(rax), q(rax));
        exitUnless(CondNE, bc);
        as.alu(AsmAlu::Add, q(rax), std::int32_t(swordArg(bc, 0)));
        as.mov(stackTop(64), q(rax));
        return true;
    case asBC_GETOBJ:
        as.lea(q(rax), stackTop(64, 4 * wordArg(bc, 0)));
        as.mov(q(rdx), AsmMem::at(rax, 0, 64));
        as.unary(AsmUnary::Neg, q(rdx));
        as.lea(q(rcx), AsmMem::indexed(r12, rdx, 4, 0, 64));
        as.mov(q(rdx), AsmMem::at(rcx, 0, 64));
        as.mov(AsmMem::at(rax, 0, 64), q(rdx));
        as.movImm(AsmMem::at(rcx, 0, 64), 0);
        return true;
    case asBC_GETOBJREF:
        as.lea(q(rax), stackTop(64, 4 * wordArg(bc, 0)));
        as.mov(q(rcx), AsmMem::at(rax, 0, 64));
        as.unary(AsmUnary::Neg, q(rcx));
        as.mov(q(rdx), AsmMem::indexed(r12, rcx, 4, 0, 64));
        as.mov(AsmMem::at(rax, 0, 64), q(rdx));
        return true;
    case asBC_GETREF:
        as.lea(q(rax), stackTop(64, 4 * wordArg(bc, 0)));
        as.movsxd(q(rcx), AsmMem::at(rax, 0, 32));
        as.unary(AsmUnary::Neg, q(rcx));
        as.lea(q(rcx), AsmMem::indexed(r12, rcx, 4, 0, 64));
        as.mov(AsmMem::at(rax, 0, 64), q(rcx));
        return true;
    case asBC_LOADOBJ:
        as.mov(q(rax), var(swordArg(bc, 0), 64));
        as.movImm(regs(jitregs::kObjectType, 64), 0);
        as.mov(regs(jitregs::kObjectRegister, 64), q(rax));
        as.movImm(var(swordArg(bc, 0), 64), 0);
        return true;
    case asBC_STOREOBJ:
        as.mov(q(rax), regs(jitregs::kObjectRegister, 64));
        as.mov(var(swordArg(bc, 0), 64), q(rax));
        as.movImm(regs(jitregs::kObjectRegister, 64), 0);
        return true;

    // The watchdog's hold: when a suspend or abort is pending (the engine
    // sets doProcessSuspend), the interpreter runs this SUSPEND itself.
    case asBC_SUSPEND:
        as.alu(AsmAlu::Cmp, regs(jitregs::kDoProcessSuspend, 8), 0);
        exitUnless(CondE, bc);
        return true;

    case asBC_JitEntry: {
        // Entering compiled code costs a call and an exit; an entry point
        // from which only a short stretch is compiled before the next exit
        // is not handed to the interpreter (it runs that stretch itself).
        // The code is still written: jumps may land here.
        // A value the previous instruction left in a register stays there
        // for the next one: code that falls through skips a short stub,
        // and the interpreter enters at the stub, which loads the value.
        std::uint8_t* entryAt = as.cursor;
        if (gprWidth || xmmReg >= 0) {
            std::uint8_t* over = as.openShortJump(CondAlways);
            entryAt = as.cursor;
            if (gprWidth)
                as.mov(AsmReg{rax, std::uint8_t(gprWidth)}, var(gprVar, gprWidth));
            else
                as.sseLoad(AsmReg{std::uint8_t(xmm0 + xmmReg), 0}, var(xmmVar, xmmDouble ? 64 : 32), xmmDouble);
            as.closeShortJump(over);
            cacheKept = true;
        }
        std::uint64_t at = worthEntering(next) ? reinterpret_cast<std::uintptr_t>(entryAt) : 0;
        std::memcpy(cur + 1, &at, 8);
        jitEntries.push_back(cur);
        if (!firstEntry)
            firstEntry = entryAt;
        flowEnded = false;
        return true;
    }

#if ORV_JIT_NATIVE
    // Registered functions: called directly where the convention and the
    // parameters allow it, else through the engine's own native-call
    // routine as the interpreter calls it; then the interpreter's checks.
    case asBC_CALLSYS:
    case asBC_Thiscall1: {
        const int id = std::int32_t(dwordArg(bc));
        if (directSystemCall(id, bc, next))
            return true;
        as.movImm64(regs(jitregs::kProgramPointer, 64), reinterpret_cast<std::uintptr_t>(bc));
        as.mov(regs(jitregs::kStackPointer, 64), q(r13));
        as.mov(regs(jitregs::kValueRegister, 64), q(rbx));
        int (*routine)(int, asCContext*) = &CallSystemFunction;
        callCdecl(as, reinterpret_cast<const void*>(routine), "cm",
                  {CdeclArg::c(std::uint32_t(id)), CdeclArg::m(regs(jitregs::kContext, 64))});
        as.mov(d(rax), d(rax));
        as.lea(q(r13), AsmMem::indexed(r13, rax, 4, 0, 64));
        as.mov(q(rbx), regs(jitregs::kValueRegister, 64));
        afterSystemCall(next);
        return true;
    }

    // Objects: a script class is set up and its constructor entered as CALL
    // enters its callee; a registered type is allocated and constructed by
    // the run-time routine (the constructor through the engine's routine).
    case asBC_ALLOC: {
        asCObjectType* type = reinterpret_cast<asCObjectType*>(qwordArg(bc));
        const int constructorId = std::int32_t(bc[1 + AS_PTR_SIZE]);
        as.movImm64(regs(jitregs::kProgramPointer, 64), reinterpret_cast<std::uintptr_t>(bc));
        as.mov(regs(jitregs::kStackFramePointer, 64), q(r12));
        as.mov(regs(jitregs::kStackPointer, 64), q(r13));
        as.mov(regs(jitregs::kValueRegister, 64), q(rbx));
        if (type->flags & asOBJ_SCRIPT_OBJECT) {
            // The engine's byte code always names a script constructor here;
            // anything else stays with the interpreter.
            asIScriptFunction* constructor = engine->GetFunctionById(constructorId);
            if (!constructor || constructor->GetFuncType() != asFUNC_SCRIPT)
                return false;
            callCdecl(as, reinterpret_cast<const void*>(&jitAllocScriptObject), "mpc",
                      {CdeclArg::m(regs(jitregs::kContext, 64)), CdeclArg::p(type),
                       CdeclArg::c(std::uint32_t(constructorId))});
            if (jitOptions & 0x20) {
                as.jumpTo(CondAlways, plainReturn);
                flowEnded = true;
                return true;
            }
            enterPreparedCall(next);
            return true;
        }
        if (constructorId && !engine->GetFunctionById(constructorId))
            return false;
        callCdecl(as, reinterpret_cast<const void*>(&jitAllocObject), "mpc",
                  {CdeclArg::m(regs(jitregs::kContext, 64)), CdeclArg::p(type),
                   CdeclArg::c(std::uint32_t(constructorId))});
        as.mov(q(r13), regs(jitregs::kStackPointer, 64));
        as.mov(q(rbx), regs(jitregs::kValueRegister, 64));
        as.test(d(rax), d(rax));
        exitUnless(CondNE, next);
        return true;
    }

    // A call of an imported function: the bound script function is entered
    // as CALL enters its callee. An unbound import, or one bound to
    // something else, resumes the interpreter at the CALLBND, which raises
    // the exception or makes the call.
    case asBC_CALLBND: {
        as.movImm64(regs(jitregs::kProgramPointer, 64), reinterpret_cast<std::uintptr_t>(next));
        as.mov(regs(jitregs::kStackPointer, 64), q(r13));
        as.mov(regs(jitregs::kValueRegister, 64), q(rbx));
        callCdecl(as, reinterpret_cast<const void*>(&jitCallBound), "mc",
                  {CdeclArg::m(regs(jitregs::kContext, 64)), CdeclArg::c(dwordArg(bc))});
        as.test(q(rax), q(rax));
        std::uint8_t* entered = as.openShortJump(CondNE);
        as.test(q(rdx), q(rdx));
        std::uint8_t* prepared = as.openShortJump(CondE);
        as.movPtr(q(r10), bc);
        as.jumpTo(CondAlways, exitStub);
        as.closeShortJump(prepared);
        as.jumpTo(CondAlways, plainReturn);
        as.closeShortJump(entered);
        if (jitOptions & 0x20) {
            as.jumpTo(CondAlways, plainReturn);
            flowEnded = true;
            return true;
        }
        enterPreparedCall(next);
        return true;
    }

    // Calls between script functions. The call state is pushed as the
    // interpreter pushes it; when the callee has compiled code and native
    // stack is left, it is called directly, else the interpreter runs it
    // (plain return). After a direct call the caller goes on only when the
    // callee came back to this very call with the context active; anything
    // else (an exit inside the callee, an exception, a suspend, the stack
    // limit) leaves to the interpreter, which knows where to go on.
    case asBC_CALL: {
        asIScriptFunction* callee = engine->GetFunctionById(std::int32_t(dwordArg(bc)));
        if (!callee || callee->GetFuncType() != asFUNC_SCRIPT)
            return false;
        as.movImm64(regs(jitregs::kProgramPointer, 64), reinterpret_cast<std::uintptr_t>(next));
        as.mov(regs(jitregs::kStackPointer, 64), q(r13));
        as.mov(regs(jitregs::kValueRegister, 64), q(rbx));
        callCdecl(as, reinterpret_cast<const void*>(&jitCallScriptFunction), "mp",
                  {CdeclArg::m(regs(jitregs::kContext, 64)), CdeclArg::p(static_cast<const void*>(callee))});
        if (jitOptions & 0x20) {
            as.jumpTo(CondAlways, plainReturn);
            flowEnded = true;
            return true;
        }
        enterPreparedCall(next);
        return true;
    }
    case asBC_RET: {
        if (jitOptions & 0x20)
            return false;
        as.movImm64(regs(jitregs::kProgramPointer, 64), reinterpret_cast<std::uintptr_t>(bc));
        as.mov(regs(jitregs::kStackPointer, 64), q(r13));
        as.mov(regs(jitregs::kValueRegister, 64), q(rbx));
        callCdecl(as, reinterpret_cast<const void*>(&jitReturn), "m", {CdeclArg::m(regs(jitregs::kContext, 64))});
        as.test(d(rax), d(rax));
        as.jumpTo(CondE, plainReturn);
        as.mov(q(r13), regs(jitregs::kStackPointer, 64));
        as.alu(AsmAlu::Add, q(r13), 4 * wordArg(bc, 0));
        as.mov(regs(jitregs::kStackPointer, 64), q(r13));
        as.jumpTo(CondAlways, plainReturn);
        flowEnded = true;
        return true;
    }

    // Reference copies: uncounted types inline, counted ones through the
    // engine's behaviours as the interpreter calls them.
    case asBC_REFCPY:
    case asBC_RefCpyV: {
        asCObjectType* type = reinterpret_cast<asCObjectType*>(qwordArg(bc));
        if (op == asBC_REFCPY) {
            as.mov(q(rdx), stackTop(64));
            as.alu(AsmAlu::Add, q(r13), 8);
        } else {
            as.lea(q(rdx), var(swordArg(bc, 0), 64));
        }
        as.mov(q(rcx), stackTop(64));
        if (type->flags & (asOBJ_NOCOUNT | asOBJ_VALUE)) {
            as.mov(AsmMem::at(rdx, 0, 64), q(rcx));
            return true;
        }
        as.movImm64(regs(jitregs::kProgramPointer, 64), reinterpret_cast<std::uintptr_t>(bc));
        as.mov(regs(jitregs::kStackPointer, 64), q(r13));
        callCdecl(as, reinterpret_cast<const void*>(&jitRefCpy), "pprr",
                  {CdeclArg::p(engine), CdeclArg::p(type), CdeclArg::r(q(rdx)), CdeclArg::r(q(rcx))});
        return true;
    }
    case asBC_FREE: {
        asCObjectType* type = reinterpret_cast<asCObjectType*>(qwordArg(bc));
        const AsmMem slot = var(swordArg(bc, 0), 64);
        if (!((type->flags & asOBJ_REF) && !type->beh.release)) {
            as.mov(q(rdx), slot);
            as.test(q(rdx), q(rdx));
            std::uint8_t* none = as.openJump(CondE);
            as.movImm64(regs(jitregs::kProgramPointer, 64), reinterpret_cast<std::uintptr_t>(bc));
            as.mov(regs(jitregs::kStackPointer, 64), q(r13));
            callCdecl(as, reinterpret_cast<const void*>(&jitFreeObject), "ppr",
                      {CdeclArg::p(engine), CdeclArg::p(type), CdeclArg::r(q(rdx))});
            as.closeJump(none);
        }
        as.movImm(slot, 0);
        return true;
    }
    case asBC_COPY: {
        // Null destination or source: the interpreter raises the exception.
        as.mov(q(rdi), stackTop(64));
        as.mov(q(rsi), stackTop(64, 8));
        as.test(q(rdi), q(rdi));
        exitUnless(CondNE, bc);
        as.test(q(rsi), q(rsi));
        exitUnless(CondNE, bc);
        as.alu(AsmAlu::Add, q(r13), 8);
        as.mov(stackTop(64), q(rdi));
        void* (*copy)(void*, const void*, std::size_t) = &std::memcpy;
        callCdecl(as, reinterpret_cast<const void*>(copy), "rrc",
                  {CdeclArg::r(q(rdi)), CdeclArg::r(q(rsi)), CdeclArg::c(4u * wordArg(bc, 0))});
        return true;
    }
    // Jump by table: the slots get the code of the JMP instructions that
    // follow (filled by the driver as it reaches them); an empty slot
    // resumes the interpreter at the selected JMP.
    case asBC_JMPP: {
        std::uint32_t count = 0;
        for (const asDWORD* p = next; p < end && *reinterpret_cast<const asBYTE*>(p) == asBC_JMP; p += 2)
            ++count;
        switchTable = new std::uint64_t[count + 1]();
        switchCapacity = count + 1;
        switchRemaining = count + 1;
        tables.push_back(switchTable);
        as.movImm(q(rax), reinterpret_cast<std::uintptr_t>(switchTable));
        as.movsxd(q(rdx), var(swordArg(bc, 0), 32));
        // An index beyond the table (never made by the engine's compiler)
        // goes where the interpreter would go with it.
        as.alu(AsmAlu::Cmp, q(rdx), std::int32_t(count));
        std::uint8_t* outside = as.openShortJump(CondA);
        as.mov(q(rcx), AsmMem::indexed(rax, rdx, 8, 0, 64));
        as.test(q(rcx), q(rcx));
        std::uint8_t* empty = as.openShortJump(CondE);
        as.jmpReg(q(rcx));
        as.closeShortJump(empty);
        as.closeShortJump(outside);
        as.movImm(q(rcx), reinterpret_cast<std::uintptr_t>(next));
        as.lea(q(r10), AsmMem::indexed(rcx, rdx, 8, 0, 64));
        as.jumpTo(CondAlways, exitStub);
        flowEnded = true;
        return true;
    }
#endif

    default: return translateArithmetic(op) || translateUpperRange(op);
    }
}
