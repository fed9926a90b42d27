/*
 * Gives scripts a two-float vector type with operators, angles, rotations and text conversion.
 * Registration binds lower-case wrappers, and several of these pass on to the Vec2fMaths
 * functions, so that engine code and scripts get the same results. Angles are handled in degrees
 * there, and the radian variants convert around them. Equality and ordering work within a small
 * tolerance, not bit for bit. The string type must be registered with the engine before this runs,
 * as some method declarations name it.
 */
#include "script_bindings/Vec2fBindings.h"

#include <angelscript.h>

#include <cmath>
#include <new>
#include <string>

#include "script/NumberText.h"
#include "script_bindings/FastMaths.h"

using namespace AngelScript;

namespace {
constexpr float kDegToRad = 0.017453292f;
// Holds pi itself: RadiansToRotation multiplies by 180 first and then divides by this.
constexpr float kRadToDegFactor = 3.1415927f;
constexpr float kTolerance = 0.000001f;

// True when b lies within kTolerance of a, ends included. The tolerance is absolute: 0.5 and
// 0.5000005 match, but from about 32 upwards it is smaller than half the gap between neighbouring
// floats, so the test becomes plain equality. Equal infinities match; NaN matches nothing, not
// even itself.
bool within(float a, float b) { return a + kTolerance >= b && b >= a - kTolerance; }
} // namespace

namespace Vec2fMaths {

float Normalize(Vec2f& v)
{
    float len = FastSqrt(v.Y * v.Y + v.X * v.X);
    // Leaving before the division keeps a zero vector from becoming infinite or NaN. Callers can
    // take a result of 0 as a sign that v has no usable direction.
    if (len < 1.1920929e-7f)
        return 0.0f;
    float r = 1.0f / len;
    v.X = v.X * r;
    v.Y = v.Y * r;
    return len;
}

float Angle(const Vec2f& v)
{
    // The axes are settled first because t would be 0 here and is a divisor below. The zero vector
    // also ends up here and gets angle 0.
    if (v.Y == 0.0f)
        return v.X < 0.0f ? 180.0f : 0.0f;
    // The quadrant tests below are strict on both signs, so a vector on the y axis would match
    // none of them.
    if (v.X == 0.0f)
        return v.Y < 0.0f ? 90.0f : 270.0f;
    float len = FastSqrt(v.Y * v.Y + v.X * v.X);
    float t = v.Y / len;
    float u = 1.0f - t * t;
    // sqrt(1 - t * t) is |x| / len, so the quotient is |x| / y and a carries the sign of y, within
    // -90 to 90 degrees. The quadrant then picks the offset: (1, 1) has a = 45 and gives 315, (1,
    // -1) has a = -45 and gives 45, (-1, -1) gives 90 + 45 = 135, and (-1, 1) gives 270 - 45 =
    // 225.
    float a = atanf(FastSqrt(u) / t) * 57.295776f;
    if (v.X > 0.0f && v.Y > 0.0f) return a + 270.0f;
    if (v.X > 0.0f && v.Y < 0.0f) return a + 90.0f;
    if (v.X < 0.0f && v.Y < 0.0f) return 90.0f - a;
    if (v.X < 0.0f && v.Y > 0.0f) return 270.0f - a;
    // Only a NaN component leads here, since zeros have returned above and the four tests cover
    // each pair of signs.
    return a;
}

float AngleWith(const Vec2f& v, const Vec2f& o)
{
    float d = Angle(v) - Angle(o);
    // Both angles lie between 0 and 360, so one correction is enough. For 10 and 350 the
    // difference is -340, which becomes 20. Exactly 180 and -180 both stay as they are, so
    // opposite vectors can give either sign.
    if (d > 180.0f)
        d = d - 360.0f;
    else if (d < -180.0f)
        d = d + 360.0f;
    return d;
}

static Vec2f& rotateRadians(Vec2f& v, float r)
{
    float c = cosf(r), s = sinf(r);
    // Both results are worked out before v is written, because y still needs the old v.X. Adding
    // 0.0f turns a negative zero into plain zero and changes no other value.
    float x = (c * v.X - s * v.Y) + 0.0f;
    float y = (c * v.Y + s * v.X) + 0.0f;
    v.X = x;
    v.Y = y;
    return v;
}

static Vec2f& rotateRadians(Vec2f& v, float r, const Vec2f& p)
{
    float c = cosf(r), s = sinf(r);
    // The offset from the pivot is taken before v changes, so the second assignment does not see
    // the new v.X. With p at (1, 0), turning (2, 0) by 90 degrees gives about (1, 1).
    float dx = v.X - p.X, dy = v.Y - p.Y;
    v.X = (c * dx - s * dy) + p.X;
    v.Y = (dy * c + dx * s) + p.Y;
    return v;
}

Vec2f& RotateBy(Vec2f& v, float degrees) { return rotateRadians(v, degrees * kDegToRad); }
Vec2f& RotateBy(Vec2f& v, float degrees, const Vec2f& center) { return rotateRadians(v, degrees * kDegToRad, center); }

// Converts radians to degrees and straight back, so the result is radians again, equal to the
// input apart from rounding. It can go directly to cosf, sinf or rotateRadians, but not to
// RotateBy, which would scale it by kDegToRad once more.
float RadiansToRotation(float radians)
{
    float deg = (radians * 180.0f) / kRadToDegFactor;
    return deg * kDegToRad;
}

// Uses the same turning sense as RotateBy, which runs opposite to Angle: LengthDir(2, 90) is about
// (0, 2), and Angle of that vector is about 270.
Vec2f LengthDir(float length, float degrees)
{
    float r = degrees * kDegToRad;
    return Vec2f(length * cosf(r) + 0.0f, length * sinf(r) + 0.0f);
}

std::string Text(const Vec2f& v) { return "(" + shortFloatText(v.X) + ", " + shortFloatText(v.Y) + ")"; }

// Matching within a tolerance is not transitive: x values 0, 0.0000008 and 0.0000016 match
// pairwise as neighbours, yet the first and last differ.
bool Equals(const Vec2f& v, const Vec2f& o) { return within(v.X, o.X) && within(v.Y, o.Y); }

// x first, then y, each equal within the tolerance; NaN compares greater.
int Compare(const Vec2f& v, const Vec2f& o)
{
    // y counts only when the x values match within the tolerance: (1, 5) against (1.0000005, 3) is
    // decided by y and gives 1.
    if (!within(v.X, o.X))
        return v.X < o.X ? -1 : 1;
    if (!within(v.Y, o.Y))
        return v.Y < o.Y ? -1 : 1;
    return 0;
}

} // namespace Vec2fMaths

