/*
 * Exposes the Random generator to scripts as a reference type, with thin wrappers that pass each
 * call on to the C++ object. Scripts get objects from the three factories, and the engine steers
 * their lifetime through AddRef and Release. The names u32 and f32 must be known to the engine
 * before registration, because the declarations use them.
 */
#include "script_bindings/RandomBindings.h"

#include <angelscript.h>

#include "app/Random.h"

using namespace AngelScript;

namespace {

Random* create() { return new Random(0); }
Random* createSeeded(asUINT seed) { return new Random(seed); }
// Builds a separate heap object with Random's copy constructor, so the script gets a new generator
// and not a second handle to the old one.
Random* createCopy(const Random& other) { return new Random(other); }
void addRef(Random* r) { r->AddRef(); }
void release(Random* r) { r->Release(); }
asUINT next(Random* r) { return r->Next(); }
asUINT nextRanged(asUINT range, Random* r) { return r->NextRanged(range); }
float nextFloat(Random* r) { return r->NextFloat(); }
asUINT getSeed(Random* r) { return r->getSeed(); }
void reset(asUINT seed, Random* r) { r->Reset(seed); }

} // namespace

void RegisterRandomBindings(asIScriptEngine* engine)
{
    engine->RegisterObjectType("Random", sizeof(Random), asOBJ_REF);
    engine->RegisterObjectBehaviour("Random", asBEHAVE_FACTORY, "Random@ f()", asFUNCTION(create), asCALL_CDECL);
    engine->RegisterObjectBehaviour("Random", asBEHAVE_FACTORY, "Random@ f(u32 seed)", asFUNCTION(createSeeded), asCALL_CDECL);
    engine->RegisterObjectBehaviour("Random", asBEHAVE_FACTORY, "Random@ f(const Random &in copy)", asFUNCTION(createCopy), asCALL_CDECL);
    engine->RegisterObjectBehaviour("Random", asBEHAVE_ADDREF, "void f()", asFUNCTION(addRef), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Random", asBEHAVE_RELEASE, "void f()", asFUNCTION(release), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Random", "u32 Next()", asFUNCTION(next), asCALL_CDECL_OBJLAST);
    // The script passes only range; the engine appends the object pointer, which is why nextRanged
    // takes r last.
    engine->RegisterObjectMethod("Random", "u32 NextRanged(u32 range)", asFUNCTION(nextRanged), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Random", "f32 NextFloat()", asFUNCTION(nextFloat), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Random", "u32 getSeed()", asFUNCTION(getSeed), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Random", "void Reset(uint seed)", asFUNCTION(reset), asCALL_CDECL_OBJLAST);
}
