/*
 * Runs test scripts on an engine that may or may not have the native compiler attached, and packs
 * what a run leaves behind into a ScriptRun that can be compared with another. A test constructs
 * Engine, calls build with source text and then run with a function declaration. While that
 * function executes, the script's rec calls pass through recordBits into the vector that run has
 * put in sink(). That pointer is shared by the whole process and has no lock, so runs must not
 * overlap or nest. Probe, Fragile and the free functions are native callees whose results show
 * whether arguments, object pointers and exceptions crossed the call correctly.
 */
#pragma once
// A script engine for the compiler's tests: the host's engine settings, the
// string, array and vector types, and functions through which test scripts
// hand back values (their raw bits, so that runs compare bit for bit).
#include <angelscript.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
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

// The outcome of one run; two of them are equal when the script behaved alike in both.
struct ScriptRun
{
    // Stays -1 when the function was not found. A finished run is 0 (asEXECUTION_FINISHED), so a
    // run that never started cannot pass for one.
    int state = -1;
    // The script exception's text, or "no function" when run found nothing to execute; otherwise
    // empty.
    std::string exception;
    // Recorded values in call order. A number takes one entry, a string one per byte plus an end
    // mark.
    std::vector<std::uint64_t> values;

    // Values compare as integers, so a NaN equals a NaN with the same payload, while 0.0 and -0.0
    // differ.
    bool operator==(const ScriptRun& o) const { return state == o.state && exception == o.exception && values == o.values; }
};

// Returns a reference to the pointer so that run can set and clear it. It is null outside a run.
inline std::vector<std::uint64_t>*& sink()
{
    static std::vector<std::uint64_t>* values = nullptr;
    return values;
}

// T must be trivially copyable and at most eight bytes, since the copy goes into a single 64-bit
// slot.
template <typename T> void recordBits(T v)
{
    // Cleared first because a narrower value fills just part of it. On a little-endian machine int
    // -1 becomes 0x00000000FFFFFFFF, not sign-extended, so expected negative ints are written
    // through uint32.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    // With no run in progress the value is dropped.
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
    // An end mark that no byte can equal, as bytes stop at 0xFF. It keeps "ab", "c" apart from
    // "a", "bc", and makes an empty string leave one entry.
    recordBits(std::uint64_t(0xFFFF));
}
// Copies the pattern instead of converting the number, so 0x7F800000 gives infinity and NaN
// payloads can be chosen by the script.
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
// Y counts double so that swapped components show: (1, 2) gives 5, (2, 1) gives 4.
inline float sumVec(Vec2f v) { return v.X + v.Y * 2.0f; }
inline Vec2f twiceVec(Vec2f v) { return Vec2f(v.X * 2, v.Y * 2); }
// Raises a script exception when asked to.
inline int failAt(int n)
{
    // SetException marks the context but does not leave this function: it still returns 30, and
    // the script stops once the call is back in the engine. Outside a script there is no active
    // context and 30 is simply returned.
    if (n == 3)
        if (asIScriptContext* ctx = asGetActiveContext())
            ctx->SetException("failAt 3");
    return n * 10;
}
// Fails by a C++ exception, unlike failAt, so the exception has to be stopped on the native side
// of the call.
inline int throwingNative(int n)
{
    if (n == 2)
        throw std::runtime_error("native failure");
    return n + 1;
}

