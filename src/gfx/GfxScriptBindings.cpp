#include "gfx/GfxScriptBindings.h"

void RegisterSColorBindings(AngelScript::asIScriptEngine* /*engine*/) {}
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
