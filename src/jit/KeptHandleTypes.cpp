// Counted handles for the kept types: the registration and the engine's
// calls told to count (see KeptHandleTypes.h).
#include "jit/KeptHandleTypes.h"

#include <angelscript.h>

#include <cstdint>

#if ORV_JIT_NATIVE
#include <as_context.h>
#include <as_callfunc.h>
#include <as_datatype.h>
#include <as_objecttype.h>
#include <as_scriptengine.h>
#include <as_scriptfunction.h>
#endif

using namespace AngelScript;

namespace {
// The type's user data slot that marks a kept type.
constexpr asPWORD kKeptTypeSlot = 0x4b657074; // "Kept"
// Only the address of this variable matters: isKeptType compares pointers and the value is not
// read. It has to outlive the engines that store the pointer.
int keptMark = 1;
} // namespace

#if ORV_JIT_NATIVE
bool keptHandlesCounted() { return true; }
#else
bool keptHandlesCounted() { return false; }
#endif

int registerKeptTypeWith(asIScriptEngine* engine, const char* name, const asSFuncPtr& addRef, const asSFuncPtr& release)
{
    if (!engine || !name)
        return asINVALID_ARG;
    if (asITypeInfo* existing = engine->GetTypeInfoByName(name))
        return existing->GetTypeId();
    // Without counting, the type gets neither behaviours nor mark, so isKeptType stays false for
    // it.
    if (!keptHandlesCounted())
        return engine->RegisterObjectType(name, 0, asOBJ_REF | asOBJ_NOCOUNT);
    const int id = engine->RegisterObjectType(name, 0, asOBJ_REF);
    if (id < 0)
        return id;
    // A failed first registration skips the second, and `r` then carries its error to the caller.
    int r = engine->RegisterObjectBehaviour(name, asBEHAVE_ADDREF, "void f()", addRef, asCALL_CDECL_OBJLAST);
    if (r >= 0)
        r = engine->RegisterObjectBehaviour(name, asBEHAVE_RELEASE, "void f()", release, asCALL_CDECL_OBJLAST);
    if (r < 0)
        return r;
    // The mark is set only after both behaviours are registered, so a type marked here can have
    // its handles counted.
    if (asITypeInfo* type = engine->GetTypeInfoById(id))
        type->SetUserData(&keptMark, kKeptTypeSlot);
    return id;
}

bool isKeptType(const asITypeInfo* type) { return type && type->GetUserData(kKeptTypeSlot) == &keptMark; }

#if ORV_JIT_NATIVE
int countKeptHandleCalls(asIScriptEngine* e)
{
    auto* engine = static_cast<asCScriptEngine*>(e);
    if (!engine)
        return 0;
    // Registrations add functions at the end: nothing new, nothing to count.
    constexpr asPWORD kScannedSlot = kKeptTypeSlot + 1;
    const asUINT length = engine->scriptFunctions.GetLength();
    const auto scanned = reinterpret_cast<std::uintptr_t>(engine->GetUserData(kScannedSlot));
    // The slot holds the length plus one, because an unset slot reads as 0: an empty table stores
    // 1 and still differs from never scanned. With 250 functions it holds 251; one more
    // registration makes the comparison 251 against 252, and the table is scanned again.
    if (scanned == std::uintptr_t(length) + 1)
        return 0;
    engine->SetUserData(reinterpret_cast<void*>(std::uintptr_t(length) + 1), kScannedSlot);
    auto keptHandle = [](const asCDataType& type) {
        return type.IsObjectHandle() && !type.IsReference() && isKeptType(type.GetTypeInfo());
    };
    int changedCount = 0;
    for (asUINT i = 0; i < engine->scriptFunctions.GetLength(); ++i) {
        asCScriptFunction* f = engine->scriptFunctions[i];
        if (!f || f->funcType != asFUNC_SYSTEM || !f->sysFuncIntf)
            continue;
        asSSystemFunctionInterface& sys = *f->sysFuncIntf;
        bool changed = false;
        // A flag that is already set is no change, so a repeated scan neither counts nor prepares
        // the function twice.
        if (keptHandle(f->returnType) && !sys.returnAutoHandle) {
            sys.returnAutoHandle = true;
            changed = true;
        }
        for (asUINT n = 0; n < f->parameterTypes.GetLength(); ++n) {
            if (!keptHandle(f->parameterTypes[n]))
                continue;
            // The array may be shorter than the parameter list: if it is empty and n is 2, three
            // false entries are added before entry 2 is set.
            while (sys.paramAutoHandles.GetLength() <= n)
                sys.paramAutoHandles.PushLast(false);
            if (!sys.paramAutoHandles[n]) {
                // directSystemCall refuses functions with such a flag, so their calls stay with
                // the engine's own routine, which does the clean-up.
                sys.paramAutoHandles[n] = true;
                changed = true;
            }
        }
        if (!changed)
            continue;
        ++changedCount;
        // An engine that has built scripts prepared its calls already: this
        // one's clean-up is worked out again (else the first build does it).
        if (engine->isPrepared) {
            if (sys.callConv == ICC_GENERIC_FUNC || sys.callConv == ICC_GENERIC_METHOD)
                PrepareSystemFunctionGeneric(f, &sys, engine);
            else
                PrepareSystemFunction(f, &sys, engine);
        }
    }
    return changedCount;
}
#else
// Types are registered uncounted in this build, so there is nothing to change.
int countKeptHandleCalls(asIScriptEngine*) { return 0; }
#endif
