// Stack, reference, call and list instructions of the upper range: pushes
// of variable indexes, function pointers and 64-bit variables; null checks;
// property addresses into the value register; interface-method calls, calls
// through function pointers and handle casts; initialisation lists. A failed
// check exits to the interpreter at the instruction, which raises the
// exception; a call the compiled code does not make itself (a function
// pointer to anything but a script function) is made by the interpreter.
#include "jit/JitCompile.h"

#if ORV_JIT_NATIVE
#include <as_context.h>
#include <as_objecttype.h>
#include <as_scriptengine.h>
#include <as_scriptfunction.h>

#include <cstddef>

#include "jit/CdeclCall.h"
#include "jit/JitRuntime.h"

using namespace AngelScript;
using namespace asmreg;
using namespace jitbc;

bool JitCompile::translateUpperRange(asEBCInstr op)
{
    const asDWORD* bc = cur;
    const asDWORD* next = cur + jitInstructionLength(op);
    const int va = swordArg(bc, 0);
    auto push8 = [&](AsmReg value) {
        as.alu(AsmAlu::Sub, q(r13), 8);
        as.mov(stackTop(64), value);
    };
    // rax holds a pointer: exit here when it is null.
    auto exitIfNull = [&](AsmReg r) {
        as.test(r, r);
        exitIf(CondE, bc);
    };
    // The state the engine's call steps read, as the interpreter leaves it.
    auto storeCallState = [&](const asDWORD* resumeAt) {
        as.movImm64(regs(jitregs::kProgramPointer, 64), reinterpret_cast<std::uintptr_t>(resumeAt));
        as.mov(regs(jitregs::kStackPointer, 64), q(r13));
        as.mov(regs(jitregs::kValueRegister, 64), q(rbx));
    };
    auto addOffset = [&](AsmReg r, std::int32_t offset) {
        if (offset > 0)
            as.alu(AsmAlu::Add, r, offset);
        else if (offset < 0)
            as.alu(AsmAlu::Sub, r, -offset);
    };

    switch (op) {
    // Pushes.
    case asBC_VAR:
        as.alu(AsmAlu::Sub, q(r13), 8);
        as.movImm(stackTop(64), std::int32_t(va));
        return true;
    case asBC_FuncPtr:
        as.alu(AsmAlu::Sub, q(r13), 8);
        as.movImm64(stackTop(64), qwordArg(bc));
        return true;
    case asBC_PshV8:
        as.mov(q(rax), var(va, 64));
        push8(q(rax));
        return true;
    case asBC_SetG4: as.movImm(AsmMem::abs(qwordArg(bc), 32), std::int32_t(bc[1 + AS_PTR_SIZE])); return true;

    // Null checks of references and handles.
    case asBC_ChkRefS:
        as.mov(q(rax), stackTop(64));
        as.mov(q(rax), AsmMem::at(rax, 0, 64));
        exitIfNull(q(rax));
        return true;
    case asBC_ChkNullV:
        as.mov(q(rax), var(va, 64));
        exitIfNull(q(rax));
        return true;
    case asBC_ChkNullS:
        as.mov(q(rax), stackTop(64, 4 * wordArg(bc, 0)));
        exitIfNull(q(rax));
        return true;

    // Property addresses into the value register (the register keeps its
    // value when the object is null: the interpreter then raises the
    // exception before it writes it).
    case asBC_LoadThisR:
        as.mov(q(rax), var(0, 64));
        exitIfNull(q(rax));
        addOffset(q(rax), swordArg(bc, 0));
        as.mov(q(rbx), q(rax));
        return true;
    case asBC_LoadRObjR:
        as.mov(q(rax), var(va, 64));
        exitIfNull(q(rax));
        addOffset(q(rax), swordArg(bc, 1));
        as.mov(q(rbx), q(rax));
        return true;
    case asBC_LoadVObjR: as.lea(q(rbx), AsmMem::at(r12, -4 * va + swordArg(bc, 1), 64)); return true;

    // Clears bytes 1 to 3 of the value register (a boolean lives in the
    // low byte; the upper half is kept, as the interpreter keeps it).
    case asBC_ClrHi:
        as.movImm(q(rax), 0xFFFFFFFF000000FFull);
        as.alu(AsmAlu::And, q(rbx), q(rax));
        return true;

    // Interface and virtual methods of script classes: the engine finds the
    // object's real method (the class's table for the interface) and enters
    // it; its compiled code is then called directly as CALL calls it.
    case asBC_CALLINTF: {
        asIScriptFunction* method = engine->GetFunctionById(std::int32_t(dwordArg(bc)));
        if (!method)
            return false;
        storeCallState(next);
        callCdecl(as, reinterpret_cast<const void*>(&jitCallInterfaceMethod), "mp",
                  {CdeclArg::m(regs(jitregs::kContext, 64)), CdeclArg::p(static_cast<const void*>(method))});
        if (jitOptions & 0x20) {
            as.jumpTo(CondAlways, plainReturn);
            flowEnded = true;
            return true;
        }
        enterPreparedCall(next);
        return true;
    }

    // Through a function pointer: script functions are entered here; null,
    // registered functions, delegates and imports resume the interpreter at
    // the instruction, which raises the exception or makes the call.
    case asBC_CallPtr: {
        as.mov(q(rsi), var(va, 64));
        as.test(q(rsi), q(rsi));
        exitIf(CondE, bc);
        as.alu(AsmAlu::Cmp, AsmMem::at(rsi, std::int32_t(offsetof(asCScriptFunction, funcType)), 32),
               std::int32_t(asFUNC_SCRIPT));
        exitIf(CondNE, bc);
        storeCallState(next);
        callCdecl(as, reinterpret_cast<const void*>(&jitCallScriptFunction), "mr",
                  {CdeclArg::m(regs(jitregs::kContext, 64)), CdeclArg::r(q(rsi))});
        if (jitOptions & 0x20) {
            as.jumpTo(CondAlways, plainReturn);
            flowEnded = true;
            return true;
        }
        enterPreparedCall(next);
        return true;
    }

    // Handle cast: the handle's address is popped in every case; on success
    // the object register holds the object with a reference added.
    case asBC_Cast: {
        asCObjectType* target =
            static_cast<asCScriptEngine*>(engine)->GetObjectTypeFromTypeId(std::int32_t(dwordArg(bc)));
        as.mov(q(rdi), stackTop(64));
        as.test(q(rdi), q(rdi));
        std::uint8_t* noAddress = as.openShortJump(CondE);
        as.mov(q(rdi), AsmMem::at(rdi, 0, 64));
        as.test(q(rdi), q(rdi));
        std::uint8_t* noObject = as.openShortJump(CondE);
        callCdecl(as, reinterpret_cast<const void*>(&jitCastObject), "rp",
                  {CdeclArg::r(q(rdi)), CdeclArg::p(static_cast<const void*>(target))});
        as.test(q(rax), q(rax));
        std::uint8_t* failed = as.openShortJump(CondE);
        as.movImm(regs(jitregs::kObjectType, 64), 0);
        as.mov(regs(jitregs::kObjectRegister, 64), q(rax));
        as.closeShortJump(failed);
        as.closeShortJump(noObject);
        as.closeShortJump(noAddress);
        as.alu(AsmAlu::Add, q(r13), 8);
        return true;
    }

    // Initialisation lists.
    case asBC_AllocMem:
        callCdecl(as, reinterpret_cast<const void*>(&jitAllocMem), "c", {CdeclArg::c(dwordArg(bc))});
        as.mov(var(va, 64), q(rax));
        return true;
    case asBC_SetListSize:
    case asBC_SetListType:
        if (bc[1] > 0x7FFFFFFFu)
            return false;
        as.mov(q(rax), var(va, 64));
        as.movImm(AsmMem::at(rax, std::int32_t(bc[1]), 32), std::int32_t(bc[2]));
        return true;
    case asBC_PshListElmnt:
        if (bc[1] > 0x7FFFFFFFu)
            return false;
        as.mov(q(rax), var(va, 64));
        as.lea(q(rax), AsmMem::at(rax, std::int32_t(bc[1]), 64));
        push8(q(rax));
        return true;

    default: return false;
    }
}

#else

bool JitCompile::translateUpperRange(AngelScript::asEBCInstr) { return false; }

#endif
