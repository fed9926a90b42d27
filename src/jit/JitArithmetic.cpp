// Arithmetic, conversion and comparison instructions of the upper range.
// Floating point runs on SSE scalars in the operand order the interpreter
// uses, so results (NaN payloads included) are the interpreter's bit for
// bit; conversions are the processor's own, as in the interpreter. A zero
// divisor, an overflowing signed division or an overflowing power exits to
// the interpreter at the instruction, which raises the script exception.
#include "jit/JitCompile.h"

#include "jit/CdeclCall.h"
#include "jit/JitHelpers.h"

#if ORV_JIT_NATIVE
#include <as_context.h>
#endif

using namespace AngelScript;
using namespace asmreg;
using namespace jitbc;

namespace {

AsmReg xmm(int n) { return AsmReg{std::uint8_t(xmm0 + n), 0}; }

constexpr std::uint8_t kSseAdd = 0x58;
constexpr std::uint8_t kSseMul = 0x59;
constexpr std::uint8_t kSseSub = 0x5C;
constexpr std::uint8_t kSseDiv = 0x5E;

template <typename F> const void* address(F* f) { return reinterpret_cast<const void*>(f); }

// The helper of each conversion that is not written inline.
const void* conversionHelper(asEBCInstr op)
{
    switch (op) {
    case asBC_fTOi: return address(&jitFloatToInt);
    case asBC_uTOf: return address(&jitUintToFloat);
    case asBC_fTOu: return address(&jitFloatToUint);
    case asBC_dTOi: return address(&jitDoubleToInt);
    case asBC_dTOu: return address(&jitDoubleToUint);
    case asBC_uTOd: return address(&jitUintToDouble);
    case asBC_i64TOi: return address(&jitInt64ToInt);
    case asBC_uTOi64: return address(&jitUintToInt64);
    case asBC_iTOi64: return address(&jitIntToInt64);
    case asBC_fTOi64: return address(&jitFloatToInt64);
    case asBC_dTOi64: return address(&jitDoubleToInt64);
    case asBC_fTOu64: return address(&jitFloatToUint64);
    case asBC_dTOu64: return address(&jitDoubleToUint64);
    case asBC_i64TOf: return address(&jitInt64ToFloat);
    case asBC_u64TOf: return address(&jitUint64ToFloat);
    case asBC_i64TOd: return address(&jitInt64ToDouble);
    case asBC_u64TOd: return address(&jitUint64ToDouble);
    default: return nullptr;
    }
}

} // namespace

