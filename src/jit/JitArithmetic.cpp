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

} // namespace

bool JitCompile::translateArithmetic(asEBCInstr op)
{
    const asDWORD* bc = cur;
    const int va = swordArg(bc, 0);
    const int vb = swordArg(bc, 1);
    const int vc = swordArg(bc, 2);

    // Three-operand forms: a = b op c.
    // b into eax / rax unless the previous instruction left it there.
    auto loadB = [&](int width) {
        if (!gprHolds(vb, width))
            as.mov(AsmReg{rax, std::uint8_t(width)}, var(vb, width));
    };
    auto int32Op = [&](AsmAlu alu) {
        loadB(32);
        as.alu(alu, d(rax), var(vc, 32));
        as.mov(var(va, 32), d(rax));
        keepGpr(va, 32);
    };
    auto int64Op = [&](AsmAlu alu) {
        loadB(64);
        as.alu(alu, q(rax), var(vc, 64));
        as.mov(var(va, 64), q(rax));
        keepGpr(va, 64);
    };
    // b op c in the operand order of the interpreter (b first), b or c
    // taken from the register the previous instruction left it in.
    auto sseOp = [&](std::uint8_t code, bool dbl) {
        const int w = dbl ? 64 : 32;
        int r = 0;
        if (xmmHolds(vb, dbl)) {
            r = xmmReg;
            as.sseArith(code, xmm(r), var(vc, w), dbl);
        } else if (xmmHolds(vc, dbl)) {
            r = 1 - xmmReg;
            as.sseLoad(xmm(r), var(vb, w), dbl);
            as.sseArith(code, xmm(r), xmm(xmmReg), dbl);
        } else {
            as.sseLoad(xmm(0), var(vb, w), dbl);
            as.sseArith(code, xmm(0), var(vc, w), dbl);
        }
        as.sseStore(var(va, w), xmm(r), dbl);
        keepXmm(va, r, dbl);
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
        loadB(32);
        as.imul(d(rax), var(vc, 32));
        as.mov(var(va, 32), d(rax));
        keepGpr(va, 32);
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
        loadB(32);
        as.alu(op == asBC_ADDIi ? AsmAlu::Add : AsmAlu::Sub, d(rax), std::int32_t(bc[2]));
        as.mov(var(va, 32), d(rax));
        keepGpr(va, 32);
        return true;
    case asBC_MULIi:
        if (gprHolds(vb, 32))
            as.imul(d(rax), d(rax), std::int32_t(bc[2]));
        else
            as.imul(d(rax), var(vb, 32), std::int32_t(bc[2]));
        as.mov(var(va, 32), d(rax));
        keepGpr(va, 32);
        return true;

    // 64-bit integers.
    case asBC_ADDi64: int64Op(AsmAlu::Add); return true;
    case asBC_SUBi64: int64Op(AsmAlu::Sub); return true;
    case asBC_BAND64: int64Op(AsmAlu::And); return true;
    case asBC_BOR64: int64Op(AsmAlu::Or); return true;
    case asBC_BXOR64: int64Op(AsmAlu::Xor); return true;
    case asBC_MULi64:
        loadB(64);
        as.imul(q(rax), var(vc, 64));
        as.mov(var(va, 64), q(rax));
        keepGpr(va, 64);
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
        int r = 0;
        if (xmmHolds(vb, false))
            r = xmmReg;
        else
            as.sseLoad(xmm(0), var(vb, 32), false);
        as.movImm(d(rax), bc[2]);
        as.movdToXmm(xmm(1 - r), d(rax));
        as.sseArith(op == asBC_ADDIf ? kSseAdd : op == asBC_SUBIf ? kSseSub : kSseMul, xmm(r), xmm(1 - r), false);
        as.sseStore(var(va, 32), xmm(r), false);
        keepXmm(va, r, false);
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
        keepXmm(va, 0, dbl);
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
    // The conversions write only the low part of xmm0: it is cleared first,
    // so that they do not wait for whatever last wrote it.
    case asBC_iTOf:
        as.sseZero(xmm(0));
        if (gprHolds(va, 32))
            as.cvtIntToFloat(xmm(0), d(rax), false);
        else
            as.cvtIntToFloat(xmm(0), var(va, 32), false);
        as.sseStore(var(va, 32), xmm(0), false);
        keepXmm(va, 0, false);
        return true;
    case asBC_iTOd:
        as.sseZero(xmm(0));
        if (gprHolds(vb, 32))
            as.cvtIntToFloat(xmm(0), d(rax), true);
        else
            as.cvtIntToFloat(xmm(0), var(vb, 32), true);
        as.sseStore(var(va, 64), xmm(0), true);
        keepXmm(va, 0, true);
        return true;
    case asBC_dTOf:
    case asBC_fTOd: {
        const bool toDouble = op == asBC_fTOd;
        if (xmmHolds(vb, !toDouble)) {
            if (xmmReg != 0)
                as.sseZero(xmm(0));
            as.cvtFloatToFloat(xmm(0), xmm(xmmReg), toDouble);
        } else {
            as.sseZero(xmm(0));
            as.cvtFloatToFloat(xmm(0), var(vb, toDouble ? 32 : 64), toDouble);
        }
        as.sseStore(var(va, toDouble ? 64 : 32), xmm(0), toDouble);
        keepXmm(va, 0, toDouble);
        return true;
    }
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

    // Unsigned 64-bit to floating: through a helper (the value is halved
    // with its lowest bit kept when it does not fit a signed conversion).
    case asBC_u64TOf:
    case asBC_u64TOd: {
        const bool inPlace = asBCInfo[op].type == asBCTYPE_rW_ARG;
        leaVar(rsi, va);
        if (inPlace)
            as.mov(q(rdi), q(rsi));
        else
            leaVar(rdi, vb);
        callCdecl(as, op == asBC_u64TOf ? address(&jitUint64ToFloat) : address(&jitUint64ToDouble), "rr",
                  {CdeclArg::r(q(rdi)), CdeclArg::r(q(rsi))});
        return true;
    }
    default: break;
    }

    // Every other conversion is one instruction of the processor, the one
    // the interpreter's own conversion is made of: truncating conversions
    // give the smallest integer of their width for NaN and out-of-range
    // values; unsigned 32-bit values convert as the 64-bit values they
    // widen to; the unsigned 32 and 64-bit results of floating values go
    // through the signed truncation of that width, as in the interpreter.
    const bool inPlace = asBCInfo[op].type == asBCTYPE_rW_ARG;
    const int src = inPlace ? va : vb;
    // Floating to integer: the source's precision and the result's width.
    auto truncate = [&](bool fromDouble, int width) {
        if (xmmHolds(src, fromDouble))
            as.cvtFloatToInt(AsmReg{rax, std::uint8_t(width)}, xmm(xmmReg), fromDouble);
        else
            as.cvtFloatToInt(AsmReg{rax, std::uint8_t(width)}, var(src, fromDouble ? 64 : 32), fromDouble);
        as.mov(var(va, width), AsmReg{rax, std::uint8_t(width)});
        keepGpr(va, width);
    };
    // Integer to floating: the source's width (an unsigned 32-bit source is
    // zero-extended to 64 bits first) and the result's precision.
    auto widen = [&](int width, bool zeroExtend, bool toDouble) {
        if (zeroExtend) {
            if (gprHolds(src, 32))
                as.mov(d(rax), d(rax));
            else
                as.mov(d(rax), var(src, 32));
            width = 64;
        } else if (!gprHolds(src, width)) {
            as.sseZero(xmm(0));
            as.cvtIntToFloat(xmm(0), var(src, width), toDouble);
            as.sseStore(var(va, toDouble ? 64 : 32), xmm(0), toDouble);
            keepXmm(va, 0, toDouble);
            return;
        }
        as.sseZero(xmm(0));
        as.cvtIntToFloat(xmm(0), AsmReg{rax, std::uint8_t(width)}, toDouble);
        as.sseStore(var(va, toDouble ? 64 : 32), xmm(0), toDouble);
        keepXmm(va, 0, toDouble);
    };
    switch (op) {
    case asBC_fTOi:
    case asBC_fTOu: truncate(false, 32); return true;
    case asBC_dTOi:
    case asBC_dTOu: truncate(true, 32); return true;
    case asBC_fTOi64:
    case asBC_fTOu64: truncate(false, 64); return true;
    case asBC_dTOi64:
    case asBC_dTOu64: truncate(true, 64); return true;
    case asBC_uTOf: widen(32, true, false); return true;
    case asBC_uTOd: widen(32, true, true); return true;
    case asBC_i64TOf: widen(64, false, false); return true;
    case asBC_i64TOd: widen(64, false, true); return true;
    // Among integers: the low half, or a zero or sign extension.
    case asBC_i64TOi:
        if (!gprHolds(vb, 64))
            as.mov(d(rax), var(vb, 32));
        as.mov(var(va, 32), d(rax));
        keepGpr(va, 32);
        return true;
    case asBC_uTOi64:
        if (!gprHolds(vb, 32))
            as.mov(d(rax), var(vb, 32));
        else
            as.mov(d(rax), d(rax));
        as.mov(var(va, 64), q(rax));
        keepGpr(va, 64);
        return true;
    case asBC_iTOi64:
        as.movsxd(q(rax), var(vb, 32));
        as.mov(var(va, 64), q(rax));
        keepGpr(va, 64);
        return true;
    default: return false;
    }
}
