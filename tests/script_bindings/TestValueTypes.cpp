/*
 * Registers a colour and a vertex value type with an AngelScript engine, using small construct and
 * read helpers that take the object pointer as their last argument. The colour type has to be
 * registered before the vertex type, which names it as the type of a property. The bit stream type
 * is passed on to its own bindings.
 */
#include "TestValueTypes.h"

#include <angelscript.h>

#include <new>

#include "app/CoreTypes.h"
#include "data/BitStreamBindings.h"

using namespace AngelScript;

namespace orvtest {

namespace {
void colourConstruct(SColor* self) { new (self) SColor(0xFFFFFFFFu); }
void colourConstructValue(std::uint32_t value, SColor* self) { new (self) SColor(value); }
std::uint32_t colourValue(const SColor* self) { return self->color; }
// The values are positional, so they must follow the field order of TestVertex: the seventh is the
// colour, with all bits set.
void vertexConstruct(TestVertex* self) { new (self) TestVertex{0, 0, 0, 0, 0, 0, 0xFFFFFFFFu, 0, 0}; }
} // namespace

void registerTestSColor(asIScriptEngine* engine)
{
    // As a POD type it is copied byte by byte, so no destructor or assignment is registered.
    engine->RegisterObjectType("SColor", sizeof(SColor), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS_C | asOBJ_APP_CLASS_ALLINTS);
    engine->RegisterObjectBehaviour("SColor", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(colourConstruct), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("SColor", asBEHAVE_CONSTRUCT, "void f(uint)", asFUNCTION(colourConstructValue), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("SColor", "uint get_color() const", asFUNCTION(colourValue), asCALL_CDECL_OBJLAST);
}

void registerTestVertex(asIScriptEngine* engine)
{
    engine->RegisterObjectType("Vertex", sizeof(TestVertex), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS_C);
    engine->RegisterObjectBehaviour("Vertex", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(vertexConstruct), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectProperty("Vertex", "float x", asOFFSET(TestVertex, x));
    engine->RegisterObjectProperty("Vertex", "float y", asOFFSET(TestVertex, y));
    engine->RegisterObjectProperty("Vertex", "float z", asOFFSET(TestVertex, z));
    engine->RegisterObjectProperty("Vertex", "float nx", asOFFSET(TestVertex, nx));
    engine->RegisterObjectProperty("Vertex", "float ny", asOFFSET(TestVertex, ny));
    engine->RegisterObjectProperty("Vertex", "float nz", asOFFSET(TestVertex, nz));
    // The native field is a plain 32-bit integer that scripts see as an SColor over the same
    // bytes, so SColor must stay one 32-bit value.
    engine->RegisterObjectProperty("Vertex", "SColor col", asOFFSET(TestVertex, col));
    engine->RegisterObjectProperty("Vertex", "float u", asOFFSET(TestVertex, u));
    engine->RegisterObjectProperty("Vertex", "float v", asOFFSET(TestVertex, v));
}

void registerTestBitStream(asIScriptEngine* engine) { RegisterCBitStreamBindings(engine); }

} // namespace orvtest
