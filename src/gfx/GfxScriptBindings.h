#pragma once
// Script registrations of the graphics object. Stand-ins until the graphics
// subsystem fills them: SColor and Vertex are registered as bare value types
// (Vertex with its properties), the others register nothing.
namespace AngelScript { class asIScriptEngine; }

void RegisterSColorBindings(AngelScript::asIScriptEngine* engine);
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
