// Fused instruction sequences: common runs of two or three instructions that
// the engine's compiler emits together are translated as one shorter
// sequence. A sequence is fused only when no jump lands inside it, so the
// state between its instructions is never observed; a failed check inside
// it exits at the instruction the interpreter would have failed at, with
// the script stack as that instruction found it.
#include "jit/JitCompile.h"

using namespace AngelScript;
using namespace asmreg;
using namespace jitbc;

namespace {

asEBCInstr opcodeAt(const asDWORD* p) { return asEBCInstr(*reinterpret_cast<const asBYTE*>(p)); }

bool isConditionalJump(asEBCInstr op)
{
    switch (op) {
    case asBC_JZ: case asBC_JNZ: case asBC_JS: case asBC_JNS: case asBC_JP: case asBC_JNP:
    case asBC_JLowZ: case asBC_JLowNZ: return true;
    default: return false;
    }
}

// The condition under which a conditional jump after a three-way compare
// of a and b is taken: JS jumps when a < b, JP when a > b and so on.
AsmCond fusedCondition(asEBCInstr jump, bool isUnsigned)
{
    switch (jump) {
    case asBC_JZ:
    case asBC_JLowZ: return CondE;
    case asBC_JNZ:
    case asBC_JLowNZ: return CondNE;
    case asBC_JS: return isUnsigned ? CondB : CondL;
    case asBC_JNS: return isUnsigned ? CondAE : CondGE;
    case asBC_JP: return isUnsigned ? CondA : CondG;
    default: return isUnsigned ? CondBE : CondLE; // JNP
    }
}

AsmReg xmm(int n) { return AsmReg{std::uint8_t(asmreg::xmm0 + n), 0}; }

} // namespace

