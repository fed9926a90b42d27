#pragma once
// A script engine for the compiler's tests: the host's engine settings, the
// string, array and vector types, and functions through which test scripts
// hand back values (their raw bits, so that runs compare bit for bit).
#include <angelscript.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "jit/ScriptJIT.h"
#include "script/ScriptArray.h"
#include "script/ScriptString.h"
#include "script_bindings/Maths.h"
#include "script_bindings/Vec2fBindings.h"

namespace jittest {

using namespace AngelScript;

struct ScriptRun
{
    int state = -1;
    std::string exception;
    std::vector<std::uint64_t> values;

    bool operator==(const ScriptRun& o) const { return state == o.state && exception == o.exception && values == o.values; }
};

inline std::vector<std::uint64_t>*& sink()
{
    static std::vector<std::uint64_t>* values = nullptr;
    return values;
}

template <typename T> void recordBits(T v)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    if (sink())
        sink()->push_back(bits);
}

inline void recInt(int v) { recordBits(v); }
inline void recInt64(std::int64_t v) { recordBits(v); }
inline void recFloat(float v) { recordBits(v); }
inline void recDouble(double v) { recordBits(v); }
inline void recBool(bool v) { recordBits(std::uint8_t(v)); }
inline void recString(const std::string& s)
{
    for (char c : s)
        recordBits(std::uint8_t(c));
    recordBits(std::uint64_t(0xFFFF));
}
inline float floatFromBits(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
inline double doubleFromBits(std::uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}
inline float sumVec(Vec2f v) { return v.X + v.Y * 2.0f; }
inline Vec2f twiceVec(Vec2f v) { return Vec2f(v.X * 2, v.Y * 2); }
// Raises a script exception when asked to.
inline int failAt(int n)
{
    if (n == 3)
        if (asIScriptContext* ctx = asGetActiveContext())
            ctx->SetException("failAt 3");
    return n * 10;
}
inline int throwingNative(int n)
{
    if (n == 2)
        throw std::runtime_error("native failure");
    return n + 1;
}

class Engine
{
public:
    // options: the compiler's option flags, or -1 for no compiler at all.
    explicit Engine(int options = 11)
    {
        engine = asCreateScriptEngine();
        engine->SetEngineProperty(asEP_OPTIMIZE_BYTECODE, 1);
        engine->SetEngineProperty(asEP_BUILD_WITHOUT_LINE_CUES, 1);
        engine->SetEngineProperty(asEP_ALWAYS_IMPL_DEFAULT_CONSTRUCT, 1);
        engine->SetEngineProperty(asEP_AUTO_GARBAGE_COLLECT, 0);
        engine->SetEngineProperty(asEP_MAX_CALL_STACK_SIZE, 4000);
        engine->SetEngineProperty(asEP_MAX_STACK_SIZE, 16u << 20);
        if (options >= 0) {
            jit = std::make_unique<CScriptJIT>(unsigned(options));
            engine->SetEngineProperty(asEP_INCLUDE_JIT_INSTRUCTIONS, 1);
            engine->SetJITCompiler(jit.get());
        }
        engine->SetMessageCallback(asMETHOD(Engine, message), this, asCALL_THISCALL);
        const char* const typedefs[][2] = {{"u8", "uint8"}, {"u16", "uint16"}, {"u32", "uint"}, {"s8", "int8"},
                                           {"s16", "int16"}, {"s32", "int"}, {"f32", "float"}, {"f64", "double"}};
        for (const auto& t : typedefs)
            engine->RegisterTypedef(t[0], t[1]);
        RegisterStringBindings(engine);
        RegisterArrayBindings(engine, true);
        RegisterVectorMathsBindings(engine);
        engine->RegisterGlobalFunction("void rec(int)", asFUNCTION(recInt), asCALL_CDECL);
        engine->RegisterGlobalFunction("void rec(int64)", asFUNCTION(recInt64), asCALL_CDECL);
        engine->RegisterGlobalFunction("void rec(float)", asFUNCTION(recFloat), asCALL_CDECL);
        engine->RegisterGlobalFunction("void rec(double)", asFUNCTION(recDouble), asCALL_CDECL);
        engine->RegisterGlobalFunction("void rec(bool)", asFUNCTION(recBool), asCALL_CDECL);
        engine->RegisterGlobalFunction("void rec(const string &in)", asFUNCTION(recString), asCALL_CDECL);
        engine->RegisterGlobalFunction("float floatFromBits(uint)", asFUNCTION(floatFromBits), asCALL_CDECL);
        engine->RegisterGlobalFunction("double doubleFromBits(uint64)", asFUNCTION(doubleFromBits), asCALL_CDECL);
        engine->RegisterGlobalFunction("float sumVec(Vec2f)", asFUNCTION(sumVec), asCALL_CDECL);
        engine->RegisterGlobalFunction("Vec2f twiceVec(Vec2f)", asFUNCTION(twiceVec), asCALL_CDECL);
        engine->RegisterGlobalFunction("int failAt(int)", asFUNCTION(failAt), asCALL_CDECL);
        engine->RegisterGlobalFunction("int throwingNative(int)", asFUNCTION(throwingNative), asCALL_CDECL);
    }
    ~Engine()
    {
        engine->ShutDownAndRelease();
        jit.reset();
    }

    void message(const asSMessageInfo* msg) { messages += std::string(msg->message) + "\n"; }

    bool build(const std::string& source, const char* name = "test")
    {
        asIScriptModule* mod = engine->GetModule(name, asGM_ALWAYS_CREATE);
        mod->AddScriptSection("test", source.c_str(), source.size());
        return mod->Build() >= 0;
    }
    void discard(const char* name = "test") { engine->DiscardModule(name); }

    ScriptRun run(const char* decl, const char* name = "test")
    {
        ScriptRun r;
        asIScriptModule* mod = engine->GetModule(name, asGM_ONLY_IF_EXISTS);
        asIScriptFunction* f = mod ? mod->GetFunctionByDecl(decl) : nullptr;
        if (!f) {
            r.exception = "no function";
            return r;
        }
        asIScriptContext* ctx = engine->CreateContext();
        ctx->Prepare(f);
        sink() = &r.values;
        r.state = ctx->Execute();
        sink() = nullptr;
        if (r.state == asEXECUTION_EXCEPTION)
            r.exception = ctx->GetExceptionString();
        ctx->Release();
        return r;
    }

    asIScriptEngine* engine = nullptr;
    std::unique_ptr<CScriptJIT> jit;
    std::string messages;
};

// Skips a test that needs the compiler in a build without it.
#define JIT_REQUIRED()                                                                                         \
    do {                                                                                                       \
        if (!CScriptJIT::isNativeAvailable())                                                                  \
            GTEST_SKIP() << "the script compiler is not in this build (the engine's private headers were not " \
                            "fetched, or this is not x86-64)";                                                 \
    } while (0)

} // namespace jittest
