/*
 * Exposes the camera to AngelScript by using the address of the shared script values as the script
 * object. Properties read and write that static struct by offset, while methods ignore the object
 * they are given and look up the current camera on each call. The type must be registered before
 * getCamera, whose declaration names it.
 */
#include "gfx/CameraBindings.h"

#include <angelscript.h>

#include <cstddef>

#include "app/CoreTypes.h"
#include "blob/Blob.h"
#include "blob/BlobScriptHandles.h"
#include "gfx/Camera.h"
#include "gfx/script/ScriptRegistration.h"

using namespace AngelScript;

namespace {
// What every CCamera@ points at: the camera's script values, which outlive
// any one camera; the methods reach the camera of the moment.
using ScriptCamera = CameraScriptValues;

CCamera* cam() { return getCurrentCamera(); }

// The address is the same for every camera, so handles taken from different cameras compare equal.
ScriptCamera* getCameraHandle() { return getCurrentCamera() ? &cameraScriptValues() : nullptr; }

void setTarget(CBlob* blob, ScriptCamera*)
{
    if (CCamera* c = cam())
        c->setTarget(blob);
    // Runs with or without a camera, because AngelScript leaves a handle argument for the called
    // function to release. It comes after setTarget, which still uses the blob.
    releaseHandle(blob);
}
CBlob* getTarget(ScriptCamera*) { return handOut(cam() ? cam()->getTarget() : nullptr); }
void setLocked(bool locked, ScriptCamera*) { if (cam()) cam()->setLocked(locked); }
// Without a camera this answers false and skips the warning that CCamera::isLocked prints.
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
    // The object is static, so it is registered without reference counting and no script handle
    // can end it.
    reg.check(engine->RegisterObjectType("CCamera", 0, asOBJ_REF | asOBJ_NOCOUNT), "CCamera");
    // The object pointer is passed after the script's arguments, hence the trailing ScriptCamera
    // parameter of each method.
    const asDWORD last = asCALL_CDECL_OBJLAST;
    // Offsets are taken in CameraScriptValues, not CCamera, and each declared type must match the
    // width of its field.
    auto field = [&](const char* decl, size_t offset) {
        reg.check(engine->RegisterObjectProperty("CCamera", decl, int(offset)), decl);
    };
    field("f32 targetDistance", offsetof(CameraScriptValues, targetDistance));
    field("f32 targetFactor", offsetof(CameraScriptValues, targetFactor));
    field("f32 mouseFactor", offsetof(CameraScriptValues, mouseFactor));
    field("f32 posLag", offsetof(CameraScriptValues, posLag));
    field("int mousecamstyle", offsetof(CameraScriptValues, mousecamstyle));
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