int JitCompile::translateFused()
{
    const asDWORD* bc = cur;
    const asEBCInstr op = opcodeAt(bc);
    const asDWORD* n1 = bc + jitInstructionLength(op);
    // No jump may land on the instructions fused with this one.
    auto free = [&](const asDWORD* p) { return p < end && !isTarget[wordIndex(p)] && !native[wordIndex(p)]; };
    if (!free(n1))
        return 0;
    const asEBCInstr op1 = opcodeAt(n1);
    const asDWORD* n2 = n1 + jitInstructionLength(op1);
    const bool three = free(n2);
    const asEBCInstr op2 = three ? opcodeAt(n2) : asBC_MAXBYTECODE;

    switch (op) {
    // Compare and branch: the flags of one cmp drive the jump; the value
    // register is not written (the engine's code never reads the compare's
    // result again after its jump).
    case asBC_CMPi:
    case asBC_CMPu:
    case asBC_CMPIi:
    case asBC_CMPIu: {
        if (!isConditionalJump(op1))
            return 0;
        if (!gprHolds(swordArg(bc, 0), 32))
            as.mov(d(rax), var(swordArg(bc, 0), 32));
        if (op == asBC_CMPi || op == asBC_CMPu)
            as.alu(AsmAlu::Cmp, d(rax), var(swordArg(bc, 1), 32));
        else
            as.alu(AsmAlu::Cmp, d(rax), std::int32_t(dwordArg(bc)));
        const bool isUnsigned = op == asBC_CMPu || op == asBC_CMPIu;
        const std::uint32_t target = wordIndex(n1) + 2 + std::uint32_t(std::int32_t(dwordArg(n1)));
        jumpToWord(fusedCondition(op1, isUnsigned), target);
        keepGpr(swordArg(bc, 0), 32);
        return 2;
    }

    // Equal constants into two or three variables.
    case asBC_SetV4: {
        if (op1 != asBC_SetV4 || dwordArg(n1) != dwordArg(bc))
            return 0;
        const bool all3 = three && op2 == asBC_SetV4 && dwordArg(n2) == dwordArg(bc);
        if (dwordArg(bc) == 0)
            as.alu(AsmAlu::Xor, d(rax), d(rax));
        else
            as.movImm(d(rax), dwordArg(bc));
        as.mov(var(swordArg(bc, 0), 32), d(rax));
        as.mov(var(swordArg(n1, 0), 32), d(rax));
        if (all3)
            as.mov(var(swordArg(n2, 0), 32), d(rax));
        keepGpr(swordArg(all3 ? n2 : n1, 0), 32);
        return all3 ? 3 : 2;
    }

    // A double constant into a temporary, combined with a variable into the
    // same temporary (and copied on): b op constant in one SSE operation,
    // the constant taken from the SetV8 instruction. A zero divisor is left
    // to the instructions alone (the division raises the exception).
    case asBC_SetV8: {
        const int t = swordArg(bc, 0);
        std::uint8_t code;
        switch (op1) {
        case asBC_ADDd: code = 0x58; break;
        case asBC_SUBd: code = 0x5C; break;
        case asBC_MULd: code = 0x59; break;
        case asBC_DIVd: code = 0x5E; break;
        default: return 0;
        }
        if (swordArg(n1, 0) != t || swordArg(n1, 2) != t || swordArg(n1, 1) == t)
            return 0;
        const asQWORD constant = qwordArg(bc);
        if (op1 == asBC_DIVd && (constant << 1) == 0)
            return 0;
        const int b = swordArg(n1, 1);
        const int r = xmmHolds(b, true) ? xmmReg : 0;
        if (r == 0 && !xmmHolds(b, true))
            as.sseLoad(xmm(0), var(b, 64), true);
        as.movImm(q(rax), constant);
        as.movdToXmm(xmm(1 - r), q(rax));
        as.sseArith(code, xmm(r), xmm(1 - r), true);
        as.sseStore(var(t, 64), xmm(r), true);
        if (three && op2 == asBC_CpyVtoV8 && swordArg(n2, 1) == t) {
            as.sseStore(var(swordArg(n2, 0), 64), xmm(r), true);
            keepXmm(swordArg(n2, 0), r, true);
            return 3;
        }
        keepXmm(t, r, true);
        return 2;
    }

    // A property of the object on the stack: null check, offset and read in
    // one go; a null object exits at the ADDSi, as the interpreter fails
    // there.
    case asBC_PshVPtr: {
        if (!three || op1 != asBC_ADDSi || op2 != asBC_RDSPtr)
            return 0;
        as.mov(q(rax), var(swordArg(bc, 0), 64));
        as.alu(AsmAlu::Sub, q(r13), 8);
        as.test(q(rax), q(rax));
        std::uint8_t* present = as.openShortJump(CondNE);
        as.mov(stackTop(64), q(rax));
        as.movPtr(q(r10), n1);
        as.jumpTo(CondAlways, exitStub);
        as.closeShortJump(present);
        as.mov(q(rax), AsmMem::at(rax, swordArg(n1, 0), 64));
        as.mov(stackTop(64), q(rax));
        return 3;
    }
    case asBC_ADDSi: {
        if (op1 != asBC_RDSPtr)
            return 0;
        as.mov(q(rax), stackTop(64));
        as.test(q(rax), q(rax));
        exitIf(CondE, bc);
        as.mov(q(rax), AsmMem::at(rax, swordArg(bc, 0), 64));
        as.mov(stackTop(64), q(rax));
        return 2;
    }

    // Copies with a conversion or a second copy.
    case asBC_CpyVtoV4: {
        const int a = swordArg(bc, 0);
        const int b = swordArg(bc, 1);
        if (op1 == asBC_iTOf && swordArg(n1, 0) == a) {
            as.sseZero(xmm(0));
            if (gprHolds(b, 32))
                as.cvtIntToFloat(xmm(0), d(rax), false);
            else
                as.cvtIntToFloat(xmm(0), var(b, 32), false);
            as.sseStore(var(a, 32), xmm(0), false);
            keepXmm(a, 0, false);
            return 2;
        }
        if (op1 == asBC_fTOd && swordArg(n1, 1) == a) {
            as.mov(d(rax), var(b, 32));
            as.mov(var(a, 32), d(rax));
            as.sseZero(xmm(0));
            as.cvtFloatToFloat(xmm(0), var(b, 32), true);
            as.sseStore(var(swordArg(n1, 0), 64), xmm(0), true);
            keepXmm(swordArg(n1, 0), 0, true);
            return 2;
        }
        return 0;
    }
    case asBC_CpyRtoV4: {
        if (op1 != asBC_CpyVtoV4 || swordArg(n1, 1) != swordArg(bc, 0))
            return 0;
        as.mov(var(swordArg(bc, 0), 32), d(rbx));
        as.mov(var(swordArg(n1, 0), 32), d(rbx));
        return 2;
    }
    case asBC_RDR4: {
        if (op1 != asBC_PshV4 || swordArg(n1, 0) != swordArg(bc, 0))
            return 0;
        as.mov(d(rax), AsmMem::at(rbx, 0, 32));
        as.mov(var(swordArg(bc, 0), 32), d(rax));
        as.alu(AsmAlu::Sub, q(r13), 4);
        as.mov(stackTop(32), d(rax));
        return 2;
    }
    default: return 0;
    }
}
