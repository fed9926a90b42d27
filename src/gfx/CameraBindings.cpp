#include "gfx/CameraBindings.h"

#include <angelscript.h>

#include "app/CoreTypes.h"
#include "blob/Blob.h"
#include "blob/BlobScriptHandles.h"
#include "gfx/Camera.h"
#include "gfx/script/ScriptRegistration.h"

using namespace AngelScript;

namespace {
// What every CCamera@ points at.
struct ScriptCamera
{
};
ScriptCamera theCamera;

CCamera* cam() { return getCurrentCamera(); }

ScriptCamera* getCameraHandle() { return getCurrentCamera() ? &theCamera : nullptr; }

f32 getTargetDistance(ScriptCamera*) { return cam() ? cam()->targetDistance : 0.5f; }
void setTargetDistance(f32 v, ScriptCamera*) { if (cam()) cam()->targetDistance = v; }
f32 getTargetFactor(ScriptCamera*) { return cam() ? cam()->targetFactor : 0.5f; }
void setTargetFactor(f32 v, ScriptCamera*) { if (cam()) cam()->targetFactor = v; }
f32 getMouseFactor(ScriptCamera*) { return cam() ? cam()->mouseFactor : 0.5f; }
void setMouseFactor(f32 v, ScriptCamera*) { if (cam()) cam()->mouseFactor = v; }
f32 getPosLag(ScriptCamera*) { return cam() ? cam()->posLag : 5.0f; }
void setPosLag(f32 v, ScriptCamera*) { if (cam()) cam()->posLag = v; }
int getMouseCamStyle(ScriptCamera*) { return cam() ? cam()->mousecamstyle : 1; }
void setMouseCamStyle(int v, ScriptCamera*) { if (cam()) cam()->mousecamstyle = v; }

void setTarget(CBlob* blob, ScriptCamera*)
{
    if (CCamera* c = cam())
        c->setTarget(blob);
    releaseHandle(blob);
}
CBlob* getTarget(ScriptCamera*) { return handOut(cam() ? cam()->getTarget() : nullptr); }
void setLocked(bool locked, ScriptCamera*) { if (cam()) cam()->setLocked(locked); }
bool isLocked(ScriptCamera*) { return cam() && cam()->isLocked(); }
Vec2f getInterpolationOffset(ScriptCamera*) { return cam() ? cam()->getInterpolationOffset() : Vec2f(0, 0); }
void setRotationZ(f32 z, ScriptCamera*) { if (cam()) cam()->setRotation(z); }
void setRotationXYZ(f32 x, f32 y, f32 z, ScriptCamera*) { if (cam()) cam()->setRotation(x, y, z); }
f32 getRotation(ScriptCamera*) { return cam() ? cam()->getRotation() : 0.0f; }
void setPosition(Vec2f pos, ScriptCamera*) { if (cam()) cam()->setPosition(pos); }
Vec2f getPosition(ScriptCamera*) { return cam() ? cam()->getPosition() : Vec2f(0, 0); }
} // namespace

void registerCameraScriptType(asIScriptEngine* engine)
{
    ScriptRegistration reg(engine, "CCamera");
    reg.check(engine->RegisterObjectType("CCamera", 0, asOBJ_REF | asOBJ_NOCOUNT), "CCamera");
    const asDWORD last = asCALL_CDECL_OBJLAST;
    reg.method("f32 get_targetDistance()", asFUNCTION(getTargetDistance), last);
    reg.method("void set_targetDistance(f32)", asFUNCTION(setTargetDistance), last);
    reg.method("f32 get_targetFactor()", asFUNCTION(getTargetFactor), last);
    reg.method("void set_targetFactor(f32)", asFUNCTION(setTargetFactor), last);
    reg.method("f32 get_mouseFactor()", asFUNCTION(getMouseFactor), last);
    reg.method("void set_mouseFactor(f32)", asFUNCTION(setMouseFactor), last);
    reg.method("f32 get_posLag()", asFUNCTION(getPosLag), last);
    reg.method("void set_posLag(f32)", asFUNCTION(setPosLag), last);
    reg.method("int get_mousecamstyle()", asFUNCTION(getMouseCamStyle), last);
    reg.method("void set_mousecamstyle(int)", asFUNCTION(setMouseCamStyle), last);
    reg.method("void setTarget( CBlob@ blob)", asFUNCTION(setTarget), last);
    reg.method("CBlob@ getTarget()", asFUNCTION(getTarget), last);
    reg.method("void setLocked( bool locked )", asFUNCTION(setLocked), last);
    reg.method("bool isLocked()", asFUNCTION(isLocked), last);
    reg.method("Vec2f getInterpolationOffset()", asFUNCTION(getInterpolationOffset), last);
    reg.method("void setRotation( f32 z )", asFUNCTION(setRotationZ), last);
    reg.method("void setRotation( f32 x, f32 y, f32 z )", asFUNCTION(setRotationXYZ), last);
    reg.method("f32 getRotation()", asFUNCTION(getRotation), last);
    reg.method("void setPosition( Vec2f pos )", asFUNCTION(setPosition), last);
    reg.method("Vec2f getPosition()", asFUNCTION(getPosition), last);
}

void registerGetCameraFunction(asIScriptEngine* engine)
{
    ScriptRegistration reg(engine, "CCamera");
    reg.function("CCamera@ getCamera()", asFUNCTION(getCameraHandle));
}
