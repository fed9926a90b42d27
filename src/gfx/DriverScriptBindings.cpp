/*
 * Exposes the graphics object to AngelScript as a type named Driver. Each script method lands in a
 * small free function here, which takes the script object as an ignored last parameter and asks
 * getGraphics() afresh on each call. When that returns null, queries answer with a neutral value
 * and commands do nothing. registerDriverScriptType ties these functions to their script
 * signatures, and the strings there, not the C++ names, are what scripts see. The only state kept
 * here is the running total of memory charged for team textures.
 */
#include "gfx/DriverScriptBindings.h"

#include <angelscript.h>

#include <string>

#include "app/CoreTypes.h"
#include "gfx/Graphics.h"
#include "gfx/PostProcessShaders.h"
#include "gfx/TeamTexture.h"
#include "script/ScriptLibraryMemory.h"
#include "gfx/script/ScriptRegistration.h"

using namespace AngelScript;

namespace {
// The one object every getDriver() hands out; it has no state.
struct ScriptDriver
{
};
// Lives for the whole process, so a handle kept by a script cannot outlast it. That is what allows
// the type to be registered without reference counting.
ScriptDriver theDriver;

// The caller gets no ownership; the pointer refers to a static object and must not be deleted.
ScriptDriver* getDriver() { return &theDriver; }

// Gives a null handle when there is no graphics object, so a script has to test the result. The
// unused last parameter is the script object, required by the calling convention chosen at
// registration.
TeamTexture* getTeamTexture(const std::string& name, ScriptDriver*)
{
    CGraphics* graphics = getGraphics();
    return graphics ? graphics->getTeamTexture(name.c_str()) : nullptr;
}
PixelOffset* getPixelOffset(const std::string& name, int frame, ScriptDriver*)
{
    CGraphics* graphics = getGraphics();
    return graphics ? graphics->getPixelOffset(name.c_str(), frame) : nullptr;
}
// A new record of the team textures' table counts against the script memory
// budget for as long as the process runs (the table keeps its records): the
// record and its name, held twice (the table's key and the record's own).
TeamTexture* addTeamTexture(const std::string& name, Vec2f frameDimension, ScriptDriver*)
{
    // Checked before the budget is touched, so a call without graphics charges nothing.
    CGraphics* graphics = getGraphics();
    if (!graphics)
        return nullptr;
    // A name that already has a record adds no new one, so the call is passed on without a charge.
    // Without this test, a script adding the same texture repeatedly would use up the budget.
    if (graphics->getTeamTexture(name.c_str()))
        return graphics->AddTeamTexture(name.c_str(), frameDimension);
    // Static, so that the sum lasts across calls and is shared by all scripts.
    static ScriptMemoryShare records;
    // The +1 is the terminating zero of each copy of the name. A name of 10 characters adds 2 * 11
    // = 22 bytes to the fixed part.
    const size_t bytes = sizeof(TeamTexture) + 64 + 2 * (name.size() + 1);
    // Asked before the record is made, so a refusal leaves the table unchanged and the script gets
    // null.
    if (!admitScriptMemory(bytes, "a team texture"))
        return nullptr;
    // The charge is booked only once a record exists. hold() is passed the old sum plus the new
    // bytes, so earlier records stay counted.
    TeamTexture* made = graphics->AddTeamTexture(name.c_str(), frameDimension);
    if (made)
        records.hold(records.bytes() + bytes);
    return made;
}
s32 screenWidth() { CGraphics* g = getGraphics(); return g ? g->screenWidth : 0; }
s32 screenHeight() { CGraphics* g = getGraphics(); return g ? g->screenHeight : 0; }
// Without graphics the default size falls back to 1280 x 720 rather than 0.
// getResolutionScaleFactor divides by this width.
s32 defaultWidth() { CGraphics* g = getGraphics(); return g ? g->defaultWindowWidth : 1280; }
s32 defaultHeight() { CGraphics* g = getGraphics(); return g ? g->defaultWindowHeight : 720; }
// Halves in whole pixels before converting: a width of 1365 gives 682, not 682.5.
Vec2f getScreenCenterPos(ScriptDriver*) { return Vec2f(f32(screenWidth() / 2), f32(screenHeight() / 2)); }
f32 getScreenWidthRatio(ScriptDriver*) { CGraphics* g = getGraphics(); return g ? g->screenScaleX : 1.0f; }
f32 getScreenHeightRatio(ScriptDriver*) { CGraphics* g = getGraphics(); return g ? g->screenScaleY : 1.0f; }
int getScreenWidth(ScriptDriver*) { return screenWidth(); }
int getScreenHeight(ScriptDriver*) { return screenHeight(); }
// Default size over current size, for each axis. With a default of 1280 x 720 on a 1920 x 1080
// screen both parts are about 0.667. getResolutionScaleFactor goes the other way, current over
// default.
Vec2f getResolutionFactor(ScriptDriver*)
{
    return Vec2f(f32(defaultWidth()) / f32(screenWidth()), f32(defaultHeight()) / f32(screenHeight()));
}
Vec2f screenPosFromWorldPos(Vec2f pos, ScriptDriver*)
{
    CGraphics* graphics = getGraphics();
    if (!graphics)
        return Vec2f(0, 0);
    // The transform yields whole pixels, so the floats handed to the script carry no fraction.
    const core::vector2di p = graphics->getScreenPosFromWorldPos(pos);
    return Vec2f(f32(p.X), f32(p.Y));
}
Vec2f worldPosFromScreenPos(Vec2f pos, ScriptDriver*)
{
    CGraphics* graphics = getGraphics();
    if (!graphics)
        return Vec2f(0, 0);
    // The transform yields a 3D point; Z is dropped because scripts work with 2D positions.
    const core::vector3df p = graphics->getWorldPosFromScreenPos(pos);
    return Vec2f(p.X, p.Y);
}
// Uses the width alone: 1920 over a default of 1280 gives 1.5, whatever the height.
f32 getResolutionScaleFactor(ScriptDriver*) { return f32(screenWidth()) / f32(defaultWidth()); }
Vec2f getScreenDimensions(ScriptDriver*) { return Vec2f(f32(screenWidth()), f32(screenHeight())); }

bool canUseShaders(ScriptDriver*)
{
    CGraphics* graphics = getGraphics();
    return graphics && graphics->CanUseShaders();
}
// The short form of AddShader, with the order fixed at 1.0. It has its own C++ name because
// asFUNCTION cannot choose between overloads.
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
// Sets only the on/off flag. Whether shaders can be used at all is a separate question, answered
// by canUseShaders.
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

// The engine parses each declaration as it is registered, so string, Vec2f, f32, TeamTexture and
// PixelOffset must already be known to it when this runs.
void registerDriverScriptType(asIScriptEngine* engine)
{
    ScriptRegistration reg(engine, "Driver");
    // A reference type without counting: the size is 0 because scripts never allocate one, and no
    // add-reference or release behaviour is needed. It must come before getDriver, whose
    // declaration names the type.
    reg.check(engine->RegisterObjectType("Driver", 0, asOBJ_REF | asOBJ_NOCOUNT), "Driver");
    reg.function("Driver@ getDriver()", asFUNCTION(getDriver));
    // The object pointer is passed after the declared arguments, which is why each bound function
    // ends in a ScriptDriver*. A method added without that parameter would not match its call.
    const asDWORD last = asCALL_CDECL_OBJLAST;
    reg.method("TeamTexture@ getTeamTexture(const string &in filename)", asFUNCTION(getTeamTexture), last);
    reg.method("PixelOffset@ getPixelOffset(const string &in filename, int frame)", asFUNCTION(getPixelOffset), last);
    reg.method("TeamTexture@ AddTeamTexture(const string &in filename, Vec2f frameDimension)",
               asFUNCTION(addTeamTexture), last);
    reg.method("Vec2f getScreenCenterPos()", asFUNCTION(getScreenCenterPos), last);
    reg.method("f32 getScreenWidthRatio()", asFUNCTION(getScreenWidthRatio), last);
    reg.method("f32 getScreenHeightRatio()", asFUNCTION(getScreenHeightRatio), last);
    reg.method("int getScreenWidth()", asFUNCTION(getScreenWidth), last);
    reg.method("int getScreenHeight()", asFUNCTION(getScreenHeight), last);
    reg.method("Vec2f getResolutionFactor()", asFUNCTION(getResolutionFactor), last);
    reg.method("Vec2f getScreenPosFromWorldPos( Vec2f pos )", asFUNCTION(screenPosFromWorldPos), last);
    reg.method("Vec2f getWorldPosFromScreenPos( Vec2f pos2d )", asFUNCTION(worldPosFromScreenPos), last);
    reg.method("f32 getResolutionScaleFactor()", asFUNCTION(getResolutionScaleFactor), last);
    reg.method("Vec2f getScreenDimensions()", asFUNCTION(getScreenDimensions), last);
    reg.method("bool CanUseShaders()", asFUNCTION(canUseShaders), last);
    // Two script overloads of one name, each bound to its own C++ function; the argument count
    // tells them apart.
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
