// Direct calls from compiled code to registered functions: the arguments go
// from the script stack straight into System V registers, the function is
// called through a forwarder that turns a C++ exception into the script
// exception, and the result lands where the engine's own call routine puts
// it. Anything else (generic functions, automatic handles, objects by value,
// the variable type, arguments beyond the registers, composite properties,
// clean-up of arguments) keeps the engine's routine.
#include "jit/JitCompile.h"

#if ORV_JIT_NATIVE
#include <as_context.h>
#include <as_callfunc.h>
#include <as_datatype.h>
#include <as_objecttype.h>
#include <as_scriptengine.h>
#include <as_scriptfunction.h>

#include <cstddef>
#include <vector>

#include "jit/CdeclCall.h"
#include "jit/JitRuntime.h"
#include "jit/ScriptJIT.h"

using namespace AngelScript;
using namespace asmreg;

namespace {

constexpr std::uint8_t kIntArgs[6] = {rdi, rsi, rdx, rcx, r8, r9};

struct DirectArg
{
    bool floating = false;
    bool wide = false; // 8 bytes on the script stack
    int offset = 0;    // bytes from the script stack pointer
    int slot = 0;      // integer or floating register index
};

enum class ResultKind { None, Low32, Whole64, Float, Double, Handle };

AsmMem regsAt(int offset, int width) { return AsmMem::at(rbp, offset, width); }

// A handle returned by a function whose handles the engine counts (an auto
// handle): its reference is added as the engine's own call routine does.
void jitAddRefReturned(void* object, asIScriptEngine* engine, const asITypeInfo* type)
{
    if (object)
        engine->AddRefScriptObject(object, type);
}

} // namespace

