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
// RET: 1 after the caller's call state is restored, 0 when this was the
// outermost function (the context is finished).
int jitReturn(AngelScript::asCContext* ctx);

// REFCPY of a counted type: releases the old reference in *dst, adds one to
// src and stores src.
void jitRefCpy(AngelScript::asCScriptEngine* engine, AngelScript::asCObjectType* type, void** dst, void* src);
// FREE of a non-null object: release, or destroy (list buffers included) and free.
void jitFreeObject(AngelScript::asCScriptEngine* engine, AngelScript::asCObjectType* type, void* object);