namespace {

using namespace Vec2fMaths;

// The engine supplies the memory, so the constructors use placement new and allocate nothing.
void construct(Vec2f* self) { new (self) Vec2f(0.0f, 0.0f); }
void constructXY(float x, float y, Vec2f* self) { new (self) Vec2f(x, y); }
void copyConstruct(const Vec2f& o, Vec2f* self) { new (self) Vec2f(o); }
void destruct(Vec2f*) {}

Vec2f& assign(const Vec2f& o, Vec2f* v) { v->X = o.X; v->Y = o.Y; return *v; }
Vec2f mulScalar(float k, const Vec2f* v) { return Vec2f(v->X * k, v->Y * k); }
// Vector times vector yields a number: (1, 2) * (3, 4) is 11. The compound form in mulAssignVec
// multiplies per component instead, giving (3, 8).
float dot(const Vec2f& o, const Vec2f* v) { return o.Y * v->Y + o.X * v->X; }
Vec2f& mulAssignScalar(float k, Vec2f* v) { v->X = v->X * k; v->Y = k * v->Y; return *v; }
Vec2f& mulAssignVec(const Vec2f& o, Vec2f* v) { v->X = o.X * v->X; v->Y = o.Y * v->Y; return *v; }
Vec2f addVec(const Vec2f& o, const Vec2f* v) { return Vec2f(o.X + v->X, o.Y + v->Y); }
Vec2f addScalar(float k, const Vec2f* v) { return Vec2f(k + v->X, k + v->Y); }
Vec2f& addAssignScalar(float k, Vec2f* v) { v->X = v->X + k; v->Y = k + v->Y; return *v; }
Vec2f& addAssignVec(const Vec2f& o, Vec2f* v) { v->X = o.X + v->X; v->Y = o.Y + v->Y; return *v; }
Vec2f subVec(const Vec2f& o, const Vec2f* v) { return Vec2f(v->X - o.X, v->Y - o.Y); }
Vec2f subScalar(float k, const Vec2f* v) { return Vec2f(v->X - k, v->Y - k); }
Vec2f& subAssignScalar(float k, Vec2f* v) { v->X = v->X - k; v->Y = v->Y - k; return *v; }
Vec2f& subAssignVec(const Vec2f& o, Vec2f* v) { v->X = v->X - o.X; v->Y = v->Y - o.Y; return *v; }
// A zero divisor is not caught and follows floating-point rules: (3, 0) / 0 gives infinity and
// NaN, which isValid then reports as false.
Vec2f divScalar(float k, const Vec2f* v) { return Vec2f(v->X / k, v->Y / k); }
Vec2f& divAssignScalar(float k, Vec2f* v) { v->X = v->X / k; v->Y = v->Y / k; return *v; }
Vec2f& divAssignVec(const Vec2f& o, Vec2f* v) { v->X = v->X / o.X; v->Y = v->Y / o.Y; return *v; }
Vec2f neg(const Vec2f* v) { return Vec2f(-v->X, -v->Y); }

std::string addString(const std::string& s, const Vec2f* v) { return Text(*v) + s; }
// Serves opAdd_r, which the engine uses when the string stands on the left of the plus sign.
std::string addStringReversed(const std::string& s, const Vec2f* v) { return s + Text(*v); }
std::string toString(const Vec2f* v) { return Text(*v); }
bool equals(const Vec2f& o, const Vec2f* v) { return Equals(*v, o); }
int compare(const Vec2f& o, const Vec2f* v) { return Compare(*v, o); }

float length(const Vec2f* v) { return FastSqrt(v->Y * v->Y + v->X * v->X); }
float lengthSquared(const Vec2f* v) { return v->Y * v->Y + v->X * v->X; }
float normalize(Vec2f* v) { return Normalize(*v); }
void setZero(Vec2f* v) { v->X = 0.0f; v->Y = 0.0f; }
void set(float x, float y, Vec2f* v) { v->X = x; v->Y = y; }

float angle(const Vec2f* v) { return Angle(*v); }
float angleRadians(const Vec2f* v) { return Angle(*v) * 3.1415927f / 180.0f; }
// The result is the object's angle minus the argument's, so swapping the two flips the sign.
float angleWith(const Vec2f& o, const Vec2f* v) { return AngleWith(*v, o); }
float angleWithRadians(const Vec2f& o, const Vec2f* v) { return AngleWith(*v, o) * 3.1415927f / 180.0f; }
Vec2f& rotateBy(float g, Vec2f* v) { return RotateBy(*v, g); }
Vec2f& rotateByAround(float g, const Vec2f& c, Vec2f* v) { return RotateBy(*v, g, c); }
// Calls rotateRadians directly, because the value is already in radians.
Vec2f& rotateByRadians(float g, Vec2f* v) { return rotateRadians(*v, RadiansToRotation(g)); }
Vec2f& rotateByRadiansAround(float g, const Vec2f& c, Vec2f* v) { return rotateRadians(*v, RadiansToRotation(g), c); }
bool isValid(const Vec2f* v) { return std::isfinite(v->X) && std::isfinite(v->Y); }

Vec2f lengthdir(float length, float dir) { return LengthDir(length, dir); }
Vec2f lengthdirRad(float length, float dir)
{
    float r = RadiansToRotation(dir);
    return Vec2f(length * cosf(r) + 0.0f, length * sinf(r) + 0.0f);
}
Vec2f lerpVec(Vec2f start, Vec2f end, float time)
{
    // time is not clamped, so values outside 0 to 1 run past the ends: from (0, 0) to (10, 20),
    // 0.5 gives (5, 10) and 1.5 gives (15, 30).
    return Vec2f(start.X + time * (end.X - start.X), start.Y + time * (end.Y - start.Y));
}

// The engine keeps the address of this object and not a copy, so it needs static lifetime.
const Vec2f g_vec2fZero(0.0f, 0.0f);

} // namespace

