/*
 * Exposes a blob's physics shape to AngelScript: its methods, some of its raw fields and three
 * small record types reached from it. A script call to one of the shape's own methods lands in a
 * free function that takes the object last and passes the work to CShape. Handles given to scripts
 * are counted before they leave, while fields are read and written straight in memory through
 * registered offsets. Registration checks that the vector and blob types exist, then adds types
 * first and members after, because member declarations name those types.
 */
#include "components/ShapeScriptBindings.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include <angelscript.h>

#include "blob/Blob.h"
#include "blob/BlobScriptHandles.h"
#include "components/ComponentScriptRefs.h"
#include "components/Shape.h"
#include "app/ProcessRole.h"
#include "script/ScriptHolder.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"
#include "script_bindings/NativeArray.h"

using namespace AngelScript;

namespace {
using Vec2fArray = NativeArray<Vec2f>;

// Offset of a member inside a class with virtual functions, measured on a
// probe address (offsetof is only defined for standard-layout classes).
template <typename Class, typename Member>
int memberOffset(Member Class::*member)
{
    // Only addresses are formed from the probe: no Class object is built and no memory is read, so
    // one byte of storage is enough. The shifted address stays aligned, since 0x1000 is a multiple
    // of every power of two up to 4096.
    alignas(Class) static char probe[1];
    auto* object = reinterpret_cast<Class*>(reinterpret_cast<std::uintptr_t>(probe) + 0x1000);
    // Char pointers make the difference a count of bytes, the unit RegisterObjectProperty expects:
    // a member 24 bytes into the object gives 24.
    return int(reinterpret_cast<char*>(&(object->*member)) - reinterpret_cast<char*>(object));
}

// The points of a script array, read through its checked element access.
std::vector<Vec2f> pointsOf(Vec2fArray& array)
{
    // The points are copied, so what the shape receives no longer depends on the script's array.
    // An empty array gives an empty vector.
    std::vector<Vec2f> points;
    // An element whose access yields null is left out, so the result can be shorter than the
    // array: of three elements with a null second one, the first and third remain, in order.
    for (unsigned i = 0; i < array.length(); ++i)
        if (const Vec2f* point = array.opIndex(int(i)))
            points.push_back(*point);
    return points;
}

// A script releases the CBlob@ it receives, so the blob goes out through handOut and not as the
// bare member pointer.
CBlob* shapeBlob(CShape* self) { return handOut(self->blob); }
void shapeServerSetActive(bool on, CShape* self) { self->server_SetActive(on); }
bool shapeIsActive(CShape* self) { return self->isActive(); }
void shapeSetPosition(Vec2f pos, CShape* self) { self->SetPosition(pos); }
void shapeSetVelocity(Vec2f vel, CShape* self) { self->SetVelocity(vel); }
Vec2f shapePosition(CShape* self) { return self->getPosition(); }
Vec2f shapeOffsettedPosition(CShape* self) { return self->getOffsettedPosition(); }
Vec2f shapeVelocity(CShape* self) { return self->getVelocity(); }
void shapeSetAngleDegrees(f32 angle, CShape* self) { self->SetAngleDegrees(angle); }
f32 shapeAngleDegrees(CShape* self) { return self->getAngleDegrees(); }
void shapeSetAngularVelocity(f32 vel, CShape* self) { self->SetAngularVelocity(vel); }
f32 shapeAngularVelocity(CShape* self) { return self->getAngularVelocity(); }
// The handle points inside the shape, so the reference is taken on the shape first, and the
// address of vars is returned only if that gave a shape. Otherwise the script gets a null handle.
ShapeVars* shapeVars(CShape* self) { return handOutComponent(self) ? &self->vars : nullptr; }
ShapeConsts* shapeConsts(CShape* self) { return handOutComponent(self) ? &self->consts : nullptr; }
void shapeSetRotationsAllowed(bool allowed, CShape* self) { self->SetRotationsAllowed(allowed); }
bool shapeRotationsAllowed(CShape* self) { return self->isRotationsAllowed(); }
void shapeSetGravityScale(f32 scale, CShape* self) { self->SetGravityScale(scale); }
f32 shapeGravityScale(CShape* self) { return self->getGravityScale(); }
void shapeSetOffset(Vec2f offset, CShape* self) { self->SetOffset(offset); }
Vec2f shapeOffset(CShape* self) { return self->getOffset(); }
void shapeSetCenterOfMassOffset(Vec2f com, CShape* self) { self->SetCenterOfMassOffset(com); }
void shapeSetMass(f32 mass, CShape* self) { self->SetMass(mass); }
void shapeSetStatic(bool on, CShape* self) { self->SetStatic(on); }
bool shapeIsStatic(CShape* self) { return self->isStatic(); }
void shapeSetAngleRadians(f32 angle, CShape* self) { self->SetAngleRadians(angle); }
f32 shapeAngleRadians(CShape* self) { return self->getAngleRadians(); }
f32 shapeCurrentSupport(CShape* self) { return self->getCurrentSupport(); }
void shapePutOnGround(CShape* self) { self->PutOnGround(); }
void shapeResolveInsideMapCollision(CShape* self) { self->ResolveInsideMapCollision(); }
void shapeAddPlatformDirection(Vec2f direction, f32 limit, bool ignoreRotations, CShape* self)
{
    self->AddPlatformDirection(direction, limit, ignoreRotations);
}
ShapePlatformDirection* shapePlatformDirection(int index, CShape* self)
{
    ShapePlatformDirection* record = self->getPlatformDirection(index);
    // The script gives this reference back through platformDirectionRelease. Without the AddRef,
    // that release would take away a reference the script never held.
    if (record)
        record->AddRef();
    return record;
}
void platformDirectionAddRef(ShapePlatformDirection* self) { self->AddRef(); }
void platformDirectionRelease(ShapePlatformDirection* self) { self->Release(); }
void shapeRemovePlatformDirection(int index, CShape* self) { self->RemovePlatformDirection(index); }
bool shapeOverlappingTileSolid(bool edges, CShape* self) { return self->isOverlappingTileSolid(edges); }
bool shapeOverlappingTileBackground(bool edges, CShape* self) { return self->isOverlappingTileBackground(edges); }
// A null array is ignored, while an empty one still reaches AddShape, with no points. The array is
// not released here: an &in argument stays the engine's to clean up.
void shapeAddShape(Vec2fArray* points, CShape* self)
{
    if (points)
        self->AddShape(pointsOf(*points));
}
void shapeSetShape(Vec2fArray* points, CShape* self)
{
    if (points)
        self->SetShape(pointsOf(*points));
}
void shapeRemoveShape(int index, CShape* self) { self->RemoveShape(index); }
f32 shapeFriction(CShape* self) { return self->getFriction(); }
f32 shapeElasticity(CShape* self) { return self->getElasticity(); }
f32 shapeDrag(CShape* self) { return self->getDrag(); }
void shapeSetFriction(f32 value, CShape* self) { self->setFriction(value); }
void shapeSetElasticity(f32 value, CShape* self) { self->setElasticity(value); }
void shapeSetDrag(f32 value, CShape* self) { self->setDrag(value); }
void shapeSetTileValueLegacy(CShape* self) { self->SetTileValue_Legacy(); }
void shapeBoundingRect(Vec2f& topLeft, Vec2f& bottomRight, CShape* self)
{
    // Read once, so both corners come from the same rectangle. Left 8, top 16, right 24 and bottom
    // 40 become (8, 16) and (24, 40).
    const ShapeRect r = self->getBoundingRect();
    topLeft = Vec2f(f32(r.left), f32(r.top));
    bottomRight = Vec2f(f32(r.right), f32(r.bottom));
}
f32 shapeWidth(CShape* self) { return self->getWidth(); }
f32 shapeHeight(CShape* self) { return self->getHeight(); }
void shapeUpdateStaticBody(CShape* self) { self->UpdateStaticBody(); }
void shapeUpdateBody(CShape* self) { self->UpdateBody(); }
// The object here is the blob, not the shape: this serves the getter registered on CBlob.
CShape* blobShape(CBlob* self) { return handOutComponent(self->shape); }
} // namespace

