#include "gfx/GfxScriptBindings.h"

#include <angelscript.h>

#include "app/CoreTypes.h"
#include "gfx/Graphics.h"
#include "gfx/DriverScriptBindings.h"
#include "gfx/CameraBindings.h"
#include "gfx/RenderGlobals.h"
#include "gfx/script/FileImage.h"
#include "gfx/GuiScriptNamespace.h"
#include "gfx/script/ImageData.h"
#include "gfx/MaterialBindings.h"
#include "gfx/script/MatrixBindings.h"
#include "gfx/MeshBindings.h"
#include "gfx/RenderBindings.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

void RegisterKeyCodeEnum(AngelScript::asIScriptEngine* engine) { registerKeyCodeEnum(engine); }
void RegisterGUIDrawingBindings(AngelScript::asIScriptEngine* engine) { registerGuiDrawingNamespace(engine); }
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

// The vertex type (before the native arrays, which make array<Vertex>).
void RegisterVertexBindings()
{
    asIScriptEngine* engine = currentEngine();
    if (engine && typesRegistered(engine, {"Vec2f", "SColor"}))
        registerVertexScriptType(engine);
}

void RegisterCFileImageBindings()
{
    asIScriptEngine* engine = currentEngine();
    if (engine && typesRegistered(engine, {"string", "SColor", "Vec2f"}))
        registerFileImageScriptType(engine);
}
// The game state, the team texture types and the render and chat globals.
void RegisterGameStateBindings()
{
    asIScriptEngine* engine = currentEngine();
    if (engine && typesRegistered(engine, {"string", "SColor", "Vec2f"}))
        registerRenderGlobals(engine);
}
// The Driver handle and its post-process shader methods.
void RegisterDriverBindings()
{
    asIScriptEngine* engine = currentEngine();
    if (engine && typesRegistered(engine, {"string", "Vec2f", "TeamTexture", "PixelOffset"}))
        registerDriverScriptType(engine);
}
void RegisterCCameraBindings()
{
    asIScriptEngine* engine = currentEngine();
    if (engine && typesRegistered(engine, {"Vec2f", "CBlob"}))
        registerCameraScriptType(engine);
}
void RegisterImageDataBindings()
{
    asIScriptEngine* engine = currentEngine();
    if (engine && typesRegistered(engine, {"string", "SColor", "array"}))
        registerImageDataScriptTypes(engine);
}
void RegisterSMaterialBindings()
{
    asIScriptEngine* engine = currentEngine();
    if (engine && typesRegistered(engine, {"string", "SColor"}))
        registerMaterialScriptType(engine);
}
void RegisterSMeshBindings()
{
    asIScriptEngine* engine = currentEngine();
    if (engine && typesRegistered(engine, {"string", "array", "Vertex", "SMaterial"}))
        registerMeshScriptType(engine);
}
// The Render namespace, then the Matrix namespace.
void RegisterRenderBindings()
{
    asIScriptEngine* engine = currentEngine();
    if (engine && typesRegistered(engine, {"string", "array", "Vec2f", "SColor", "Vertex", "CBlob", "SMesh"}))
        registerRenderNamespace(engine);
    if (engine && typesRegistered(engine, {"array"}))
        registerMatrixNamespace(engine);
}
