/*
 * Gives JIT-compiled AngelScript code its out-of-line operations: entering and leaving script
 * functions, calling native ones, and creating, casting, copying and destroying objects. The
 * helpers work on the same asCContext registers and call stack as the interpreter, so either side
 * can carry on from the state they leave. A script call first lets the engine set up the callee's
 * frame, then reports through JitCallTarget whether its compiled code can be called directly. C++
 * exceptions caught here are handed to the context as script exceptions.
 */
#include "jit/JitRuntime.h"

#include <algorithm>
#include <cstring>

#if ORV_JIT_NATIVE
#include <as_context.h>
#include <as_objecttype.h>
#include <as_scriptengine.h>
#include <as_scriptfunction.h>
#include <as_callfunc.h>
#include <as_module.h>
#include <as_scriptobject.h>
#include <as_texts.h>
#include <as_memory.h>

#include <pthread.h>

using namespace AngelScript;

namespace {

// A C++ exception from an object behaviour must not unwind through compiled
// code: it becomes the script exception the engine uses for such failures.
void raiseCaughtException()
{
    if (asCContext* ctx = static_cast<asCContext*>(asGetActiveContext()))
        ctx->SetInternalException(TXT_EXCEPTION_CAUGHT);
}

} // namespace

namespace {

// The engine's call-stack frame size (its as_context.cpp, 2.35).
constexpr asUINT kCallStackFrameSize = 9;

// Direct calls nest native frames; below this address (with a margin to the
// end of the thread's stack) the interpreter takes over the callee instead.
std::uintptr_t nativeStackFloor()
{
    // Computed once per thread, on first use, because each thread has its own stack bounds.
    thread_local std::uintptr_t floor = [] {
        pthread_attr_t attr;
        void* base = nullptr;
        std::size_t size = 0;
        std::uintptr_t f = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            if (pthread_attr_getstack(&attr, &base, &size) == 0) {
                // A quarter of the stack, but at least 256 KiB: an 8 MiB stack keeps 2 MiB free,
                // while a 512 KiB stack keeps 256 KiB instead of 128.
                const std::size_t margin = std::max<std::size_t>(size / 4, 256u << 10);
                f = reinterpret_cast<std::uintptr_t>(base) + margin;
            }
            pthread_attr_destroy(&attr);
        }
        return f ? f : ~std::uintptr_t(0); // unknown stack: never call directly
    }();
    return floor;
}

} // namespace

namespace {

// After the engine entered a script function: its compiled code when it may
// be called directly.
JitCallTarget compiledEntryOfCurrent(asCContext* ctx)
{
    JitCallTarget none{nullptr, 0};
    asCScriptFunction* callee = ctx->m_currentFunction;
    // Entering the callee can itself fail, for example on script stack overflow, so the status is
    // checked before anything is read from the new frame.
    if (ctx->m_status != asEXECUTION_ACTIVE || !callee || !callee->scriptData || !callee->scriptData->jitFunction)
        return none;
    const asDWORD* bc = ctx->m_regs.programPointer;
    if (!bc || *reinterpret_cast<const asBYTE*>(bc) != asBC_JitEntry)
        return none;
    asPWORD entry;
    // The entry argument follows the one-word opcode and is only DWORD aligned, so it is copied
    // rather than read through an asPWORD pointer. Zero means there is no compiled entry here.
    std::memcpy(&entry, bc + 1, sizeof entry);
    if (!entry)
        return none;
    if (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < nativeStackFloor())
        return none;
    return JitCallTarget{reinterpret_cast<void*>(callee->scriptData->jitFunction), entry};
}

} // namespace

JitCallTarget jitCallScriptFunction(asCContext* ctx, asCScriptFunction* callee)
{
    ctx->CallScriptFunction(callee);
    // The callee's frame is already current at this point, so a null code pointer with entry 0
    // leaves the context ready for the interpreter.
    return compiledEntryOfCurrent(ctx);
}

JitCallTarget jitCallInterfaceMethod(asCContext* ctx, asCScriptFunction* method)
{
    // The engine picks the implementation from the object's real type, which is why the entry is
    // looked up from the context's current function and not from the interface method.
    ctx->CallInterfaceMethod(method);
    return compiledEntryOfCurrent(ctx);
}

