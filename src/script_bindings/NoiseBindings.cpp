/*
 * Exposes Noise to scripts as a reference-counted type. A factory hands over a new object that
 * already holds one reference, the engine adjusts the count through addRef and release, and the
 * last release deletes the object. The Vec2f type and the u32 name must be known to the engine
 * before registration, because the declarations use them.
 */
#include "script_bindings/NoiseBindings.h"

#include <angelscript.h>

#include "app/CoreTypes.h"
#include "script_bindings/Noise.h"

using namespace AngelScript;

namespace {

Noise* create() { return new Noise(0); }
Noise* createSeeded(asUINT seed) { return new Noise(seed); }
void addRef(Noise* n) { n->AddRef(); }
// The count that Release returns is dropped. The call may delete n, so nothing may touch n after
// it.
void release(Noise* n) { n->Release(); }
float sample(float x, float y, const Noise* n) { return n->Sample(x, y); }
float samplePos(const Vec2f& p, const Noise* n) { return n->Sample(p.X, p.Y); }
float fractal(float x, float y, const Noise* n) { return n->Fractal(x, y); }
float fractalPos(const Vec2f& p, const Noise* n) { return n->Fractal(p.X, p.Y); }

} // namespace

void RegisterNoiseBindings(asIScriptEngine* engine)
{
    engine->RegisterObjectType("Noise", sizeof(Noise), asOBJ_REF);
    engine->RegisterObjectBehaviour("Noise", asBEHAVE_FACTORY, "Noise@ f()", asFUNCTION(create), asCALL_CDECL);
    engine->RegisterObjectBehaviour("Noise", asBEHAVE_FACTORY, "Noise@ f(u32)", asFUNCTION(createSeeded), asCALL_CDECL);
    engine->RegisterObjectBehaviour("Noise", asBEHAVE_ADDREF, "void f()", asFUNCTION(addRef), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Noise", asBEHAVE_RELEASE, "void f()", asFUNCTION(release), asCALL_CDECL_OBJLAST);
    // The object pointer arrives after the declared parameters, hence n as the last parameter.
    engine->RegisterObjectMethod("Noise", "float Sample( float x, float y )", asFUNCTION(sample), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Noise", "float Sample( const Vec2f&in pos )", asFUNCTION(samplePos), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Noise", "float Fractal( float x, float y )", asFUNCTION(fractal), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Noise", "float Fractal( const Vec2f&in pos )", asFUNCTION(fractalPos), asCALL_CDECL_OBJLAST);
}
