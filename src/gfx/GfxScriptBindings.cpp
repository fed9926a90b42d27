#include "gfx/GfxScriptBindings.h"

#include <angelscript.h>

#include "app/CoreTypes.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

// The least of the colour type: the 4-byte value type itself, so that the
// declarations that take colours register; its methods come with graphics.
void RegisterSColorBindings(AngelScript::asIScriptEngine* engine)
{
    using namespace AngelScript;
    engine->RegisterObjectType("SColor", sizeof(SColor), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS | asOBJ_APP_CLASS_ALLINTS);
}
void RegisterKeyCodeEnum(AngelScript::asIScriptEngine* /*engine*/) {}
void RegisterGUIDrawingBindings(AngelScript::asIScriptEngine* /*engine*/) {}
namespace {
// The script vertex: position, normal, colour and texture coordinates.
struct ScriptVertex
{
    f32 x, y, z, nx, ny, nz;
    u32 col;
    f32 u, v;
};
static_assert(sizeof(ScriptVertex) == 36);
} // namespace

// The least of the vertex type: the 36-byte value type with its properties.
void RegisterVertexBindings()
{
    using namespace AngelScript;
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* engine = manager ? manager->getEngine() : nullptr;
    if (!engine)
        return;
    engine->RegisterObjectType("Vertex", sizeof(ScriptVertex), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS);
    engine->RegisterObjectProperty("Vertex", "float x", asOFFSET(ScriptVertex, x));
    engine->RegisterObjectProperty("Vertex", "float y", asOFFSET(ScriptVertex, y));
    engine->RegisterObjectProperty("Vertex", "float z", asOFFSET(ScriptVertex, z));
    engine->RegisterObjectProperty("Vertex", "float nx", asOFFSET(ScriptVertex, nx));
    engine->RegisterObjectProperty("Vertex", "float ny", asOFFSET(ScriptVertex, ny));
    engine->RegisterObjectProperty("Vertex", "float nz", asOFFSET(ScriptVertex, nz));
    engine->RegisterObjectProperty("Vertex", "SColor col", asOFFSET(ScriptVertex, col));
    engine->RegisterObjectProperty("Vertex", "float u", asOFFSET(ScriptVertex, u));
    engine->RegisterObjectProperty("Vertex", "float v", asOFFSET(ScriptVertex, v));
}
void RegisterCFileImageBindings() {}
void RegisterGameStateBindings() {}
void RegisterDriverBindings() {}
void RegisterCCameraBindings() {}
void RegisterImageDataBindings() {}
void RegisterSMaterialBindings() {}
void RegisterSMeshBindings() {}
void RegisterRenderBindings() {}