void* jitCastObject(asCScriptObject* object, asCObjectType* target)
{
    if (!target)
        return nullptr;
    asCObjectType* type = static_cast<asCObjectType*>(object->GetObjectType());
    if (!type->Implements(target) && !type->DerivesFrom(target))
        return nullptr;
    // The returned pointer carries its own reference, which the receiver must release. A failed
    // cast adds none.
    object->AddRef();
    return object;
}

void* jitAllocMem(asUINT size)
{
    asBYTE* memory = asNEWARRAY(asBYTE, size);
    std::memset(memory, 0, size);
    return memory;
}

JitCallTarget jitCallBound(asCContext* ctx, int importIndex)
{
    // A null code pointer paired with 1 says no frame was pushed, unlike the pair with 0, which
    // comes back after the engine was asked to enter a function.
    const JitCallTarget notEntered{nullptr, 1};
    asCScriptEngine* engine = ctx->m_engine;
    // Clearing the flag bit leaves the plain slot number. A negative index turns into a huge
    // unsigned value and fails the length check.
    const asUINT slot = asUINT(importIndex & ~FUNC_IMPORTED);
    if (slot >= engine->importedFunctions.GetLength() || !engine->importedFunctions[slot])
        return notEntered;
    const int id = engine->importedFunctions[slot]->boundFunctionId;
    if (id < 0)
        return notEntered;
    asCScriptFunction* callee = engine->GetScriptFunction(id);
    if (!callee || callee->funcType != asFUNC_SCRIPT)
        return notEntered;
    return jitCallScriptFunction(ctx, callee);
}

JitCallTarget jitAllocScriptObject(asCContext* ctx, asCObjectType* type, int constructorId)
{
    asCScriptEngine* engine = ctx->m_engine;
    asCScriptFunction* constructor = engine->GetScriptFunction(constructorId);
    asDWORD* mem = static_cast<asDWORD*>(engine->CallAlloc(type));
    ScriptObject_Construct(type, reinterpret_cast<asCScriptObject*>(mem));
    // The address of the variable receiving the object lies just beyond the constructor's
    // arguments on the downward-growing stack. It must be read before the object pointer is
    // pushed, since that moves the stack pointer.
    asDWORD** target =
        reinterpret_cast<asDWORD**>(*reinterpret_cast<asPWORD*>(ctx->m_regs.stackPointer + constructor->GetSpaceNeededForArguments()));
    if (target)
        *target = mem;
    ctx->m_regs.stackPointer -= AS_PTR_SIZE;
    *reinterpret_cast<asPWORD*>(ctx->m_regs.stackPointer) = reinterpret_cast<asPWORD>(mem);
    // Skips the allocation instruction before the call, because entering the constructor saves
    // this pointer as the return position. With 64-bit pointers AS_PTR_SIZE is 2, so it advances 4
    // words.
    ctx->m_regs.programPointer += 2 + AS_PTR_SIZE;
    return jitCallScriptFunction(ctx, constructor);
}

int jitAllocObject(asCContext* ctx, asCObjectType* type, int constructorId)
{
    asDWORD* mem = static_cast<asDWORD*>(ctx->m_engine->CallAlloc(type));
    asDWORD* sp = ctx->m_regs.stackPointer;
    if (constructorId) {
        sp -= AS_PTR_SIZE;
        *reinterpret_cast<asPWORD*>(sp) = reinterpret_cast<asPWORD>(mem);
        // The call reads its object and arguments through the context, so the lowered stack
        // pointer must be stored first. The result is the number of words to pop: with 64-bit
        // pointers and one int argument, sp drops by 2 and rises by 3, ending on the destination
        // address.
        ctx->m_regs.stackPointer = sp;
        sp += CallSystemFunction(constructorId, ctx);
    }
    asDWORD** target = reinterpret_cast<asDWORD**>(*reinterpret_cast<asPWORD*>(sp));
    sp += AS_PTR_SIZE;
    if (target)
        *target = mem;
    ctx->m_regs.stackPointer = sp;
    ctx->m_regs.programPointer += 2 + AS_PTR_SIZE;
    if (ctx->m_regs.doProcessSuspend) {
        if (ctx->m_doSuspend) {
            // The object is already stored and the program pointer advanced, so a resumed context
            // continues after the allocation.
            ctx->m_status = asEXECUTION_SUSPENDED;
            return 0;
        }
        if (ctx->m_status != asEXECUTION_ACTIVE) {
            // The constructor did not complete: the memory is not an object.
            ctx->m_engine->CallFree(mem);
            // Clears the variable so that later cleanup does not find the freed memory.
            if (target)
                *target = nullptr;
            return 0;
        }
    }
    return 1;
}

