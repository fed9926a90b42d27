#pragma once
// Run-time routines that compiled code calls for instructions whose work is
// the engine's: releasing and copying object references and freeing
// objects. Each does exactly what the interpreter does for the instruction.
namespace AngelScript {
class asCScriptEngine;
class asCObjectType;
} // namespace AngelScript

// REFCPY of a counted type: releases the old reference in *dst, adds one to
// src and stores src.
void jitRefCpy(AngelScript::asCScriptEngine* engine, AngelScript::asCObjectType* type, void** dst, void* src);
// FREE of a non-null object: release, or destroy (list buffers included) and free.
void jitFreeObject(AngelScript::asCScriptEngine* engine, AngelScript::asCObjectType* type, void* object);