// Run this once per engine, after Vec2f and CBlob are registered. The check on
// ShapePlatformDirection covers only that type and its counting; properties and methods are added
// without asking whether they exist.
void RegisterCShapeBindings()
{
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* engine = manager ? manager->getEngine() : nullptr;
    // Vec2f stands in many declarations below and CBlob receives the shape getter, so if either is
    // unknown nothing is registered, rather than half a shape. A missing manager or engine ends
    // the same way.
    if (!engine || !engine->GetTypeInfoByName("Vec2f") || !engine->GetTypeInfoByName("CBlob"))
        return;
    // The blob's interface may have named the shape already (for its getter);
    // registering a type again would fail the engine's configuration. The
    // shape and its records count on the blob; a platform direction counts
    // on its own.
    registerRecordType<CShape, ShapeConsts, &CShape::consts>(engine, "ShapeConsts");
    registerRecordType<CShape, ShapeVars, &CShape::vars>(engine, "ShapeVars");
    // The engine parses a declaration when it is registered, so CShape and its records must be
    // known before a line such as "ShapeVars@ getVars( )" is reached.
    registerComponentType<CShape>(engine, "CShape");
    if (!engine->GetTypeInfoByName("ShapePlatformDirection")) {
        // Size 0 goes with asOBJ_REF, because scripts hold such objects by reference. No factory
        // is registered here; scripts obtain a record from getPlatformDirection.
        engine->RegisterObjectType("ShapePlatformDirection", 0, asOBJ_REF);
        engine->RegisterObjectBehaviour("ShapePlatformDirection", asBEHAVE_ADDREF, "void f()",
                                        asFUNCTION(platformDirectionAddRef), asCALL_CDECL_OBJLAST);
        engine->RegisterObjectBehaviour("ShapePlatformDirection", asBEHAVE_RELEASE, "void f()",
                                        asFUNCTION(platformDirectionRelease), asCALL_CDECL_OBJLAST);
    }

    // Offsets count from the pointer a script handle carries. For ShapeConsts and ShapeVars that
    // is the record's address inside the shape, so they are measured from the record and not from
    // CShape.
    auto property = [&](const char* type, const char* decl, int offset) {
        engine->RegisterObjectProperty(type, decl, offset);
    };
    // The engine accesses the bytes at an offset without converting them, so the declared type
    // must match the member in size and layout. Changing a member's type means changing its
    // declaration here too.
    const char* C = "ShapeConsts";
    property(C, "f32 mass", offsetof(ShapeConsts, mass));
    property(C, "f32 radius", offsetof(ShapeConsts, radius));
    property(C, "f32 buoyancy", offsetof(ShapeConsts, buoyancy));
    property(C, "bool collidable", offsetof(ShapeConsts, collidable));
    property(C, "bool lightPasses", offsetof(ShapeConsts, lightPasses));
    property(C, "bool mapCollisions", offsetof(ShapeConsts, mapCollisions));
    property(C, "bool background", offsetof(ShapeConsts, background));
    property(C, "bool snapToGrid", offsetof(ShapeConsts, snapToGrid));
    property(C, "bool rotates", offsetof(ShapeConsts, rotates));
    property(C, "bool platform", offsetof(ShapeConsts, platform));
    property(C, "bool transports", offsetof(ShapeConsts, transports));
    property(C, "bool bullet", offsetof(ShapeConsts, bullet));
    property(C, "bool collideWhenAttached", offsetof(ShapeConsts, collideWhenAttached));
    property(C, "bool waterPasses", offsetof(ShapeConsts, waterPasses));
    property(C, "bool isFlammable", offsetof(ShapeConsts, isFlammable));
    property(C, "bool tileLightSource", offsetof(ShapeConsts, tileLightSource));
    // Declared as one byte to match its member; as an int, a script's read would also take in the
    // three bytes that follow.
    property(C, "u8 support", offsetof(ShapeConsts, support));
    property(C, "f32 net_threshold_multiplier", offsetof(ShapeConsts, net_threshold_multiplier));

    const char* V = "ShapeVars";
    // A script's write to these fields changes memory only and runs no CShape method, unlike
    // SetPosition and SetVelocity below.
    property(V, "Vec2f pos", offsetof(ShapeVars, pos));
    property(V, "Vec2f oldpos", offsetof(ShapeVars, oldpos));
    property(V, "Vec2f vel", offsetof(ShapeVars, vel));
    property(V, "Vec2f oldvel", offsetof(ShapeVars, oldvel));
    property(V, "f32 angvel", offsetof(ShapeVars, angvel));
    property(V, "f32 oldangvel", offsetof(ShapeVars, oldangvel));
    property(V, "bool onground", offsetof(ShapeVars, onground));
    property(V, "bool onladder", offsetof(ShapeVars, onladder));
    property(V, "bool onwall", offsetof(ShapeVars, onwall));
    property(V, "bool onceiling", offsetof(ShapeVars, onceiling));
    property(V, "bool onmap", offsetof(ShapeVars, onmap));
    property(V, "f32 waterDragScale", offsetof(ShapeVars, waterDragScale));
    property(V, "Vec2f groundNormal", offsetof(ShapeVars, groundNormal));
    property(V, "bool inwater", offsetof(ShapeVars, inwater));
    property(V, "bool old_inwater", offsetof(ShapeVars, old_inwater));
    property(V, "bool infire", offsetof(ShapeVars, infire));
    property(V, "bool old_infire", offsetof(ShapeVars, old_infire));
    property(V, "f32 totalImpulse", offsetof(ShapeVars, totalImpulse));
    property(V, "f32 frictionImpulse", offsetof(ShapeVars, frictionImpulse));
    property(V, "int customData", offsetof(ShapeVars, customData));
    property(V, "bool isladder", offsetof(ShapeVars, isladder));

    const char* P = "ShapePlatformDirection";
    property(P, "Vec2f direction", offsetof(ShapePlatformDirection, direction));
    property(P, "f32 angleLimit", offsetof(ShapePlatformDirection, angleLimit));
    property(P, "bool ignore_rotations", offsetof(ShapePlatformDirection, ignore_rotations));

    const char* T = "CShape";
    // With asCALL_CDECL_OBJLAST the object follows the declared arguments: AddPlatformDirection(d,
    // 45, true) arrives as shapeAddPlatformDirection(d, 45, true, shape). The compiler does not
    // compare the text with the function, so a wrapper's parameters must be kept in step with its
    // declaration by hand.
    auto m = [&](const char* decl, const asSFuncPtr& f) {
        engine->RegisterObjectMethod(T, decl, f, asCALL_CDECL_OBJLAST);
    };
    m("CBlob@ getBlob()", asFUNCTION(shapeBlob));
    m("void server_SetActive(bool active)", asFUNCTION(shapeServerSetActive));
    // The const lets scripts call this through a const handle; the getters declared below without
    // it need a non-const one.
    m("bool isActive() const", asFUNCTION(shapeIsActive));
    RegisterScriptHolderMethods(engine, T, scriptHolderOffset<CShape>());
    // CShape's own fields go through memberOffset, while the plain records above use offsetof.
    property(T, "bool doTickScripts", memberOffset(&CShape::doTickScripts));
    property(T, "bool checkCollisionsAgain", memberOffset(&CShape::checkCollisionsAgain));
    m("void SetPosition( Vec2f pos )", asFUNCTION(shapeSetPosition));
    // The parameter name matters only to scripts that name their arguments; the binding goes by
    // position and type.
    m("void SetVelocity( Vec2f pos )", asFUNCTION(shapeSetVelocity));
    m("Vec2f getPosition()", asFUNCTION(shapePosition));
    m("Vec2f getOffsettedPosition()", asFUNCTION(shapeOffsettedPosition));
    m("Vec2f getVelocity()", asFUNCTION(shapeVelocity));
    m("void SetAngleDegrees( f32 angle )", asFUNCTION(shapeSetAngleDegrees));
    m("f32 getAngleDegrees()", asFUNCTION(shapeAngleDegrees));
    m("void SetAngularVelocity( f32 vel )", asFUNCTION(shapeSetAngularVelocity));
    m("f32 getAngularVelocity()", asFUNCTION(shapeAngularVelocity));
    m("ShapeVars@ getVars( )", asFUNCTION(shapeVars));
    m("ShapeConsts@ getConsts( )", asFUNCTION(shapeConsts));
    m("void SetRotationsAllowed( bool allowed )", asFUNCTION(shapeSetRotationsAllowed));
    m("bool isRotationsAllowed()", asFUNCTION(shapeRotationsAllowed));
    m("void SetGravityScale( f32 scale )", asFUNCTION(shapeSetGravityScale));
    m("f32 getGravityScale()", asFUNCTION(shapeGravityScale));
    m("void SetOffset( Vec2f offset )", asFUNCTION(shapeSetOffset));
    m("Vec2f getOffset()", asFUNCTION(shapeOffset));
    m("void SetCenterOfMassOffset( Vec2f COM )", asFUNCTION(shapeSetCenterOfMassOffset));
    m("void SetMass(f32 mass)", asFUNCTION(shapeSetMass));
    m("void SetStatic( bool static )", asFUNCTION(shapeSetStatic));
    m("bool isStatic()", asFUNCTION(shapeIsStatic));
    m("void SetAngleRadians( f32 angle )", asFUNCTION(shapeSetAngleRadians));
    m("f32 getAngleRadians()", asFUNCTION(shapeAngleRadians));
    // These are live fields as well: a script reads the current value and can overwrite it.
    property(T, "s32 aircount", memberOffset(&CShape::aircount));
    property(T, "f32 vellen", memberOffset(&CShape::vellen));
    m("f32 getCurrentSupport()", asFUNCTION(shapeCurrentSupport));
    m("void PutOnGround()", asFUNCTION(shapePutOnGround));
    m("void ResolveInsideMapCollision()", asFUNCTION(shapeResolveInsideMapCollision));
    m("void AddPlatformDirection( Vec2f direction, f32 angleLimit, bool ignore_rotations )",
      asFUNCTION(shapeAddPlatformDirection));
    // With a plain @ the engine adds no reference to a returned handle, so it relies on the AddRef
    // made in shapePlatformDirection.
    m("ShapePlatformDirection@ getPlatformDirection( int index )", asFUNCTION(shapePlatformDirection));
    m("void RemovePlatformDirection( int index )", asFUNCTION(shapeRemovePlatformDirection));
    m("bool isOverlappingTileSolid( bool edgesTouching )", asFUNCTION(shapeOverlappingTileSolid));
    m("bool isOverlappingTileBackground( bool edgesTouching )", asFUNCTION(shapeOverlappingTileBackground));
    // The array arrives as a pointer, which is why the wrapper takes Vec2fArray* and can test it
    // for null.
    m("void AddShape( Vec2f[] &in points )", asFUNCTION(shapeAddShape));
    m("void SetShape( Vec2f[] &in points )", asFUNCTION(shapeSetShape));
    m("void RemoveShape( int index )", asFUNCTION(shapeRemoveShape));
    m("f32 getFriction()", asFUNCTION(shapeFriction));
    m("f32 getElasticity()", asFUNCTION(shapeElasticity));
    m("f32 getDrag()", asFUNCTION(shapeDrag));
    m("void setFriction(f32 friction)", asFUNCTION(shapeSetFriction));
    m("void setElasticity(f32 elasticity)", asFUNCTION(shapeSetElasticity));
    m("void setDrag(f32 drag)", asFUNCTION(shapeSetDrag));
    m("void SetTileValue_Legacy()", asFUNCTION(shapeSetTileValueLegacy));
    // The wrapper fills both &out references without reading them, so the values the script's
    // variables had before do not matter.
    m("void getBoundingRect(Vec2f &out topLeft, Vec2f &out bottomRight)", asFUNCTION(shapeBoundingRect));
    m("f32 getWidth()", asFUNCTION(shapeWidth));
    m("f32 getHeight()", asFUNCTION(shapeHeight));
    m("void UpdateStaticBody()", asFUNCTION(shapeUpdateStaticBody));
    m("void UpdateBody()", asFUNCTION(shapeUpdateBody));

    // Read-only: a script that could write the field would replace the
    // engine's own pointer to the blob's shape.
    engine->RegisterObjectMethod("CBlob", "CShape@ get_shape()", asFUNCTION(blobShape), asCALL_CDECL_OBJLAST);
}