namespace {

using IntTarget = JitWord (*)(JitWord, JitWord, JitWord, JitWord, JitWord, JitWord, double, double, double,
                              double, double, double, double, double);
using FloatTarget = double (*)(JitWord, JitWord, JitWord, JitWord, JitWord, JitWord, double, double, double,
                               double, double, double, double, double);

// The targets have their own signatures; the sanitizer's check of the
// pointer's function type does not apply to these forwarders.
#if defined(__clang__)
#define ORV_JIT_FORWARDER __attribute__((no_sanitize("function")))
#else
#define ORV_JIT_FORWARDER
#endif

void handleNativeException()
{
    if (asCContext* ctx = static_cast<asCContext*>(asGetActiveContext()))
        ctx->HandleAppException();
}

} // namespace

// Six integer and eight double parameters fill the System V x86-64 argument registers, which
// pushes the target itself onto the stack. One signature thus serves targets that take fewer
// register arguments, as they ignore the rest.
ORV_JIT_FORWARDER JitWord jitNativeCallInt(JitWord a0, JitWord a1, JitWord a2, JitWord a3, JitWord a4, JitWord a5, double f0,
                         double f1, double f2, double f3, double f4, double f5, double f6, double f7,
                         const void* target)
{
    try {
        return reinterpret_cast<IntTarget>(const_cast<void*>(target))(a0, a1, a2, a3, a4, a5, f0, f1, f2, f3, f4,
                                                                      f5, f6, f7);
    } catch (...) {
        // Must run inside the catch block, where the current exception can still be rethrown for
        // translation. The 0 returned afterwards is only a placeholder.
        handleNativeException();
        return 0;
    }
}

// Separate from the integer variant because floating-point results come back in a different
// register.
ORV_JIT_FORWARDER double jitNativeCallFloat(JitWord a0, JitWord a1, JitWord a2, JitWord a3, JitWord a4, JitWord a5, double f0,
                          double f1, double f2, double f3, double f4, double f5, double f6, double f7,
                          const void* target)
{
    try {
        return reinterpret_cast<FloatTarget>(const_cast<void*>(target))(a0, a1, a2, a3, a4, a5, f0, f1, f2, f3,
                                                                        f4, f5, f6, f7);
    } catch (...) {
        handleNativeException();
        return 0;
    }
}

int jitReturn(asCContext* ctx)
{
    const asUINT depth = ctx->m_callStack.GetLength();
    // Frames are runs of 9 entries in a flat array, so a length of 18 tests entry 9, the top
    // frame's first. Zero there marks the boundary of a nested execution, which ends the run just
    // as an empty stack does.
    if (depth == 0 || ctx->m_callStack[depth - kCallStackFrameSize] == 0) {
        ctx->m_status = asEXECUTION_FINISHED;
        return 0;
    }
    ctx->PopCallState();
    return 1;
}

void jitRefCpy(asCScriptEngine* engine, asCObjectType* type, void** dst, void* src)
{
    try {
        asSTypeBehaviour* beh = &type->beh;
        if (*dst && beh->release)
            engine->CallObjectMethod(*dst, beh->release);
        if (src && beh->addref)
            engine->CallObjectMethod(src, beh->addref);
    } catch (...) {
        raiseCaughtException();
    }
    *dst = src;
}

void jitFreeObject(asCScriptEngine* engine, asCObjectType* type, void* object)
{
    try {
        asSTypeBehaviour* beh = &type->beh;
        // Reference types manage their own lifetime through release, so their memory is not freed
        // here. Value types are destroyed first and then have their memory returned to the engine.
        if (type->flags & asOBJ_REF) {
            if (beh->release)
                engine->CallObjectMethod(object, beh->release);
        } else {
            if (beh->destruct)
                engine->CallObjectMethod(object, beh->destruct);
            else if (type->flags & asOBJ_LIST_PATTERN)
                engine->DestroyList(static_cast<asBYTE*>(object), type);
            engine->CallFree(object);
        }
    } catch (...) {
        raiseCaughtException();
    }
}
#endif