// A counted object whose methods cover the calling conventions and
// argument kinds of registered functions.
class ProbeBase
{
public:
    virtual ~ProbeBase() = default;
    // Probe overrides this with another formula, so the result tells which body ran: for n = 1
    // this gives 10 and the override -2.
    virtual int twist(int n) { return n * 3 + base; }
    int base = 7;
};
// As the second base it does not start where Probe starts, so its methods need an adjusted object
// pointer.
class ProbeExtra
{
public:
    virtual ~ProbeExtra() = default;
    // Not virtual, yet it reads tag, so the pointer must be moved for a plain call too.
    int extra(int n) const { return n - tag; }
    // Virtual in the secondary base: called through its own table, on the
    // object pointer moved to that base.
    virtual int tagged(int n) const { return n * 1000 + tag; }
    // Differs from base, so that reading the other base's field by mistake changes the result.
    int tag = 100;
};
// Scripts hold it by counted handle. Its methods vary the width, kind and number of arguments and
// results.
class Probe : public ProbeBase, public ProbeExtra
{
public:
    int twist(int n) override { return n * 5 - base; }
    int add(int a, int b) const { return a + b + base; }
    double scale(double d, float f) const { return d * f + base; }
    bool isOdd(int n) const { return (n & 1) != 0; }
    std::int64_t wide(std::int64_t v) const { return v * -3 + 1; }
    float half(float f) const { return f * 0.5f; }
    // Cuts to eight bits: 300 gives 44. A caller must widen from the byte it gets back.
    std::uint8_t lowByte(int n) const { return std::uint8_t(n); }
    // Cuts to 16 signed bits: 40000 gives -25536.
    std::int16_t shortOf(int n) const { return std::int16_t(n); }
    // Distinct weights reveal swapped arguments: 1, 2, 3, 4, 5 gives 55, but 2, 1, 3, 4, 5 gives
    // 54.
    int sum5(int a, int b, int c, int d, int e) const { return a + 2 * b + 3 * c + 4 * d + 5 * e; }
    // The reference points into the object and is valid while the object lives.
    int& counter() { return count; }
    // Division truncates toward zero, so n = -15 gives q = -2 and r = -1.
    void split(int n, int& q, int& r) const { q = n / 7; r = n % 7; }
    Probe* self()
    {
        // The returned handle is a reference of its own, which the script releases later; without
        // this count the object would be deleted while still held.
        addRef();
        return this;
    }
    int boom(int n)
    {
        if (n == 2)
            throw std::runtime_error("probe failure");
        return n;
    }
    void addRef() { ++refs; }
    // Deletes the object at zero, so a Probe must come from new and must not be touched after its
    // last release.
    void release()
    {
        if (--refs == 0)
            delete this;
    }
    // Starts at 1 for the handle that makeProbe returns, so the factory adds no count.
    int refs = 1;
    int count = 0;
};
inline Probe* makeProbe() { return new Probe(); }
// The object arrives as the last argument here and as the first in probePlusFirst. The factors
// tell them apart: n = 2 gives 27 here and 207 there.
inline int probePlusLast(int n, Probe* p) { return n * 10 + p->base; }
inline int probePlusFirst(Probe* p, int n) { return n * 100 + p->base; }
// Alternates float and double. Under the System V x86-64 convention these eight arguments just fit
// the vector registers; the ninth of mix9 goes on the stack.
inline double mix8(float a, double b, float c, double d, float e, double f, float g, double h)
{
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}
inline double mix9(double a, double b, double c, double d, double e, double f, double g, double h, double i)
{
    return a + b + c + d + e + f + g + h + 9 * i;
}
// Under the same convention six integers travel in registers and the seventh on the stack, hence
// its weight: 1 to 7 gives 70.
inline int sum7(int a, int b, int c, int d, int e, int f, int g) { return a + b + c + d + e + f + 7 * g; }
inline int nextShade(int s) { return (s + 1) % 3; }

// A value type whose constructor throws for 0.
struct Fragile
{
    Fragile() = default;
    Fragile(const Fragile&) = default;
    ~Fragile() {} // a class with a destructor, as registered
    int v = 0;
};
inline void constructFragile(int n, Fragile* self)
{
    // Throws before v is written, so no value exists that would need destroying.
    if (n == 0)
        throw std::runtime_error("fragile");
    self->v = 100 / n;
}
// Marks the dead value, so that a later read of it would show as -1.
inline void destroyFragile(Fragile* self) { self->v = -1; }
// The copy (made on the heap when the value is passed by value) throws for 25.
inline void copyFragile(const Fragile& other, Fragile* self)
{
    if (other.v == 25)
        throw std::runtime_error("fragile copy");
    // Adds 1 so that copies can be counted: constructing from 2 gives 50, one copy makes 51, and
    // fragileValue returns 102. Constructing from 4 gives 25, the value whose copy throws.
    self->v = other.v + 1;
}
inline int fragileValue(Fragile f) { return f.v * 2; }