bool JitCompile::directSystemCall(int functionId, const asDWORD* bc, const asDWORD* next)
{
    asCScriptEngine* eng = static_cast<asCScriptEngine*>(engine);
    asCScriptFunction* f = eng->GetScriptFunction(functionId);
    if (!f || f->funcType != asFUNC_SYSTEM || !f->sysFuncIntf)
        return false;
    const asSSystemFunctionInterface& sys = *f->sysFuncIntf;
    if (!sys.func || sys.takesObjByVal || sys.cleanArgs.GetLength() || sys.auxiliary ||
        sys.compositeOffset || sys.isCompositeIndirect || sys.hostReturnInMemory || f->DoesReturnOnStack())
        return false;
    for (asUINT i = 0; i < sys.paramAutoHandles.GetLength(); ++i)
        if (sys.paramAutoHandles[i])
            return false;

    enum class ObjPlace { None, First, Last } objPlace = ObjPlace::None;
    bool isVirtual = false;
    switch (sys.callConv) {
    case ICC_CDECL:
    case ICC_STDCALL: break;
    case ICC_THISCALL:
    case ICC_CDECL_OBJFIRST: objPlace = ObjPlace::First; break;
    case ICC_VIRTUAL_THISCALL:
        objPlace = ObjPlace::First;
        isVirtual = true;
        break;
    case ICC_CDECL_OBJLAST: objPlace = ObjPlace::Last; break;
    default: return false;
    }

    // The arguments as they lie on the script stack.
    std::vector<DirectArg> args;
    int offset = objPlace == ObjPlace::None ? 0 : 8;
    int ints = objPlace == ObjPlace::First ? 1 : 0;
    int floats = 0;
    for (asUINT i = 0; i < f->parameterTypes.GetLength(); ++i) {
        const asCDataType& dt = f->parameterTypes[i];
        DirectArg a;
        a.offset = offset;
        if (dt.GetTokenType() == ttQuestion)
            return false;
        if (dt.IsReference() || dt.IsObjectHandle()) {
            a.wide = true;
            a.slot = ints++;
        } else if (dt.IsObject() || (dt.GetTypeInfo() && !dt.IsEnumType())) {
            return false; // objects and other typed values by value
        } else if (dt.IsFloatType()) {
            a.floating = true;
            a.slot = floats++;
        } else if (dt.IsDoubleType()) {
            a.floating = true;
            a.wide = true;
            a.slot = floats++;
        } else if (dt.IsPrimitive() && (dt.GetSizeOnStackDWords() == 1 || dt.GetSizeOnStackDWords() == 2)) {
            a.wide = dt.GetSizeOnStackDWords() == 2;
            a.slot = ints++;
        } else {
            return false;
        }
        offset += a.wide ? 8 : 4;
        args.push_back(a);
    }
    const int paramBytes = offset - (objPlace == ObjPlace::None ? 0 : 8);
    if (paramBytes != 4 * sys.paramSize)
        return false;
    const int objSlot = objPlace == ObjPlace::First ? 0 : objPlace == ObjPlace::Last ? ints++ : -1;
    if (ints > 6 || floats > 8)
        return false;

    // The result, as the engine's routine stores it.
    const asCDataType& rt = f->returnType;
    ResultKind result;
    if (rt.GetTypeInfo() && (rt.GetTypeInfo()->flags & asOBJ_FUNCDEF) && !rt.IsReference())
        return false;
    if (rt.IsObject() && !rt.IsReference()) {
        if (!rt.IsObjectHandle())
            return false;
        result = ResultKind::Handle;
    } else if (sys.returnAutoHandle) {
        return false;
    } else if (sys.hostReturnSize == 0) {
        if (rt.GetTokenType() != ttVoid)
            return false;
        result = ResultKind::None;
    } else if (sys.hostReturnFloat) {
        if (sys.hostReturnSize == 1)
            result = ResultKind::Float;
        else if (sys.hostReturnSize == 2)
            result = ResultKind::Double;
        else
            return false;
    } else if (sys.hostReturnSize == 1) {
        result = ResultKind::Low32;
    } else if (sys.hostReturnSize == 2) {
        result = ResultKind::Whole64;
    } else {
        return false;
    }

    const bool addRefResult = sys.returnAutoHandle;
    if (addRefResult) {
        const asCObjectType* type = CastToObjectType(rt.GetTypeInfo());
        if (!type || !type->beh.addref)
            return false;
    }

    // A null object: the interpreter makes the call and raises the exception.
    if (objPlace != ObjPlace::None) {
        as.mov(q(rax), AsmMem::at(r13, 0, 64));
        as.test(q(rax), q(rax));
        exitUnless(CondNE, bc);
    }

    // What the engine's routine records before the call.
    as.movImm64(regsAt(jitregs::kProgramPointer, 64), reinterpret_cast<std::uintptr_t>(bc));
    as.mov(regsAt(jitregs::kStackPointer, 64), q(r13));
    as.mov(regsAt(jitregs::kValueRegister, 64), q(rbx));
    as.movImm64(regsAt(jitregs::kObjectType, 64), reinterpret_cast<std::uintptr_t>(rt.GetTypeInfo()));
    as.mov(q(rax), regsAt(jitregs::kContext, 64));
    as.movImm(q(r10), reinterpret_cast<std::uintptr_t>(f));
    as.mov(AsmMem::at(rax, int(offsetof(asCContext, m_callingSystemFunction)), 64), q(r10));

    // Arguments.
    for (const DirectArg& a : args) {
        const AsmMem src = AsmMem::at(r13, a.offset, a.wide ? 64 : 32);
        if (a.floating)
            as.sseLoad(AsmReg{std::uint8_t(xmm0 + a.slot), 0}, src, a.wide);
        else
            as.mov(AsmReg{kIntArgs[a.slot], std::uint8_t(a.wide ? 64 : 32)}, src);
    }
    if (objSlot >= 0) {
        const AsmReg obj = q(kIntArgs[objSlot]);
        as.mov(obj, AsmMem::at(r13, 0, 64));
        if (sys.baseOffset)
            as.alu(AsmAlu::Add, obj, sys.baseOffset);
    }

    // The target: the function, or the virtual table's entry.
    const int pad = (as.stackDepth + 8) % 16 ? 8 : 0;
    if (pad)
        as.alu(AsmAlu::Sub, q(rsp), pad);
    if (isVirtual) {
        const std::uintptr_t entry = reinterpret_cast<std::uintptr_t>(sys.func) & ~std::uintptr_t(7);
        if (entry > 0x7FFFFFFF)
            throw JitError("virtual table offset out of range");
        as.mov(q(rax), AsmMem::at(kIntArgs[objSlot], 0, 64));
        as.mov(q(rax), AsmMem::at(rax, std::int32_t(entry), 64));
    } else {
        as.movImm(q(rax), reinterpret_cast<std::uintptr_t>(sys.func));
    }
    as.push(q(rax));
    const bool floatResult = result == ResultKind::Float || result == ResultKind::Double;
    if (floatResult)
        as.callAddress(reinterpret_cast<const void*>(&jitNativeCallFloat));
    else
        as.callAddress(reinterpret_cast<const void*>(&jitNativeCallInt));
    as.alu(AsmAlu::Add, q(rsp), 8 + pad);

    switch (result) {
    case ResultKind::None: break;
    case ResultKind::Low32: setValueRegisterLow32FromEax(); break;
    case ResultKind::Whole64: as.mov(q(rbx), q(rax)); break;
    case ResultKind::Float:
        as.movdFromXmm(d(rax), AsmReg{xmm0, 0});
        setValueRegisterLow32FromEax();
        break;
    case ResultKind::Double: as.movdFromXmm(q(rbx), AsmReg{xmm0, 0}); break;
    case ResultKind::Handle: as.mov(regsAt(jitregs::kObjectRegister, 64), q(rax)); break;
    }
    if (addRefResult)
        callCdecl(as, reinterpret_cast<const void*>(&jitAddRefReturned), "rpp",
                  {CdeclArg::r(q(rax)), CdeclArg::p(static_cast<const void*>(eng)),
                   CdeclArg::p(static_cast<const void*>(rt.GetTypeInfo()))});
    as.mov(q(rax), regsAt(jitregs::kContext, 64));
    as.movImm(AsmMem::at(rax, int(offsetof(asCContext, m_callingSystemFunction)), 64), 0);
    const int popBytes = paramBytes + (objPlace == ObjPlace::None ? 0 : 8);
    if (popBytes)
        as.alu(AsmAlu::Add, q(r13), popBytes);
    afterSystemCall(next);
    ++jit.directCallCount;
    return true;
}

#endif