bool JitCompile::translateArithmetic(asEBCInstr op)
{
    const asDWORD* bc = cur;
    const int va = swordArg(bc, 0);
    const int vb = swordArg(bc, 1);
    const int vc = swordArg(bc, 2);

    // Three-operand forms: a = b op c.
    auto int32Op = [&](AsmAlu alu) {
        as.mov(d(rax), var(vb, 32));
        as.alu(alu, d(rax), var(vc, 32));
        as.mov(var(va, 32), d(rax));
    };
    auto int64Op = [&](AsmAlu alu) {
        as.mov(q(rax), var(vb, 64));
        as.alu(alu, q(rax), var(vc, 64));
        as.mov(var(va, 64), q(rax));
    };
    auto sseOp = [&](std::uint8_t code, bool dbl) {
        const int w = dbl ? 64 : 32;
        as.sseLoad(xmm(0), var(vb, w), dbl);
        as.sseArith(code, xmm(0), var(vc, w), dbl);
        as.sseStore(var(va, w), xmm(0), dbl);
    };
    // A floating divisor of +0 or -0 (all bits but the sign clear) goes to
    // the interpreter, which raises "Divide by zero"; NaN does not.
    auto exitOnFloatingZero = [&](bool dbl) {
        const AsmReg r = dbl ? q(rax) : d(rax);
        as.mov(r, var(vc, dbl ? 64 : 32));
        as.alu(AsmAlu::Add, r, r);
        exitIf(CondE, bc);
    };
    // Integer divisor checks: zero, and for the signed forms -1 with the
    // smallest dividend; the divisor stays in ecx / rcx.
    auto divisorChecks = [&](bool wide, bool isSigned) {
        const AsmReg divisor = wide ? q(rcx) : d(rcx);
        as.mov(divisor, var(vc, wide ? 64 : 32));
        as.test(divisor, divisor);
        exitIf(CondE, bc);
        if (!isSigned)
            return;
        as.alu(AsmAlu::Cmp, divisor, -1);
        std::uint8_t* notMinusOne = as.openShortJump(CondNE);
        if (wide) {
            as.movImm(q(rax), 0x8000000000000000ull);
            as.alu(AsmAlu::Cmp, q(rax), var(vb, 64));
        } else {
            as.alu(AsmAlu::Cmp, var(vb, 32), std::int32_t(0x80000000u));
        }
        exitIf(CondE, bc);
        as.closeShortJump(notMinusOne);
    };
    auto leaVar = [&](std::uint8_t reg, int n) { as.lea(q(reg), var(n, 64)); };
    // After a power helper: the overflow flag in the scratch byte at [rsp].
    auto exitOnOverflowFlag = [&]() {
        as.mov(b(rcx), AsmMem::at(rsp, 0, 8));
        as.test(b(rcx), b(rcx));
        exitIf(CondNE, bc);
    };
    auto clearOverflowFlag = [&]() { as.movImm(AsmMem::at(rsp, 0, 8), 0); };

    switch (op) {
    // 32-bit integers.
    case asBC_ADDi: int32Op(AsmAlu::Add); return true;
    case asBC_SUBi: int32Op(AsmAlu::Sub); return true;
    case asBC_MULi:
        as.mov(d(rax), var(vb, 32));
        as.imul(d(rax), var(vc, 32));
        as.mov(var(va, 32), d(rax));
        return true;
    case asBC_DIVi:
    case asBC_MODi:
        divisorChecks(false, true);
        as.mov(d(rax), var(vb, 32));
        as.signExtendAccumulator(false);
        as.unary(AsmUnary::Idiv, d(rcx));
        as.mov(var(va, 32), d(op == asBC_DIVi ? rax : rdx));
        return true;
    case asBC_DIVu:
    case asBC_MODu:
        divisorChecks(false, false);
        as.mov(d(rax), var(vb, 32));
        as.alu(AsmAlu::Xor, d(rdx), d(rdx));
        as.unary(AsmUnary::Div, d(rcx));
        as.mov(var(va, 32), d(op == asBC_DIVu ? rax : rdx));
        return true;
    case asBC_ADDIi:
    case asBC_SUBIi:
        as.mov(d(rax), var(vb, 32));
        as.alu(op == asBC_ADDIi ? AsmAlu::Add : AsmAlu::Sub, d(rax), std::int32_t(bc[2]));
        as.mov(var(va, 32), d(rax));
        return true;
    case asBC_MULIi:
        as.imul(d(rax), var(vb, 32), std::int32_t(bc[2]));
        as.mov(var(va, 32), d(rax));
        return true;

    // 64-bit integers.
    case asBC_ADDi64: int64Op(AsmAlu::Add); return true;
    case asBC_SUBi64: int64Op(AsmAlu::Sub); return true;
    case asBC_BAND64: int64Op(AsmAlu::And); return true;
    case asBC_BOR64: int64Op(AsmAlu::Or); return true;
    case asBC_BXOR64: int64Op(AsmAlu::Xor); return true;
    case asBC_MULi64:
        as.mov(q(rax), var(vb, 64));
        as.imul(q(rax), var(vc, 64));
        as.mov(var(va, 64), q(rax));
        return true;
    case asBC_DIVi64:
    case asBC_MODi64:
        divisorChecks(true, true);
        leaVar(rdi, vb);
        leaVar(rsi, vc);
        leaVar(rdx, va);
        callCdecl(as, op == asBC_DIVi64 ? address(&jitDivi64) : address(&jitModi64), "rrr",
                  {CdeclArg::r(q(rdi)), CdeclArg::r(q(rsi)), CdeclArg::r(q(rdx))});
        return true;
    case asBC_DIVu64:
    case asBC_MODu64:
        divisorChecks(true, false);
        as.mov(q(rax), var(vb, 64));
        as.alu(AsmAlu::Xor, d(rdx), d(rdx));
        as.unary(AsmUnary::Div, q(rcx));
        as.mov(var(va, 64), q(op == asBC_DIVu64 ? rax : rdx));
        return true;
    case asBC_NEGi64: as.unary(AsmUnary::Neg, var(va, 64)); return true;
    case asBC_BNOT64: as.unary(AsmUnary::Not, var(va, 64)); return true;
    case asBC_INCi64: as.unary(AsmUnary::Inc, AsmMem::at(rbx, 0, 64)); return true;
    case asBC_DECi64: as.unary(AsmUnary::Dec, AsmMem::at(rbx, 0, 64)); return true;
    // The count is taken modulo 64 by the processor, as in the interpreter.
    case asBC_BSLL64:
    case asBC_BSRL64:
    case asBC_BSRA64: {
        const AsmShift sh = op == asBC_BSLL64 ? AsmShift::Shl : op == asBC_BSRL64 ? AsmShift::Shr : AsmShift::Sar;
        as.mov(q(rax), var(vb, 64));
        as.mov(d(rcx), var(vc, 32));
        as.shiftCl(sh, q(rax), d(rcx));
        as.mov(var(va, 64), q(rax));
        return true;
    }

    // Floats and doubles.
    case asBC_ADDf: sseOp(kSseAdd, false); return true;
    case asBC_SUBf: sseOp(kSseSub, false); return true;
    case asBC_MULf: sseOp(kSseMul, false); return true;
    case asBC_DIVf:
        exitOnFloatingZero(false);
        sseOp(kSseDiv, false);
        return true;
    case asBC_ADDd: sseOp(kSseAdd, true); return true;
    case asBC_SUBd: sseOp(kSseSub, true); return true;
    case asBC_MULd: sseOp(kSseMul, true); return true;
    case asBC_DIVd:
        exitOnFloatingZero(true);
        sseOp(kSseDiv, true);
        return true;
    case asBC_ADDIf:
    case asBC_SUBIf:
    case asBC_MULIf: {
        // The constant is the float stored in the instruction.
        as.movImm(d(rax), bc[2]);
        as.movdToXmm(xmm(1), d(rax));
        as.sseLoad(xmm(0), var(vb, 32), false);
        as.sseArith(op == asBC_ADDIf ? kSseAdd : op == asBC_SUBIf ? kSseSub : kSseMul, xmm(0), xmm(1), false);
        as.sseStore(var(va, 32), xmm(0), false);
        return true;
    }
    case asBC_MODf:
    case asBC_MODd: {
        const bool dbl = op == asBC_MODd;
        exitOnFloatingZero(dbl);
        leaVar(rdi, vb);
        leaVar(rsi, vc);
        callCdecl(as, dbl ? address(&jitFmodd) : address(&jitFmodf), "rr", {CdeclArg::r(q(rdi)), CdeclArg::r(q(rsi))});
        as.sseStore(var(va, dbl ? 64 : 32), xmm(0), dbl);
        return true;
    }

#if ORV_JIT_NATIVE
    // Powers: the engine's own integer routines, the system's pow and powf.
    case asBC_POWi:
    case asBC_POWu: {
        clearOverflowFlag();
        as.lea(q(rdx), AsmMem::at(rsp, 0, 64));
        const void* routine = op == asBC_POWi
                                  ? reinterpret_cast<const void*>(static_cast<int (*)(int, int, bool&)>(&as_powi))
                                  : reinterpret_cast<const void*>(
                                        static_cast<asDWORD (*)(asDWORD, asDWORD, bool&)>(&as_powu));
        callCdecl(as, routine, "mmr", {CdeclArg::m(var(vb, 32)), CdeclArg::m(var(vc, 32)), CdeclArg::r(q(rdx))});
        exitOnOverflowFlag();
        as.mov(var(va, 32), d(rax));
        return true;
    }
    case asBC_POWf:
    case asBC_POWd:
    case asBC_POWi64:
    case asBC_POWu64:
    case asBC_POWdi: {
        clearOverflowFlag();
        leaVar(rdi, vb);
        if (op == asBC_POWdi)
            as.mov(d(rsi), var(vc, 32));
        else
            leaVar(rsi, vc);
        as.lea(q(rdx), AsmMem::at(rsp, 0, 64));
        leaVar(rcx, va);
        const void* helper = op == asBC_POWf    ? address(&jitPowf)
                             : op == asBC_POWd  ? address(&jitPowd)
                             : op == asBC_POWdi ? address(&jitPowdi)
                             : op == asBC_POWi64 ? address(&jitPowi64)
                                                 : address(&jitPowu64);
        callCdecl(as, helper, "rrrr",
                  {CdeclArg::r(q(rdi)), CdeclArg::r(op == asBC_POWdi ? d(rsi) : q(rsi)), CdeclArg::r(q(rdx)),
                   CdeclArg::r(q(rcx))});
        exitOnOverflowFlag();
        return true;
    }
#endif

    // Conversions written inline.
    case asBC_iTOf:
        as.cvtIntToFloat(xmm(0), var(va, 32), false);
        as.sseStore(var(va, 32), xmm(0), false);
        return true;
    case asBC_iTOd:
        as.cvtIntToFloat(xmm(0), var(vb, 32), true);
        as.sseStore(var(va, 64), xmm(0), true);
        return true;
    case asBC_dTOf:
        as.cvtFloatToFloat(xmm(0), var(vb, 64), false);
        as.sseStore(var(va, 32), xmm(0), false);
        return true;
    case asBC_fTOd:
        as.cvtFloatToFloat(xmm(0), var(vb, 32), true);
        as.sseStore(var(va, 64), xmm(0), true);
        return true;
    case asBC_sbTOi:
    case asBC_swTOi:
        as.movsx(d(rax), var(va, op == asBC_sbTOi ? 8 : 16));
        as.mov(var(va, 32), d(rax));
        return true;
    case asBC_ubTOi:
    case asBC_iTOb: as.alu(AsmAlu::And, var(va, 32), 0xFF); return true;
    case asBC_uwTOi:
    case asBC_iTOw: as.alu(AsmAlu::And, var(va, 32), 0xFFFF); return true;

    // Comparisons: the value register's low 32 bits get 1, 0 or -1.
    case asBC_CmpPtr:
        as.mov(q(rax), var(va, 64));
        as.alu(AsmAlu::Cmp, q(rax), var(vb, 64));
        compareResult(CondA, CondB);
        return true;
    case asBC_CMPi64:
    case asBC_CMPu64:
        leaVar(rdi, va);
        leaVar(rsi, vb);
        callCdecl(as, op == asBC_CMPi64 ? address(&jitCmpi64) : address(&jitCmpu64), "rr",
                  {CdeclArg::r(q(rdi)), CdeclArg::r(q(rsi))});
        setValueRegisterLow32FromEax();
        return true;

    default: break;
    }

    // Conversions through a helper: (source, destination), in place when
    // the instruction has one operand.
    if (const void* helper = conversionHelper(op)) {
        const bool inPlace = asBCInfo[op].type == asBCTYPE_rW_ARG;
        leaVar(rsi, va);
        if (inPlace)
            as.mov(q(rdi), q(rsi));
        else
            leaVar(rdi, vb);
        callCdecl(as, helper, "rr", {CdeclArg::r(q(rdi)), CdeclArg::r(q(rsi))});
        return true;
    }
    return false;
}
