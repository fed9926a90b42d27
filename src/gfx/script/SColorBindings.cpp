// The colour script type: one packed ARGB word with the library colour's
// own layout, so that values and arrays of colours pass between scripts and
// engine code unchanged.
#include <new>

#include <angelscript.h>

#include "app/CoreTypes.h"
#include "gfx/script/SColorBindings.h"
#include "gfx/script/ScriptRegistration.h"

using namespace AngelScript;

namespace {

// The engine is given the addresses of these two for the script constants, so they must outlive
// its use of them; hence the file scope.
const SColor colourWhite(0xFFFFFFFFu);
const SColor colourBlack(0xFF000000u);

// The constructors build in memory the engine has already set aside, hence the placement new. A
// colour made without arguments is opaque white, not zero.
void constructDefault(SColor* self) { new (self) SColor(0xFFFFFFFFu); }
// The declaration takes the colour by value.
void constructCopy(SColor other, SColor* self) { new (self) SColor(other.color); }
void constructPacked(u32 packed, SColor* self) { new (self) SColor(packed); }
// Each channel keeps its low 8 bits and is not clamped: 256 becomes 0 and 300 becomes 44.
void constructChannels(u32 a, u32 r, u32 g, u32 b, SColor* self) { new (self) SColor(a & 0xff, r & 0xff, g & 0xff, b & 0xff); }
// A colour owns nothing, so there is nothing to undo.
void destruct(SColor*) {}
// Returns the target so that script assignments can be chained.
SColor& assign(const SColor& other, SColor* self)
{
    self->color = other.color;
    return *self;
}
// Declared with a bool result: a script that calls it by name learns whether
// the two colours differ. (The relational operators need an int result, so
// the compiler never takes this for them.)
bool compare(SColor* self, const SColor& other) { return self->color != other.color; }

} // namespace

void RegisterSColorBindings(asIScriptEngine* engine)
{
    ScriptRegistration reg(engine, "SColor");
    // The type comes first, since the registrations below find it by name. The flags say that it
    // is a plain value that may be copied as bytes, and that the C++ class has a constructor and
    // only integer members, which decides how native calls pass and return it by value.
    reg.check(engine->RegisterObjectType("SColor", sizeof(SColor),
                                         asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS_C | asOBJ_APP_CLASS_ALLINTS),
              "type");
    // OBJLAST hands the object pointer over after the declared arguments, matching the trailing
    // self of the functions above. The compiler does not check this, because asFUNCTION drops the
    // parameter types.
    reg.behaviour(asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(constructDefault), asCALL_CDECL_OBJLAST);
    reg.behaviour(asBEHAVE_CONSTRUCT, "void f(SColor)", asFUNCTION(constructCopy), asCALL_CDECL_OBJLAST);
    reg.behaviour(asBEHAVE_CONSTRUCT, "void f(u32)", asFUNCTION(constructPacked), asCALL_CDECL_OBJLAST);
    reg.behaviour(asBEHAVE_CONSTRUCT, "void f(u32, u32, u32, u32)", asFUNCTION(constructChannels),
                  asCALL_CDECL_OBJLAST);
    reg.behaviour(asBEHAVE_DESTRUCT, "void f()", asFUNCTION(destruct), asCALL_CDECL_OBJLAST);
    reg.method("SColor& opAssign(const SColor &in)", asFUNCTION(assign), asCALL_CDECL_OBJLAST);
    reg.method("SColor opAdd(const SColor &in)", asMETHOD(SColor, operator+), asCALL_THISCALL);
    reg.method("bool opEquals(const SColor &in)", asMETHOD(SColor, operator==), asCALL_THISCALL);
    // The convention follows the place of self, which is the first parameter of compare.
    reg.method("bool opCmp(const SColor &in)", asFUNCTION(compare), asCALL_CDECL_OBJFIRST);
    reg.method("u32 getAverage() const", asMETHOD(SColor, getAverage), asCALL_THISCALL);
    reg.method("f32 getLuminance() const", asMETHOD(SColor, getLuminance), asCALL_THISCALL);
    // asMETHODPR picks an overload by its signature, where asMETHOD takes the name alone.
    reg.method("u32 getAlpha() const", asMETHODPR(SColor, getAlpha, () const, u32), asCALL_THISCALL);
    reg.method("u32 getBlue() const", asMETHODPR(SColor, getBlue, () const, u32), asCALL_THISCALL);
    reg.method("u32 getGreen() const", asMETHODPR(SColor, getGreen, () const, u32), asCALL_THISCALL);
    reg.method("u32 getRed() const", asMETHODPR(SColor, getRed, () const, u32), asCALL_THISCALL);
    reg.method("SColor getInterpolated(const SColor &in, f32) const", asMETHOD(SColor, getInterpolated),
               asCALL_THISCALL);
    reg.method("SColor getInterpolated_quadratic(const SColor &in, const SColor &in, f32) const",
               asMETHOD(SColor, getInterpolated_quadratic), asCALL_THISCALL);
    reg.method("void set(u32)", asMETHODPR(SColor, set, (u32), void), asCALL_THISCALL);
    reg.method("void set(u32, u32, u32, u32)", asMETHODPR(SColor, set, (u32, u32, u32, u32), void), asCALL_THISCALL);
    reg.method("void setAlpha(u32)", asMETHOD(SColor, setAlpha), asCALL_THISCALL);
    reg.method("void setBlue(u32)", asMETHOD(SColor, setBlue), asCALL_THISCALL);
    reg.method("void setGreen(u32)", asMETHOD(SColor, setGreen), asCALL_THISCALL);
    reg.method("void setRed(u32)", asMETHOD(SColor, setRed), asCALL_THISCALL);
    // Scripts read and write the packed word in place, by its offset.
    reg.check(engine->RegisterObjectProperty("SColor", "u32 color", asOFFSET(SColor, color)), "u32 color");
    // The cast only satisfies the parameter's pointer type; the const in the declaration is what
    // keeps scripts from assigning to the constant.
    reg.check(engine->RegisterGlobalProperty("const SColor color_white", const_cast<SColor*>(&colourWhite)),
              "color_white");
    reg.check(engine->RegisterGlobalProperty("const SColor color_black", const_cast<SColor*>(&colourBlack)),
              "color_black");
}
