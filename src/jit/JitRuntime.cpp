#include "jit/JitRuntime.h"

#if ORV_JIT_NATIVE
#include <as_context.h>
#include <as_objecttype.h>
#include <as_scriptengine.h>
#include <as_texts.h>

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
