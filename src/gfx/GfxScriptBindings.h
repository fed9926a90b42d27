#pragma once
// Script registrations of the graphics subsystem, called by the start-up in
// the script host's fixed order: SColor, Vertex, CFileImage, ImageData with
// the Texture namespace, SMaterial, SMesh, and the Render and Matrix
// namespaces are whole; the others register nothing yet.
#include "gfx/script/SColorBindings.h"

namespace AngelScript { class asIScriptEngine; }

void RegisterKeyCodeEnum(AngelScript::asIScriptEngine* engine);
void RegisterGUIDrawingBindings(AngelScript::asIScriptEngine* engine);
void RegisterVertexBindings();
void RegisterCFileImageBindings();
void RegisterGameStateBindings();
void RegisterDriverBindings();
void RegisterCCameraBindings();
void RegisterImageDataBindings();
void RegisterSMaterialBindings();
void RegisterSMeshBindings();
void RegisterRenderBindings();
