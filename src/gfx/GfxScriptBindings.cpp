#include "gfx/GfxScriptBindings.h"

#include <angelscript.h>

#include "app/CoreTypes.h"

// The least of the colour type: the 4-byte value type itself, so that the
// declarations that take colours register; its methods come with graphics.
void RegisterSColorBindings(AngelScript::asIScriptEngine* engine)
{
    using namespace AngelScript;
    engine->RegisterObjectType("SColor", sizeof(SColor), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS | asOBJ_APP_CLASS_ALLINTS);
}
void RegisterKeyCodeEnum(AngelScript::asIScriptEngine* /*engine*/) {}
void RegisterGUIDrawingBindings(AngelScript::asIScriptEngine* /*engine*/) {}
void RegisterVertexBindings() {}
void RegisterCFileImageBindings() {}
void RegisterGameStateBindings() {}
void RegisterDriverBindings() {}
void RegisterCCameraBindings() {}
void RegisterImageDataBindings() {}
void RegisterSMaterialBindings() {}
void RegisterSMeshBindings() {}
void RegisterRenderBindings() {}
