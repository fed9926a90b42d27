#pragma once
// Run-time routines that compiled code calls for instructions whose work is
// the engine's: releasing and copying object references and freeing
// objects. Each does exactly what the interpreter does for the instruction.
#include <cstdint>

namespace AngelScript {
class asCScriptEngine;
class asCObjectType;
class asCContext;
class asCScriptFunction;
class asCScriptObject;
} // namespace AngelScript

// Where compiled code may go on after a script call was prepared: the
// callee's compiled function and the address of its first entry point, or
// nothing (the interpreter then runs the callee).
struct JitCallTarget
{
    void* function;
    std::uintptr_t entry;
};

// CALL: enters the script function as the interpreter does (call state
// pushed, frame prepared; a stack overflow or a suspend leaves the context
// not active). Gives the callee's compiled code when it may be called
// directly: the callee starts with an entry point, and enough native stack
// is left.
JitCallTarget jitCallScriptFunction(AngelScript::asCContext* ctx, AngelScript::asCScriptFunction* callee);
// CALLBND: enters the bound script function as the interpreter does and
// gives its compiled code as jitCallScriptFunction does. When the import is
// unbound or bound to something other than a script function, nothing is
// done and `entry` is 1: compiled code then resumes the interpreter at the
// CALLBND, which raises the exception or makes the call itself.
JitCallTarget jitCallBound(AngelScript::asCContext* ctx, int importIndex);
// ALLOC of a script class: allocates and sets up the object, stores it in
// the variable whose address waits on the script stack, pushes it and
// enters its constructor, all as the interpreter does; the result is that of
// jitCallScriptFunction.
JitCallTarget jitAllocScriptObject(AngelScript::asCContext* ctx, AngelScript::asCObjectType* type, int constructorId);
// ALLOC of a registered type: allocates the object, runs its constructor
// (if any) through the engine's own call routine and stores it in the
// variable, as the interpreter does. 0 when a suspend, abort or exception
// is pending (a failed constructor's memory is freed and the variable
// cleared), else 1.
int jitAllocObject(AngelScript::asCContext* ctx, AngelScript::asCObjectType* type, int constructorId);
// CALLINTF: lets the engine resolve the object's real method (a null
// object or a missing interface raise the script exception) and enter it,
// as the interpreter does; the result is that of jitCallScriptFunction.
JitCallTarget jitCallInterfaceMethod(AngelScript::asCContext* ctx, AngelScript::asCScriptFunction* method);
// Cast: the object with a reference added when its type derives from or
// implements the target type, else null (also for a null target type).
void* jitCastObject(AngelScript::asCScriptObject* object, AngelScript::asCObjectType* target);
// AllocMem: a zeroed block from the engine's allocation function, freed by
// FREE of the list type as the interpreter's block is.
void* jitAllocMem(unsigned int size);
// RET: 1 after the caller's call state is restored, 0 when this was the
// outermost function (the context is finished).
int jitReturn(AngelScript::asCContext* ctx);

// Direct calls to registered functions go through these: the argument
// registers reach `target` unchanged (integer ones in rdi-r9, floating ones
// in xmm0-7; the target address is the seventh integer argument, on the
// machine stack). A C++ exception from the target never unwinds through
// compiled code: it becomes the script exception the engine's own call
// routine makes of it.
using JitWord = std::uint64_t;
JitWord jitNativeCallInt(JitWord a0, JitWord a1, JitWord a2, JitWord a3, JitWord a4, JitWord a5, double f0,
                         double f1, double f2, double f3, double f4, double f5, double f6, double f7,
                         const void* target);
double jitNativeCallFloat(JitWord a0, JitWord a1, JitWord a2, JitWord a3, JitWord a4, JitWord a5, double f0,
                          double f1, double f2, double f3, double f4, double f5, double f6, double f7,
                          const void* target);

// REFCPY of a counted type: releases the old reference in *dst, adds one to
// src and stores src.
void jitRefCpy(AngelScript::asCScriptEngine* engine, AngelScript::asCObjectType* type, void** dst, void* src);
// FREE of a non-null object: release, or destroy (list buffers included) and free.
void jitFreeObject(AngelScript::asCScriptEngine* engine, AngelScript::asCObjectType* type, void* object);
