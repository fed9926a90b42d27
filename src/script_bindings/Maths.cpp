/*
 * Gives scripts scalar maths, a random draw and a point-to-segment distance by registering plain
 * C++ functions with the AngelScript engine. Small wrappers hold the script-facing behaviour, and
 * each registration pairs one with a declaration that must match its C++ signature. Square roots
 * and distances use the fast approximations, so their results are close rather than exact. The
 * random generator is the only changing state and is shared by the whole process.
 */
#include "script_bindings/Maths.h"

#include <angelscript.h>

#include <cmath>

#include "script/NumberText.h"
#include "script_bindings/FastMaths.h"
#include "app/Random.h"
#include "script_bindings/Vec2fBindings.h"

using namespace AngelScript;

namespace {

const float g_pi = 3.1415927f;

// The starting state published with the xorshift128 algorithm; nothing
// re-seeds it, so each run of the process draws the same sequence.
Random& xorRandomGenerator()
{
    // Built on the first call and then kept; the four state words set here replace what the
    // constructor left in them.
    static Random generator = [] {
        Random r(0);
        r.x = 123456789u;
        r.y = 362436069u;
        r.z = 521288629u;
        r.w = 88675123u;
        return r;
    }();
    return generator;
}

bool isValid(float v) { return std::isfinite(v); }
float cosF(float v) { return cosf(v); }
float sinF(float v) { return sinf(v); }
float acosF(float v) { return acosf(v); }
float asinF(float v) { return asinf(v); }
float tanF(float v) { return tanf(v); }
float atanF(float v) { return atanf(v); }
float atan2F(float y, float x) { return atan2f(y, x); }
float fastSqrt(float v) { return FastSqrt(v); }
float invSqrt(float v) { return InvSqrt(v); }
float floorF(float v) { return floorf(v); }
float ceilF(float v) { return ceilf(v); }
// The tolerance is absolute: 1.0 and 1.0000005 match, but near 100 the added 0.000001 is lost in
// float rounding. NaN equals nothing.
bool equals(float a, float b) { return a + 0.000001f >= b && b >= a - 0.000001f; }
float minF(float a, float b) { return a < b ? a : b; }
float maxF(float a, float b) { return a > b ? a : b; }
float clamp(float v, float lo, float hi)
{
    // The upper bound is tested first, so it wins for large values when the bounds are swapped:
    // clamp(5, 10, 3) gives 3. NaN fails both tests and is returned.
    if (hi < v) return hi;
    if (lo > v) return lo;
    return v;
}
float clamp01(float v)
{
    if (1.0f < v) return 1.0f;
    if (0.0f > v) return 0.0f;
    return v;
}
float absF(float v) { return 0.0f < v ? v : -v; }
int absI(int v)
{
    // Two's complement: the most negative int stays as it is.
    unsigned u = static_cast<unsigned>(v);
    return static_cast<int>(static_cast<int>(u) < 0 ? 0u - u : u);
}
float powF(float a, float n) { return powf(a, n); }
float powD(double a, double n) { return static_cast<float>(std::pow(a, n)); }
float powI(float a, int n) { return static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(n))); }
// For finite inputs this form returns exactly start at time 0 and end at 1; time is not clamped,
// so 2 extrapolates.
float lerpF(float start, float end, float time) { return (1.0f - time) * start + end * time; }
float logF(float a) { return logf(a); }
float fmodF(float a, float around) { return fmodf(a, around); }
float roundF(float a) { return roundf(a); }
int roundI(float a)
{
    // Truncates towards zero, then adds one for a fraction of 0.5 or more: 2.5 gives 3. A negative
    // input has a fraction of zero or less, so -2.7 gives -2, where roundF gives -3.
    double whole = 0.0;
    double frac = std::modf(static_cast<double>(a), &whole);
    double r = frac < 0.5 ? whole : whole + 1.0;
    return saturatingToInt32(static_cast<float>(r));
}
asBYTE get256From360(float degrees)
{
    // The factor is 256/360, and the mask wraps whole turns: 100 degrees give 71, and 460 give
    // 327, which also becomes 71.
    return static_cast<asBYTE>(saturatingToInt32(degrees * 0.7111111f) & 0xFF);
}
// An 8-bit result could not hold the degrees (up to 358.59375): a float.
float get360From256(asBYTE angle) { return static_cast<float>(angle) / 0.7111111f; }
// Gives 0 at 0, 0.5 at 0.5 and 1 at 1; x is not clamped, so 2 gives -4.
float smoothStep(float x) { return (x * x) * (3.0f - (x + x)); }

// A function pointer cannot carry the default argument of getDistanceToLine, so each script form
// has its own wrapper.
float distanceToLine(Vec2f a, Vec2f b, Vec2f p) { return getDistanceToLine(a, b, p); }
float distanceToLineOut(Vec2f a, Vec2f b, Vec2f p, Vec2f& out) { return getDistanceToLine(a, b, p, &out); }

} // namespace

int XORRandom(int max)
{
    if (max <= 0)
        return 0;
    return static_cast<int>(xorRandomGenerator().Next() % static_cast<unsigned>(max));
}

