#include "gfx/GfxScriptBindings.h"

#include <angelscript.h>

#include "app/CoreTypes.h"
#include "gfx/Graphics.h"
#include "gfx/DriverScriptBindings.h"
#include "gfx/script/FileImage.h"
#include "gfx/script/GuiScriptNamespace.h"
#include "gfx/script/ImageData.h"
#include "gfx/script/MatrixBindings.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

void RegisterKeyCodeEnum(AngelScript::asIScriptEngine* engine) { registerKeyCodeEnum(engine); }
void RegisterGUIDrawingBindings(AngelScript::asIScriptEngine* engine) { registerGuiDrawingNamespace(engine); }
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
namespace {
asIScriptEngine* currentEngine()
{
    CScriptManager* manager = getScriptManager();
    return manager ? manager->getEngine() : nullptr;
}
// A declaration that names a type nobody registered would put the engine in
// its failed-configuration state; a registrar whose types are missing (a
// test engine without them) registers nothing.
bool typesRegistered(asIScriptEngine* engine, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (!engine->GetTypeInfoByName(name))
            return false;
    return true;
}
} // namespace

void RegisterCFileImageBindings()
{
    asIScriptEngine* engine = currentEngine();
    if (engine && typesRegistered(engine, {"string", "SColor", "Vec2f"}))
        registerFileImageScriptType(engine);
}
namespace {
void scriptSetGameState(int state)
{
    if (CGraphics* graphics = getGraphics())
        graphics->setGameState(state);
}
int scriptGetGameState()
{
    CGraphics* graphics = getGraphics();
    return graphics ? graphics->gameState : -1;
}
} // namespace

// The game state: the enum and its two functions.
void RegisterGameStateBindings()
{
    asIScriptEngine* engine = currentEngine();
    if (!engine)
        return;
    engine->SetDefaultNamespace("GameState");
    engine->RegisterEnum("State");
    engine->RegisterEnumValue("State", "game", 0);
    engine->RegisterEnumValue("State", "menu", 1);
    engine->SetDefaultNamespace("");
    engine->RegisterGlobalFunction("void setGameState(GameState::State state)", asFUNCTION(scriptSetGameState),
                                   asCALL_CDECL);
    engine->RegisterGlobalFunction("GameState::State getGameState()", asFUNCTION(scriptGetGameState), asCALL_CDECL);
}
// The Driver handle and its post-process shader methods.
void RegisterDriverBindings()
{
    asIScriptEngine* engine = currentEngine();
    if (engine && typesRegistered(engine, {"string"}))
        registerDriverScriptType(engine);
}
void RegisterCCameraBindings() {}
void RegisterImageDataBindings()
{
    asIScriptEngine* engine = currentEngine();
    if (engine && typesRegistered(engine, {"string", "SColor", "array"}))
        registerImageDataScriptTypes(engine);
}
void RegisterSMaterialBindings() {}
void RegisterSMeshBindings() {}
// The Matrix namespace (the rest of the render interface draws, which this
// program does not).
void RegisterRenderBindings()
{
    asIScriptEngine* engine = currentEngine();
    if (engine && typesRegistered(engine, {"array"}))
        registerMatrixNamespace(engine);
}
