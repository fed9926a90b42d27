#pragma once
// Minimal registrations of the graphics value types SColor and Vertex, so the
// binding tests can register the native arrays without the graphics device.
#include <cstdint>

namespace AngelScript { class asIScriptEngine; }

namespace orvtest {

struct TestVertex
{
    float x, y, z, nx, ny, nz;
    std::uint32_t col;
    float u, v;
};
static_assert(sizeof(TestVertex) == 36);

void registerTestSColor(AngelScript::asIScriptEngine* engine);
void registerTestVertex(AngelScript::asIScriptEngine* engine);
// Registers the real CBitStream type.
void registerTestBitStream(AngelScript::asIScriptEngine* engine);

} // namespace orvtest