float getDistanceToLine(const Vec2f& a, const Vec2f& b, const Vec2f& p, Vec2f* pointOnLine)
{
    Vec2f d(b.X - a.X, b.Y - a.Y);
    Vec2f e(p.X - a.X, p.Y - a.Y);
    // The projection of p as a fraction of the segment: for a = (0, 0), b = (10, 0) and p = (3, 4)
    // it is 30 / 100 = 0.3, so the closest point is (3, 0) and the distance about 4.
    float t = (e.X * d.X + e.Y * d.Y) / (d.Y * d.Y + d.X * d.X);
    Vec2f c;
    // Outside 0 to 1 the nearest point is an end of the segment. A NaN t fails both tests and
    // takes the last branch, which carries it into the point.
    if (t < 0.0f)
        c = a;
    else if (t > 1.0f)
        c = b;
    else
        c = Vec2f(d.X * t + a.X, d.Y * t + a.Y);
    if (pointOnLine)
        *pointOnLine = c;
    float dy = c.Y - p.Y, dx = c.X - p.X;
    // FastSqrt multiplies by its argument last, so a point on the segment gives exactly zero.
    return FastSqrt(dy * dy + dx * dx);
}

void RegisterMathsBindings(asIScriptEngine* engine)
{
    engine->SetDefaultNamespace("Maths");
    // The engine keeps this address rather than a copy, so the variable must outlive it; const in
    // the declaration stops scripts writing to it.
    engine->RegisterGlobalProperty("const float Pi", const_cast<float*>(&g_pi));
    engine->RegisterGlobalFunction("bool isValid(float v)", asFUNCTION(isValid), asCALL_CDECL);
    engine->RegisterGlobalFunction("float FastCos(float v)", asFUNCTION(cosF), asCALL_CDECL);
    engine->RegisterGlobalFunction("float FastSin(float v)", asFUNCTION(sinF), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Cos(float v)", asFUNCTION(cosF), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Sin(float v)", asFUNCTION(sinF), asCALL_CDECL);
    engine->RegisterGlobalFunction("float ACos(float v)", asFUNCTION(acosF), asCALL_CDECL);
    engine->RegisterGlobalFunction("float ASin(float v)", asFUNCTION(asinF), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Tan(float v)", asFUNCTION(tanF), asCALL_CDECL);
    engine->RegisterGlobalFunction("float ATan(float v)", asFUNCTION(atanF), asCALL_CDECL);
    engine->RegisterGlobalFunction("float ATan2(float y, float x)", asFUNCTION(atan2F), asCALL_CDECL);
    engine->RegisterGlobalFunction("float FastSqrt(float v)", asFUNCTION(fastSqrt), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Sqrt(float v)", asFUNCTION(fastSqrt), asCALL_CDECL);
    engine->RegisterGlobalFunction("float InvSqrt(float v)", asFUNCTION(invSqrt), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Floor(float v)", asFUNCTION(floorF), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Ceil(float v)", asFUNCTION(ceilF), asCALL_CDECL);
    engine->RegisterGlobalFunction("bool Equals(float a, float b)", asFUNCTION(equals), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Min(float a, float b)", asFUNCTION(minF), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Max(float a, float b)", asFUNCTION(maxF), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Clamp(float v, float min, float max)", asFUNCTION(clamp), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Clamp01(float v)", asFUNCTION(clamp01), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Abs(float v)", asFUNCTION(absF), asCALL_CDECL);
    engine->RegisterGlobalFunction("int Abs(int v)", asFUNCTION(absI), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Pow(float a, float n)", asFUNCTION(powF), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Pow(double a, double n)", asFUNCTION(powD), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Pow(float a, int n)", asFUNCTION(powI), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Lerp(float start, float end, float time)", asFUNCTION(lerpF), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Log(float a)", asFUNCTION(logF), asCALL_CDECL);
    engine->RegisterGlobalFunction("float FMod(float a, float around)", asFUNCTION(fmodF), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Roundf(float a)", asFUNCTION(roundF), asCALL_CDECL);
    engine->RegisterGlobalFunction("int Round(float a)", asFUNCTION(roundI), asCALL_CDECL);
    engine->RegisterGlobalFunction("u8 get256DegreesFrom360(float degrees)", asFUNCTION(get256From360), asCALL_CDECL);
    engine->RegisterGlobalFunction("float get360DegreesFrom256(u8 angle)", asFUNCTION(get360From256), asCALL_CDECL);
    engine->RegisterGlobalFunction("float SmoothStep(float x)", asFUNCTION(smoothStep), asCALL_CDECL);
    // Back to the global namespace: XORRandom belongs there, and later registrations would
    // otherwise land in Maths.
    engine->SetDefaultNamespace("");
    engine->RegisterGlobalFunction("int XORRandom(int max)", asFUNCTION(XORRandom), asCALL_CDECL);
}

void RegisterDistanceToLineFunctions(asIScriptEngine* engine)
{
    engine->RegisterGlobalFunction("f32 getDistanceToLine(Vec2f a, Vec2f b, Vec2f p)", asFUNCTION(distanceToLine), asCALL_CDECL);
    engine->RegisterGlobalFunction("f32 getDistanceToLine(Vec2f a, Vec2f b, Vec2f p, Vec2f &out pointOnLine)", asFUNCTION(distanceToLineOut), asCALL_CDECL);
}

void RegisterVectorMathsBindings(asIScriptEngine* engine)
{
    RegisterMathsBindings(engine);
    RegisterVec2fBindings(engine);
    RegisterDistanceToLineFunctions(engine);
}
