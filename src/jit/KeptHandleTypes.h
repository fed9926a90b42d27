#pragma once
// The script types of engine objects that scripts hold by handle
// (script/ScriptHandleCount.h): their handles count on the object, so that a
// handle a script keeps never reaches freed memory.
//
// The natives of these types hand out and take plain pointers, as before:
// once the whole interface is registered, countKeptHandleCalls has the
// engine count for them, as if every such handle were declared with an auto
// handle ("@+"): the reference of a returned handle is added after the call
// and that of an argument given back after it.
#include <angelscript.h>

#include "script/ScriptHandleCount.h"

// False where the engine's calls cannot be told to count (built without the
// script engine's private headers): the types are then registered uncounted.
bool keptHandlesCounted();

int registerKeptTypeWith(AngelScript::asIScriptEngine* engine, const char* name, const AngelScript::asSFuncPtr& addRef,
                         const AngelScript::asSFuncPtr& release);

// Registers `name` as a reference type whose handles count on T's
// scriptHandles. A name registered already is left as it is.
template <class T>
int registerKeptType(AngelScript::asIScriptEngine* engine, const char* name)
{
    using AngelScript::asFunctionPtr;
    return registerKeptTypeWith(engine, name, asFUNCTION(addScriptHandle<T>), asFUNCTION(releaseScriptHandle<T>));
}

// Whether the type is one of the kept types.
bool isKeptType(const AngelScript::asITypeInfo* type);

// Makes every native function (and method) that returns a handle of a kept
// type, or takes one by value, count it; run once the interface is
// registered, and again by the compiler to machine code before it compiles
// a function, for what was registered later (functions counted already are
// left; an engine with no function added since is not looked through).
// Returns how many functions it changed.
int countKeptHandleCalls(AngelScript::asIScriptEngine* engine);
