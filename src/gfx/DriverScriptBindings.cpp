#include "gfx/DriverScriptBindings.h"

#include <angelscript.h>

#include <string>

#include "app/CoreTypes.h"
#include "gfx/Graphics.h"
#include "gfx/PostProcessShaders.h"
#include "gfx/script/ScriptRegistration.h"

using namespace AngelScript;

namespace {
// The one object every getDriver() hands out; it has no state.
struct ScriptDriver
{
};
ScriptDriver theDriver;

ScriptDriver* getDriver() { return &theDriver; }

bool canUseShaders(ScriptDriver*)
{
    CGraphics* graphics = getGraphics();
    return graphics && graphics->CanUseShaders();
}
void addShader(const std::string& name, ScriptDriver*)
{
    if (CGraphics* graphics = getGraphics())
        graphics->AddShader(name.c_str(), 1.0f);
}
void addShaderAt(const std::string& name, f32 order, ScriptDriver*)
{
    if (CGraphics* graphics = getGraphics())
        graphics->AddShader(name.c_str(), order);
}
void removeShader(const std::string& name, ScriptDriver*)
{
    if (CGraphics* graphics = getGraphics())
        graphics->RemoveShader(name.c_str());
}
void forceStartShaders(ScriptDriver*)
{
    if (CGraphics* graphics = getGraphics())
        graphics->shadersOn = true;
}
void forceStopShaders(ScriptDriver*)
{
    if (CGraphics* graphics = getGraphics())
        graphics->shadersOn = false;
}
bool shaderState(ScriptDriver*)
{
    CGraphics* graphics = getGraphics();
    return graphics && graphics->shadersOn;
}
void setShader(const std::string& name, bool on, ScriptDriver*)
{
    if (CGraphics* graphics = getGraphics())
        graphics->shaders().SetShader(name, on);
}
void setShaderExtraTexture(const std::string& name, const std::string& texture, ScriptDriver*)
{
    if (CGraphics* graphics = getGraphics())
        graphics->shaders().SetShaderExtraTexture(name, texture);
}
void setShaderTextureFilter(const std::string& name, bool filter, ScriptDriver*)
{
    if (CGraphics* graphics = getGraphics())
        graphics->shaders().SetShaderTextureFilter(name, filter);
}
void setShaderFloat(const std::string& name, const std::string& uniform, f32 value, ScriptDriver*)
{
    if (CGraphics* graphics = getGraphics())
        graphics->shaders().SetShaderFloat(name, uniform, value);
}
void setShaderInt(const std::string& name, const std::string& uniform, int value, ScriptDriver*)
{
    if (CGraphics* graphics = getGraphics())
        graphics->shaders().SetShaderInt(name, uniform, value);
}
} // namespace

void registerDriverScriptType(asIScriptEngine* engine)
{
    ScriptRegistration reg(engine, "Driver");
    reg.check(engine->RegisterObjectType("Driver", 0, asOBJ_REF | asOBJ_NOCOUNT), "Driver");
    reg.function("Driver@ getDriver()", asFUNCTION(getDriver));
    const asDWORD last = asCALL_CDECL_OBJLAST;
    reg.method("bool CanUseShaders()", asFUNCTION(canUseShaders), last);
    reg.method("void AddShader( const ::string &in name )", asFUNCTION(addShader), last);
    reg.method("void AddShader( const ::string &in name, const f32 order )", asFUNCTION(addShaderAt), last);
    reg.method("void RemoveShader( const ::string &in name )", asFUNCTION(removeShader), last);
    reg.method("void ForceStartShaders()", asFUNCTION(forceStartShaders), last);
    reg.method("void ForceStopShaders()", asFUNCTION(forceStopShaders), last);
    reg.method("bool ShaderState()", asFUNCTION(shaderState), last);
    reg.method("void SetShader( const ::string &in name, const bool on )", asFUNCTION(setShader), last);
    reg.method("void SetShaderExtraTexture( const ::string &in name, const ::string &in tex )",
               asFUNCTION(setShaderExtraTexture), last);
    reg.method("void SetShaderTextureFilter( const ::string &in name, const bool filter )",
               asFUNCTION(setShaderTextureFilter), last);
    reg.method("void SetShaderFloat( const ::string &in name, const ::string &in valuename, const f32 value )",
               asFUNCTION(setShaderFloat), last);
    reg.method("void SetShaderInt( const ::string &in name, const ::string &in valuename, const int value )",
               asFUNCTION(setShaderInt), last);
}