void RegisterVec2fBindings(asIScriptEngine* engine)
{
    const char* V = "Vec2f";
    // irr's vector2d has a user-written copy constructor, so the native ABI
    // passes and returns it through memory.
    engine->RegisterObjectType(V, sizeof(Vec2f), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS_CAK | asOBJ_APP_CLASS_ALLFLOATS);
    // With asCALL_CDECL_OBJLAST the object pointer follows the declared parameters. The C++
    // compiler does not check a declaration string against its wrapper, so the two must be changed
    // together.
    engine->RegisterObjectBehaviour(V, asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(construct), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(V, asBEHAVE_CONSTRUCT, "void f(float, float)", asFUNCTION(constructXY), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(V, asBEHAVE_CONSTRUCT, "void f(const Vec2f &in)", asFUNCTION(copyConstruct), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(V, asBEHAVE_DESTRUCT, "void f()", asFUNCTION(destruct), asCALL_CDECL_OBJLAST);

    engine->RegisterObjectMethod(V, "Vec2f& opAssign(const Vec2f &in)", asFUNCTION(assign), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "Vec2f opMul(float)", asFUNCTION(mulScalar), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "float opMul(const Vec2f &in)", asFUNCTION(dot), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "Vec2f& opMulAssign(float)", asFUNCTION(mulAssignScalar), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "Vec2f& opMulAssign(const Vec2f &in)", asFUNCTION(mulAssignVec), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "Vec2f opAdd(const Vec2f &in)", asFUNCTION(addVec), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "Vec2f opAdd(float)", asFUNCTION(addScalar), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "Vec2f& opAddAssign(float)", asFUNCTION(addAssignScalar), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "Vec2f& opAddAssign(const Vec2f &in)", asFUNCTION(addAssignVec), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "Vec2f opSub(const Vec2f &in)", asFUNCTION(subVec), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "Vec2f opSub(float)", asFUNCTION(subScalar), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "Vec2f& opSubAssign(float)", asFUNCTION(subAssignScalar), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "Vec2f& opSubAssign(const Vec2f &in)", asFUNCTION(subAssignVec), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "Vec2f opDiv(float)", asFUNCTION(divScalar), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "Vec2f& opDivAssign(float)", asFUNCTION(divAssignScalar), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "Vec2f& opDivAssign(const Vec2f &in)", asFUNCTION(divAssignVec), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "Vec2f opNeg()", asFUNCTION(neg), asCALL_CDECL_OBJLAST);

    engine->RegisterObjectMethod(V, "string opAdd(const string &in)", asFUNCTION(addString), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "string opAdd_r(const string &in)", asFUNCTION(addStringReversed), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "string toString()", asFUNCTION(toString), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "bool opEquals(const Vec2f &in)", asFUNCTION(equals), asCALL_CDECL_OBJLAST);
    // Three-way: declared int so that < and > compile.
    engine->RegisterObjectMethod(V, "int opCmp(const Vec2f &in)", asFUNCTION(compare), asCALL_CDECL_OBJLAST);

    engine->RegisterObjectMethod(V, "float Length()", asFUNCTION(length), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "float LengthSquared()", asFUNCTION(lengthSquared), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "float Normalize()", asFUNCTION(normalize), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "void SetZero()", asFUNCTION(setZero), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "void Set(float, float)", asFUNCTION(set), asCALL_CDECL_OBJLAST);

    engine->RegisterObjectMethod(V, "float Angle()", asFUNCTION(angle), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "float AngleWith(const Vec2f& in)", asFUNCTION(angleWith), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "Vec2f& RotateBy(float degrees)", asFUNCTION(rotateBy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "Vec2f& RotateBy(float degrees, const Vec2f &in center)", asFUNCTION(rotateByAround), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "bool isValid()", asFUNCTION(isValid), asCALL_CDECL_OBJLAST);
    // Several script names share one wrapper: Angle, AngleDegrees, getAngle and getAngleDegrees
    // all run angle, so a change there reaches all four.
    engine->RegisterObjectMethod(V, "float AngleDegrees()", asFUNCTION(angle), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "float AngleRadians()", asFUNCTION(angleRadians), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "float AngleWithDegrees(const Vec2f& in)", asFUNCTION(angleWith), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "float AngleWithRadians(const Vec2f& in)", asFUNCTION(angleWithRadians), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "Vec2f& RotateByDegrees(float)", asFUNCTION(rotateBy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "Vec2f& RotateByDegrees(float, const Vec2f &in)", asFUNCTION(rotateByAround), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "Vec2f& RotateByRadians(float)", asFUNCTION(rotateByRadians), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "Vec2f& RotateByRadians(float, const Vec2f &in)", asFUNCTION(rotateByRadiansAround), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "float getAngleRadians()", asFUNCTION(angleRadians), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "float getAngle()", asFUNCTION(angle), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "float getAngleDegrees()", asFUNCTION(angle), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "float getLength()", asFUNCTION(length), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(V, "float getLengthSquared()", asFUNCTION(lengthSquared), asCALL_CDECL_OBJLAST);

    // Scripts read and write the fields in place through their offsets, without passing through a
    // wrapper.
    engine->RegisterObjectProperty(V, "float x", asOFFSET(Vec2f, X));
    engine->RegisterObjectProperty(V, "float y", asOFFSET(Vec2f, Y));
    // The cast only satisfies the parameter type. The const in the declaration is what stops
    // scripts from writing to the shared zero vector.
    engine->RegisterGlobalProperty("const Vec2f Vec2f_zero", const_cast<Vec2f*>(&g_vec2fZero));
    engine->RegisterGlobalFunction("Vec2f Vec2f_lengthdir(float length, float dir)", asFUNCTION(lengthdir), asCALL_CDECL);
    engine->RegisterGlobalFunction("Vec2f Vec2f_lengthdir_deg(float length, float dir)", asFUNCTION(lengthdir), asCALL_CDECL);
    engine->RegisterGlobalFunction("Vec2f Vec2f_lengthdir_rad(float length, float dir)", asFUNCTION(lengthdirRad), asCALL_CDECL);
    engine->RegisterGlobalFunction("Vec2f Vec2f_lerp(Vec2f start, Vec2f end, float time)", asFUNCTION(lerpVec), asCALL_CDECL);
}