// A type is registered before any declaration that names it, since the engine resolves names as it
// parses them.
inline void registerProbe(asIScriptEngine* engine)
{
    engine->RegisterObjectType("Fragile", sizeof(Fragile), asOBJ_VALUE | asOBJ_APP_CLASS_CD);
    engine->RegisterObjectBehaviour("Fragile", asBEHAVE_CONSTRUCT, "void f(int)", asFUNCTION(constructFragile),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Fragile", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(destroyFragile),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Fragile", asBEHAVE_CONSTRUCT, "void f(const Fragile &in)",
                                    asFUNCTION(copyFragile), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectProperty("Fragile", "int v", asOFFSET(Fragile, v));
    engine->RegisterGlobalFunction("int fragileValue(Fragile)", asFUNCTION(fragileValue), asCALL_CDECL);
    engine->RegisterObjectType("Probe", 0, asOBJ_REF);
    engine->RegisterObjectBehaviour("Probe", asBEHAVE_FACTORY, "Probe@ f()", asFUNCTION(makeProbe), asCALL_CDECL);
    engine->RegisterObjectBehaviour("Probe", asBEHAVE_ADDREF, "void f()", asMETHOD(Probe, addRef), asCALL_THISCALL);
    engine->RegisterObjectBehaviour("Probe", asBEHAVE_RELEASE, "void f()", asMETHOD(Probe, release), asCALL_THISCALL);
    engine->RegisterObjectMethod("Probe", "int twist(int)", asMETHOD(ProbeBase, twist), asCALL_THISCALL);
    // The typed macro converts the member pointer to one of Probe, which makes it carry the offset
    // of the ProbeExtra base. The same holds for tagged.
    engine->RegisterObjectMethod("Probe", "int extra(int) const", asMETHODPR(Probe, extra, (int) const, int),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("Probe", "int tagged(int) const", asMETHODPR(Probe, tagged, (int) const, int),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("Probe", "int add(int, int) const", asMETHOD(Probe, add), asCALL_THISCALL);
    engine->RegisterObjectMethod("Probe", "double scale(double, float) const", asMETHOD(Probe, scale), asCALL_THISCALL);
    engine->RegisterObjectMethod("Probe", "bool isOdd(int) const", asMETHOD(Probe, isOdd), asCALL_THISCALL);
    engine->RegisterObjectMethod("Probe", "int64 wide(int64) const", asMETHOD(Probe, wide), asCALL_THISCALL);
    engine->RegisterObjectMethod("Probe", "float half(float) const", asMETHOD(Probe, half), asCALL_THISCALL);
    engine->RegisterObjectMethod("Probe", "uint8 lowByte(int) const", asMETHOD(Probe, lowByte), asCALL_THISCALL);
    engine->RegisterObjectMethod("Probe", "int16 shortOf(int) const", asMETHOD(Probe, shortOf), asCALL_THISCALL);
    engine->RegisterObjectMethod("Probe", "int sum5(int, int, int, int, int) const", asMETHOD(Probe, sum5),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("Probe", "int& counter()", asMETHOD(Probe, counter), asCALL_THISCALL);
    engine->RegisterObjectMethod("Probe", "void split(int, int &out, int &out) const", asMETHOD(Probe, split),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("Probe", "Probe@ self()", asMETHOD(Probe, self), asCALL_THISCALL);
    engine->RegisterObjectMethod("Probe", "int boom(int)", asMETHOD(Probe, boom), asCALL_THISCALL);
    engine->RegisterObjectMethod("Probe", "int plusLast(int)", asFUNCTION(probePlusLast), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Probe", "int plusFirst(int)", asFUNCTION(probePlusFirst), asCALL_CDECL_OBJFIRST);
    engine->RegisterGlobalFunction("double mix8(float, double, float, double, float, double, float, double)",
                                   asFUNCTION(mix8), asCALL_CDECL);
    engine->RegisterGlobalFunction("double mix9(double, double, double, double, double, double, double, double, double)",
                                   asFUNCTION(mix9), asCALL_CDECL);
    engine->RegisterGlobalFunction("int sum7(int, int, int, int, int, int, int)", asFUNCTION(sum7), asCALL_CDECL);
    engine->RegisterEnum("Shade");
    engine->RegisterEnumValue("Shade", "Dark", 0);
    engine->RegisterEnumValue("Shade", "Mid", 1);
    engine->RegisterEnumValue("Shade", "Light", 2);
    engine->RegisterGlobalFunction("Shade nextShade(Shade)", asFUNCTION(nextShade), asCALL_CDECL);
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
        // With a negative value jit stays null, so a test may use it just when it passed options
        // of 0 or more.
        if (options >= 0) {
            jit = std::make_unique<CScriptJIT>(unsigned(options));
            // Must be set before a script is built: compiled code is entered at these
            // instructions.
            engine->SetEngineProperty(asEP_INCLUDE_JIT_INSTRUCTIONS, 1);
            engine->SetJITCompiler(jit.get());
        }
        // The engine keeps this address, so the object must stay where it was constructed. Set
        // before the registrations below so that their errors land in messages too.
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
        registerProbe(engine);
    }
    ~Engine()
    {
        // The engine goes first, because it still refers to the compiler while it frees its
        // functions.
        engine->ShutDownAndRelease();
        jit.reset();
    }

    void message(const asSMessageInfo* msg)
    {
        messages += std::to_string(msg->row) + ": " + std::string(msg->message) + "\n";
    }

    // False means a compile error, with the details in messages. An earlier module of the same
    // name is replaced.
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
        // Set just around Execute: left in place, it would point at a vector that dies with the
        // result.
        sink() = &r.values;
        r.state = ctx->Execute();
        sink() = nullptr;
        // Read before Release, since the text belongs to the context.
        if (r.state == asEXECUTION_EXCEPTION)
            r.exception = ctx->GetExceptionString();
        ctx->Release();
        return r;
    }

    asIScriptEngine* engine = nullptr;
    std::unique_ptr<CScriptJIT> jit;
    // Grows over all builds of this engine, one "row: text" line per message.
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
