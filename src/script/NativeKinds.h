#pragma once
// The kind of every native the scripts can reach (data/NativeKind.h),
// recorded by the engine's function id and global property index as the
// interface is registered.
//
// Every registrar runs inside a NativeKindScope: what it registers gets the
// scope's kind, unless it was registered with a kind of its own. A native
// whose call the received scripts' table refuses (data/ReceivedScriptRules.h)
// is registered through its guard (registerGuardedFunction/-Method): a thunk
// of the same signature that, while received code runs, prints the refusal
// line (rate-bounded, one for each native) and returns a default value (empty text, false, 0, a null handle)
// instead of calling it; the script runs on. The natives of every other kind
// are registered as they are, with nothing between the script and them.
// listNatives walks what the engine holds: the test of the interface fails
// on a native with no kind, and on a refused one without its guard.
#include <angelscript.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/ScriptOrigin.h"
#include "console/RateBoundedLine.h"
#include "data/NativeKind.h"

namespace nativekinds {

// What the guard of a native knows of it, filled at its registration.
struct GuardRecord
{
    std::string name; // "CNet::CreateServer", "LoadRules"
    NativeKind kind = NativeKind::Language;
    bool refused = false; // refused to received code
    // Its one line: at the first refused call, then at most one every few
    // seconds with the count of the calls held back.
    RateBoundedLine line;
};

// Records the guarded native registered under the id (a failed registration's
// negative id is passed through).
int recordGuard(AngelScript::asIScriptEngine* engine, int id, NativeKind kind, GuardRecord& record);
// The refusal line of the guarded native.
void refuse(GuardRecord& record);

template <typename R>
R refusedValue()
{
    if constexpr (std::is_void_v<R>)
        return;
    else {
        static_assert(!std::is_reference_v<R>, "a refusable native returns a value or a handle");
        return R();
    }
}

} // namespace nativekinds

template <auto F>
struct NativeGuard;

template <typename R, typename... A, R (*F)(A...)>
struct NativeGuard<F>
{
    static inline nativekinds::GuardRecord record;
    static R call(A... args)
    {
        if (record.refused && receivedCodeRunning()) {
            nativekinds::refuse(record);
            return nativekinds::refusedValue<R>();
        }
        return F(std::forward<A>(args)...);
    }
};

template <typename R, typename C, typename... A, R (C::*M)(A...)>
struct NativeGuard<M>
{
    static inline nativekinds::GuardRecord record;
    static R call(C* self, A... args)
    {
        if (record.refused && receivedCodeRunning()) {
            nativekinds::refuse(record);
            return nativekinds::refusedValue<R>();
        }
        return (self->*M)(std::forward<A>(args)...);
    }
};

template <typename R, typename C, typename... A, R (C::*M)(A...) const>
struct NativeGuard<M>
{
    static inline nativekinds::GuardRecord record;
    static R call(const C* self, A... args)
    {
        if (record.refused && receivedCodeRunning()) {
            nativekinds::refuse(record);
            return nativekinds::refusedValue<R>();
        }
        return (self->*M)(std::forward<A>(args)...);
    }
};

// A global function behind its guard (F a plain function, called as CDECL).
template <auto F>
int registerGuardedFunction(AngelScript::asIScriptEngine* engine, NativeKind kind, const char* declaration)
{
    if (!engine)
        return AngelScript::asINVALID_ARG;
    const int id = engine->RegisterGlobalFunction(declaration, AngelScript::asFUNCTION(NativeGuard<F>::call),
                                                  AngelScript::asCALL_CDECL);
    return nativekinds::recordGuard(engine, id, kind, NativeGuard<F>::record);
}

// A method behind its guard: F a member function (called with the object
// first), or a plain function taking the object as callConv says
// (asCALL_CDECL_OBJFIRST or asCALL_CDECL_OBJLAST).
template <auto F>
int registerGuardedMethod(AngelScript::asIScriptEngine* engine, NativeKind kind, const char* type,
                          const char* declaration, AngelScript::asDWORD callConv = AngelScript::asCALL_CDECL_OBJFIRST)
{
    if (!engine)
        return AngelScript::asINVALID_ARG;
    if constexpr (std::is_member_function_pointer_v<decltype(F)>)
        callConv = AngelScript::asCALL_CDECL_OBJFIRST;
    const int id = engine->RegisterObjectMethod(type, declaration, AngelScript::asFUNCTION(NativeGuard<F>::call),
                                                callConv);
    return nativekinds::recordGuard(engine, id, kind, NativeGuard<F>::record);
}

// Everything registered while the scope lives that has no kind of its own
// gets the scope's kind; scopes nest (what the outer scope registered before
// the inner one opened keeps the outer kind).
class NativeKindScope
{
public:
    NativeKindScope(AngelScript::asIScriptEngine* engine, NativeKind kind);
    ~NativeKindScope();
    NativeKindScope(const NativeKindScope&) = delete;
    NativeKindScope& operator=(const NativeKindScope&) = delete;

private:
    AngelScript::asIScriptEngine* engine;
    NativeKind kind;
};

// Gives the natives registered under the ids (a registration's results; the
// negative ones are skipped) the kind, ahead of any scope.
void setNativeKind(AngelScript::asIScriptEngine* engine, int functionId, NativeKind kind);
// The same for the global property of the index.
void setNativePropertyKind(AngelScript::asIScriptEngine* engine, int index, NativeKind kind);

// One native the engine holds.
struct NativeEntry
{
    std::string declaration; // with its object's and namespace's names
    std::string name;        // "CNet::CreateServer", "print", "Sound::Play"
    bool property = false;   // a global property
    bool hasKind = false;
    NativeKind kind = NativeKind::Language;
    bool guarded = false;
};

// Every global function, every registered object type's factories,
// behaviours and methods, and every global property the engine holds, in the
// engine's order, with the kind recorded for each.
std::vector<NativeEntry> listNatives(AngelScript::asIScriptEngine* engine);

// The natives the table refuses to received code that have no guard, and the
// natives with no kind: what the test of the interface fails on.
std::vector<NativeEntry> nativesWithoutKind(AngelScript::asIScriptEngine* engine);
std::vector<NativeEntry> refusedNativesWithoutGuard(AngelScript::asIScriptEngine* engine);

// Every native with its kind, as docs/natives.md holds it.
std::string nativeKindsListing(AngelScript::asIScriptEngine* engine);
