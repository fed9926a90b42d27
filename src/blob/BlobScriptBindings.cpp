/*
 * Exposes CBlob to AngelScript: it registers the script-side methods, properties and global
 * functions and supplies the small C++ functions behind them. A script call enters one of these
 * functions with the blob as its last argument; the function tests what the call needs, such as a
 * shape, a server process or a blob that is not detached, and forwards to the blob or one of its
 * components. Blob handles are counted by hand in both directions: Arg gives back what a script
 * passed in, while handOut and appendHandle count what goes out. RegisterCBlobScriptInterface ties
 * the declarations to the functions, and needs the engine to exist with the CBlob type already
 * registered.
 */
#include "blob/BlobScriptBindings.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <angelscript.h>

#include "rules/WorldState.h"
#include "blob/Blob.h"
#include "blob/BlobHud.h"
#include "blob/BlobScriptHandles.h"
#include "components/Movement.h"
#include "components/Attachment.h"
#include "components/Shape.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "data/DataFolderPath.h"
#include "script/PropertyHolder.h"
#include "app/ProcessRole.h"
#include "rules/Player.h"
#include "script/ScriptArray.h"
#include "script/ScriptHolder.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"
#include "script/ScriptTrace.h"
#include "script_bindings/FastMaths.h"
#include "script_bindings/NativeArray.h"

using namespace AngelScript;

namespace {
// Where a base part sits inside CBlob: pointer arithmetic only, on storage
// that holds no object (so the dynamic-type check stays off).
template <typename Base>
__attribute__((no_sanitize("undefined"))) int baseOffset()
{
    // A real, aligned, non-null address is needed here: static_cast of a null pointer to a base
    // yields null again, which would make the offset of any base come out as 0. The bytes
    // themselves are not read.
    alignas(CBlob) static char probe[sizeof(CBlob)];
    CBlob* blob = reinterpret_cast<CBlob*>(probe);
    // The cast to Base moves the pointer to where that part begins, and the difference in bytes is
    // the offset. If Base began 16 bytes into CBlob, this would return 16. It holds for ordinary
    // bases; the place of a virtual base is looked up through a live object, which the probe is
    // not.
    return static_cast<int>(reinterpret_cast<char*>(static_cast<Base*>(blob)) - reinterpret_cast<char*>(blob));
}

// ---- Handles -------------------------------------------------------------------

void blobAddRef(CBlob* self) { self->AddScriptRef(); }
void blobRelease(CBlob* self) { self->ReleaseScriptRef(); }

// A blob handle argument: the callee owns its reference and gives it back
// when the call is over.
struct Arg
{
    // Takes over the reference the script engine already added for the call, so nothing is counted
    // here. Adding one would leave the blob with a reference nobody gives back.
    explicit Arg(CBlob* b) : blob(b) {}
    ~Arg()
    {
        // A script may pass a null handle, which carries no reference.
        if (blob)
            blob->ReleaseScriptRef();
    }
    // A copy would release the same reference a second time when it goes out of scope.
    Arg(const Arg&) = delete;
    Arg& operator=(const Arg&) = delete;
    CBlob* blob;
};

// A handle to an array argument: the same, for the list queries.
struct ArrayArg
{
    explicit ArrayArg(ScriptArray* a) : array(a) {}
    ~ArrayArg()
    {
        // A null list handle reaches the list queries too, so the guard is built first and the
        // query tests for null afterwards.
        if (array)
            array->Release();
    }
    // As with Arg, one guard stands for one reference, so it must not be copied.
    ArrayArg(const ArrayArg&) = delete;
    ArrayArg& operator=(const ArrayArg&) = delete;
    ScriptArray* array;
};

// A script-visible live blob: alive, not dead, not detached.
bool isLive(CBlob* blob) { return blob && !blob->isDetached() && blob->isAlive() && !blob->isDead(); }

// ---- Scripts, activity and initialisation ----------------------------------

void blobServerSetActive(bool active, CBlob* self)
{
    // A process that does not host the server leaves the flag as it is, and the script gets no
    // sign of it, as the call returns nothing.
    if (processHostsServer())
        self->SetActive(active);
}
bool blobIsActive(CBlob* self) { return self->activeFlag; }
void blobInit(CBlob* self)
{
    // Loads the config into the blob. This is how a script can finish a blob it got from
    // server_CreateBlobNoInit. A detached blob is left untouched.
    if (!self->isDetached())
        self->LoadConfig();
}

// ---- Health, position, motion --------------------------------------------------

f32 blobHealth(CBlob* self) { return self->health; }
f32 blobInitialHealth(CBlob* self) { return self->initialHealth; }
Vec2f blobPosition(CBlob* self) { return self->getPosition(); }
// The old position is kept by the shape. A blob without one reports its present position, so a
// script that subtracts the two sees no movement.
Vec2f blobOldPosition(CBlob* self) { return self->shape ? self->shape->vars.oldpos : self->position; }
Vec2f blobInterpolatedPosition(CBlob* self) { return self->getInterpolatedPosition(); }
void blobSetPosition(Vec2f pos, CBlob* self) { self->setPosition(pos); }
Vec2f blobVelocity(CBlob* self) { return self->getVelocity(); }
// Falls back in the same way as blobOldPosition: without a shape the old velocity equals the
// blob's velocity field, and the change between them is zero.
Vec2f blobOldVelocity(CBlob* self) { return self->shape ? self->shape->vars.oldvel : self->velocity; }
void blobSetVelocity(Vec2f vel, CBlob* self) { self->setVelocity(vel); }
void blobAddForce(Vec2f force, CBlob* self)
{
    if (self->shape)
        self->shape->AddForce(force);
}
void blobAddForceAtPosition(Vec2f force, Vec2f pos, CBlob* self)
{
    if (self->shape)
        self->shape->AddForceAtPosition(force, pos);
}
void blobAddTorque(f32 torque, CBlob* self)
{
    // Torque is added straight to the angular velocity, with no division by mass and no time step.
    // At a velocity of 2, a torque of 0.5 gives 2.5, and a second call in the same tick gives 3.
    if (self->shape)
        self->shape->SetAngularVelocity(self->shape->getAngularVelocity() + torque);
}
f32 blobRadius(CBlob* self) { return self->getRadius(); }
// Width and height are read from the shape and are 0 without one, whereas blobRadius asks the blob
// itself and leaves that case to it.
f32 blobWidth(CBlob* self) { return self->shape ? self->shape->getWidth() : 0.0f; }
f32 blobHeight(CBlob* self) { return self->shape ? self->shape->getHeight() : 0.0f; }
void blobSetAngleDegrees(f32 angle, CBlob* self)
{
    if (self->shape)
        self->shape->SetAngleDegrees(angle);
}
f32 blobAngleDegrees(CBlob* self) { return self->shape ? self->shape->getAngleDegrees() : 0.0f; }
// Converts to degrees and uses the degree setter, so the shape is tested in one place. An angle of
// 1.5707963 becomes about 90.
void blobSetAngleRadians(f32 angle, CBlob* self) { blobSetAngleDegrees(angle * 180.0f / 3.14159265f, self); }
f32 blobAngleRadians(CBlob* self) { return self->shape ? self->shape->getAngleRadians() : 0.0f; }
void blobSetAngularVelocity(f32 vel, CBlob* self)
{
    if (self->shape)
        self->shape->SetAngularVelocity(vel);
}
f32 blobAngularVelocity(CBlob* self) { return self->shape ? self->shape->getAngularVelocity() : 0.0f; }
// Reads the constant directly, but blobSetMass goes through SetMass. Keep writes on that path, so
// that whatever the shape does on a change of mass is not skipped.
f32 blobMass(CBlob* self) { return self->shape ? self->shape->consts.mass : 0.0f; }
void blobSetMass(f32 mass, CBlob* self)
{
    if (self->shape)
        self->shape->SetMass(mass);
}
void blobServerDie(CBlob* self)
{
    // Death is requested as a MSG_DIE message with an empty body; nothing on the blob is changed
    // here directly. Clients and detached blobs send nothing.
    if (processHostsServer() && !self->isDetached())
        self->SendMessage(MSG_DIE, CBitStream(), false);
}
bool blobIsCollidable(CBlob* self) { return self->shape && self->shape->isCollidable(); }
bool blobIsLadder(CBlob* self) { return self->shape && self->shape->vars.isladder; }
bool blobIsPlatform(CBlob* self) { return self->shape && self->shape->consts.platform; }
bool blobIsFacingLeft(CBlob* self) { return self->isFacingLeft(); }
void blobSetFacingLeft(bool left, CBlob* self) { self->SetFacingLeft(left); }
// The flag is a template argument, so each one becomes a plain function of its own whose address
// can be registered, with no wrapper to write per flag. A blob without a shape answers false,
// whichever flag is asked for.
template <bool ShapeVars::*Field>
bool shapeFlag(CBlob* self)
{
    return self->shape && self->shape->vars.*Field;
}
Vec2f blobGroundNormal(CBlob* self) { return self->shape ? self->shape->vars.groundNormal : Vec2f(0.0f, 0.0f); }
// Being carried in an inventory overrides the shape's flag: such a blob reports that it is not in
// water even if the flag is set.
bool blobIsInWater(CBlob* self) { return !self->isInInventory() && shapeFlag<&ShapeVars::inwater>(self); }
// The count belongs to the movement component, not to the shape as the neighbouring ground and
// wall flags do. A blob without movement reports 0, the same answer as one that has spent no time
// in the air.
int blobAirTime(CBlob* self) { return self->movement ? self->movement->vars.aircount : 0; }
bool blobIsSnapToGrid(CBlob* self) { return self->shape && self->shape->consts.snapToGrid; }
// Tests against a circle around the blob's position, not against the outline of its shape. Both
// sides are squared, which spares a square root. With a radius of 8, an offset of (5, 6) gives 61
// against 64 and is inside, while (6, 6) gives 72 and is outside. A point exactly on the edge
// counts as inside, and a blob without a shape contains no point.
bool blobIsPointInside(Vec2f point, CBlob* self)
{
    if (!self->shape)
        return false;
    const Vec2f d = point - self->getPosition();
    const f32 r = self->getRadius();
    return d.X * d.X + d.Y * d.Y <= r * r;
}

// ---- Inventory -------------------------------------------------------------------

void blobSetInventoryIcon(const std::string& texture, int frame, Vec2f frameDim, CBlob* self)
{
    // The three fields describe one icon and are replaced together. Scripts can also write each of
    // them as a property, in which case keeping name, frame and frame size in step is up to the
    // script.
    self->inventoryIconName = texture;
    self->inventoryIconFrame = frame;
    self->inventoryFrameDimension = frameDim;
}
CBlob* blobIgnoreCollisionBlob(CBlob* self) { return handOut(self->ignoreCollisionBlob); }
bool blobPutIn(CBlob* blob, CBlob* self)
{
    // The guard must be a named local. It then lives until the function returns, so the blob stays
    // referenced while server_PutInInventory works on it, and the release comes after the result
    // is known. The other functions that take a handle rely on the same order.
    Arg a(blob);
    return self->server_PutInInventory(blob);
}
bool blobPutOut(CBlob* blob, CBlob* self)
{
    Arg a(blob);
    return self->server_PutOutInventory(blob);
}
// The blob that comes out is counted for the script, and a null result goes through handOut
// uncounted.
CBlob* blobPutOutNamed(const std::string& name, CBlob* self) { return handOut(self->server_PutOutInventory(name)); }
void blobRemoveFromInventories(CBlob* self)
{
    if (processHostsServer())
        self->RemoveFromInventories();
}
bool blobCanBePutIn(CBlob* blob, CBlob* self)
{
    Arg a(blob);
    return self->canBePutInInventory(blob);
}
bool blobIsInventoryAccessible(CBlob* blob, CBlob* self)
{
    Arg a(blob);
    return self->isInventoryAccessible(blob);
}
void blobServerSetQuantity(s32 value, CBlob* self)
{
    if (!processHostsServer())
        return;
    // The conversion to unsigned folds both ends of the range into one comparison: -1 becomes
    // 4294967295 and fails the same test as 65536, while 0 and 65535 pass.
    const u32 wide = static_cast<u32>(value);
    if (wide >= 65536) {
        // A script may do this every tick: the line and its call stack go out
        // together, at most once every few seconds for each side of the range.
        if (printRefusalLine(value < 0 ? "quantity below zero" : "quantity above the range", ConsoleColour::ERROR,
                             fmt::sprintf("A script has called server_SetQuantity with an invalid value (%d).\n Please "
                                          "make sure its within 0 and 65535.",
                                          value)))
            PrintScriptTrace(asGetActiveContext());
        // A refused value does not leave the old quantity standing and is not cut to the nearest
        // bound: both -1 and 70000 set the quantity to 0.
        self->quantity = 0;
        return;
    }
    // The value is known to be at most 65535 here, so the narrowing loses nothing. It is not
    // compared with maxQuantity.
    self->quantity = static_cast<u16>(wide);
}
u16 blobQuantity(CBlob* self) { return self->quantity; }
u16 blobMaxQuantity(CBlob* self) { return self->maxQuantity; }
std::string blobInventoryName(CBlob* self) { return self->inventoryName; }
void blobSetInventoryName(const std::string& name, CBlob* self) { self->inventoryName = name; }
bool blobIsInInventory(CBlob* self) { return self->isInInventory(); }
// Null when the blob is in no inventory that this field records; otherwise the handle is counted
// like any other that leaves for a script.
CBlob* blobInventoryBlob(CBlob* self) { return handOut(self->inventoryBlob); }
bool blobCanBePickedUp(CBlob* blob, CBlob* self)
{
    Arg a(blob);
    return self->canBePickedUp(blob);
}

// ---- HUD drawing -------------------------------------------------------------------

void blobRenderHUD4(Vec2f offset, f32 angle, SColor colour, int style, CBlob* self)
{
    self->RenderForHUD(offset, angle, colour, style);
}
// The shorter forms turn the sprite as its shape is turned (0 without a shape), in white.
f32 hudAngle(const CBlob* self) { return self->shape ? self->shape->getAngleDegrees() : 0.0f; }
void blobRenderHUD2(Vec2f offset, int style, CBlob* self)
{
    self->RenderForHUD(offset, hudAngle(self), SColor(0xFFFFFFFF), style);
}
void blobRenderHUD1(int style, CBlob* self) { self->RenderForHUD(Vec2f(0, 0), hudAngle(self), SColor(0xFFFFFFFF), style); }

// ---- Touching and overlapping -----------------------------------------------------

int blobTouchingCount(CBlob* self) { return self->getTouchingCount(); }
CBlob* blobTouchingByIndex(int index, CBlob* self) { return handOut(self->getTouchingByIndex(index)); }
Vec2f blobTouchingOffsetByIndex(int index, CBlob* self) { return self->getTouchingOffsetByIndex(index); }
Vec2f blobTouchingOffsetByBlob(CBlob* blob, CBlob* self)
{
    Arg a(blob);
    return self->getTouchingOffsetByBlob(blob);
}
void blobSetTouchingOffsetByBlob(CBlob* blob, Vec2f offset, CBlob* self)
{
    Arg a(blob);
    self->setTouchingOffsetByBlob(blob, offset);
}
void blobSetTouchingOffsetByIndex(int index, Vec2f offset, CBlob* self) { self->setTouchingOffsetByIndex(index, offset); }
bool blobIsOverlapping(CBlob* blob, CBlob* self)
{
    Arg a(blob);
    return self->isOverlapping(blob);
}
bool blobIsOverlappingNamed(const std::string& name, CBlob* self) { return self->isOverlapping(name); }
// Appends the live blobs this one is touching to the script's list. Entries already in the list
// stay, and the result tells whether the list as a whole holds anything: a list that came in with
// two entries gives true even if nothing is added. Scripts that want a fresh answer should pass an
// empty list.
bool blobGetOverlapping(ScriptArray* list, CBlob* self)
{
    ArrayArg held(list);
    if (!list)
        return false;
    // The touching blobs are gathered in a local vector first and filtered afterwards, so
    // detached, dead or not yet alive ones do not reach the script.
    std::vector<CBlob*> touching;
    self->getTouchingBlobs(touching);
    for (CBlob* other : touching)
        if (isLive(other))
            appendHandle(*list, other);
    return list->GetSize() > 0;
}
bool blobDoesCollideWithBlob(CBlob* blob, CBlob* self)
{
    Arg a(blob);
    return self->doesCollideWithBlob(blob);
}

// ---- Attachments and carrying --------------------------------------------------------

bool blobGetAttachmentPoints(ScriptArray* list, CBlob* self)
{
    // The guard stands ahead of both early exits, so the list's reference is given back on those
    // paths as well.
    ArrayArg held(list);
    if (!list || !self->attachment)
        return false;
    for (int i = 0, n = self->getAttachmentPointCount(); i < n; ++i) {
        AttachmentPoint* point = self->getAttachmentPoint(i);
        list->Resize(list->GetSize() + 1);
        // SetValue takes the address of the handle, not the handle itself, because the array's
        // elements are handles. After growing from 2 to 3 entries the new one is written at index
        // 2.
        list->SetValue(list->GetSize() - 1, &point);
    }
    return list->GetSize() > 0;
}
int blobAttachmentPointCount(CBlob* self) { return self->getAttachmentPointCount(); }
// Point handles are counted: a returned one carries its reference, an
// argument's is given back when the call is over.
AttachmentPoint* blobAttachmentPoint(int index, CBlob* self)
{
    AttachmentPoint* point = self->getAttachmentPoint(index);
    // An index for which the blob has no point to give may come back as null, so the reference is
    // taken behind a test.
    if (point)
        point->AddRef();
    return point;
}
struct PointArg
{
    // Plays the part of Arg for attachment points: it adopts the reference the engine passed in
    // and adds none.
    explicit PointArg(AttachmentPoint* p) : point(p) {}
    ~PointArg()
    {
        if (point)
            point->Release();
    }
    // Two guards on one point would release it twice.
    PointArg(const PointArg&) = delete;
    PointArg& operator=(const PointArg&) = delete;
    AttachmentPoint* point;
};
bool blobDetachFrom(CBlob* blob, CBlob* self)
{
    Arg a(blob);
    return self->server_DetachFrom(blob);
}
void blobDetachAll(CBlob* self) { self->server_DetachAll(); }
void blobDetachFromAll(CBlob* self) { self->server_DetachFromAll(); }
bool blobIsAttachedTo(CBlob* blob, CBlob* self)
{
    Arg a(blob);
    return self->isAttachedTo(blob);
}
bool blobIsAttachedToPoint(const std::string& name, CBlob* self) { return self->isAttachedToPoint(name); }
bool blobIsAttached(CBlob* self) { return self->isAttached(); }
bool blobHasAttached(CBlob* self) { return self->hasAttached(); }
Vec2f blobAbsoluteAttachmentPoint(AttachmentPoint* ap, CBlob* self)
{
    // Holds the point until the position has been worked out; releasing it before the call could
    // leave ap without an owner while it is read.
    PointArg held(ap);
    return self->getAbsoluteAttachmentPoint(ap);
}
CBlob* blobCarried(CBlob* self) { return handOut(self->getCarriedBlob()); }
void blobPutCarriedInInventory(CBlob* self) { self->PutCarriedInInventory(); }
void blobDropCarried(CBlob* self) { self->DropCarried(); }
bool blobAttachToNamed(CBlob* blob, const std::string& name, CBlob* self)
{
    Arg a(blob);
    return self->server_AttachTo(blob, name);
}
bool blobAttachToIndex(CBlob* blob, int index, CBlob* self)
{
    Arg a(blob);
    // The cast selects the server_AttachTo overload that takes an index. The two neighbouring
    // functions reach the overloads for a point's name and for an AttachmentPoint.
    return self->server_AttachTo(blob, s32(index));
}
bool blobAttachToPoint(CBlob* blob, AttachmentPoint* ap, CBlob* self)
{
    Arg a(blob);
    // Two handles come in, so two guards are needed. They are released in reverse order of
    // declaration, the point before the blob, both after server_AttachTo has returned.
    PointArg held(ap);
    return self->server_AttachTo(blob, ap);
}

// ---- Interaction buttons and menus -------------------------------------------------------

// A handle handed to a script is counted on the button.
CButton* scriptButton(CButton* button)
{
    // A null button has nothing to count, and without a HUD there is nothing to do the counting;
    // in both cases the pointer is returned as it came. The button creators below pass their
    // result through here, so the count is taken in one place.
    if (button)
        if (IBlobHud* hud = getBlobHud())
            hud->addScriptHandle(button);
    return button;
}
CButton* buttonFrameParams(int frame, Vec2f offset, CBlob* attached, u8 cmd, const std::string& text,
                           CBitStream& params, CBlob* self)
{
    Arg a(attached);
    // The picture comes from the frame number in this form, while the icon forms pass -1 as the
    // frame and give an icon name. The stream is passed by address and belongs to the script call,
    // so that pointer must not be kept beyond it.
    return scriptButton(self->CreateGenericButton(frame, "", offset, attached, cmd, text, &params));
}
CButton* buttonFrame(int frame, Vec2f offset, CBlob* attached, u8 cmd, const std::string& text, CBlob* self)
{
    Arg a(attached);
    // Null marks a button that has no parameters, which differs from one that was given an empty
    // stream.
    return scriptButton(self->CreateGenericButton(frame, "", offset, attached, cmd, text, nullptr));
}
CButton* buttonIconParams(const std::string& icon, Vec2f offset, CBlob* attached, u8 cmd, const std::string& text,
                          CBitStream& params, CBlob* self)
{
    Arg a(attached);
    return scriptButton(self->CreateGenericButton(-1, icon, offset, attached, cmd, text, &params));
}
CButton* buttonIcon(const std::string& icon, Vec2f offset, CBlob* attached, u8 cmd, const std::string& text,
                    CBlob* self)
{
    Arg a(attached);
    return scriptButton(self->CreateGenericButton(-1, icon, offset, attached, cmd, text, nullptr));
}
// The callback forms: the function handle's reference goes to the button.
CButton* buttonFrameCallback(int frame, Vec2f offset, CBlob* attached, asIScriptFunction* cb, const std::string& text,
                             CBlob* self)
{
    Arg a(attached);
    // Only the attached blob has a guard here. Releasing cb as well would take away the reference
    // that the button now holds.
    return scriptButton(self->CreateCallbackButton(frame, "", offset, attached, cb, text));
}
CButton* buttonIconCallback(const std::string& icon, Vec2f offset, CBlob* attached, asIScriptFunction* cb,
                            const std::string& text, CBlob* self)
{
    Arg a(attached);
    return scriptButton(self->CreateCallbackButton(-1, icon, offset, attached, cb, text));
}
void blobClearMenus(CBlob* self) { self->ClearMenus(); }
void blobClearGridMenusExceptInventory(CBlob* self) { self->ClearGridMenusExceptInventory(); }
void blobClearButtons(CBlob* self) { self->ClearButtons(); }
void blobShowInteractButtons(CBlob* self) { self->ShowInteractButtons(); }
bool blobClickInteractButton(CBlob* self) { return self->ClickInteractButton(); }
bool blobClickClosest(Vec2f pos, f32 radius, CBlob* self) { return self->ClickClosestInteractButton(pos, radius); }
void blobCreateInventoryMenu(Vec2f pos, CBlob* self) { self->CreateInventoryMenu(pos); }
void blobCreateBubbleMenu(CBlob* self) { self->CreateBubbleMenu(); }
// The bubble menu of old: these forms have no effect at all.
void blobNothing(CBlob*) {}
void blobAddBubble(const std::string&, int, CBlob*) {}
void blobLoadBubbles(const std::string&, CBlob*) {}
// Nulls tell ClickGridMenu that the caller does not want to know which menu and button were hit;
// blobClickGridMenuOut passes real slots instead.
bool blobClickGridMenu(int button, CBlob* self) { return self->ClickGridMenu(button, nullptr, nullptr); }
bool blobClickGridMenuOut(int button, CGridMenu** menu, CGridButton** gridButton, CBlob* self)
{
    // The click has to come first, since it fills the two slots whose handles are counted below.
    const bool clicked = self->ClickGridMenu(button, menu, gridButton);
    // The handles the script receives are counted.
    if (menu)
        scriptGridMenu(*menu);
    if (gridButton)
        scriptGridButton(*gridButton);
    return clicked;
}

// ---- Minimap, map edges, components ----------------------------------------------------------

void blobSetMinimapVars(const std::string& texture, u16 frame, Vec2f size, CBlob* self)
{
    self->SetMinimapVars(texture, frame, size);
}
void blobSetMinimapOutside(u8 flag, CBlob* self) { self->SetMinimapOutsideBehaviour(flag); }
void blobSetMinimapAlways(bool always, CBlob* self) { self->SetMinimapRenderAlways(always); }
void blobUnsetMinimapVars(CBlob* self) { self->UnsetMinimapVars(); }
// Stores the byte as given and replaces the earlier flags; nothing is merged. To add an edge, a
// script reads the flags, combines them and sets the result.
void blobSetMapEdgeFlags(u8 flags, CBlob* self) { self->mapEdgeFlags = flags; }
u8 blobMapEdgeFlags(CBlob* self) { return self->mapEdgeFlags; }
// A handle to one of the blob's components counts on the blob
// (components/ComponentScriptRefs.h).
template <class C>
C* componentHandle(CBlob* self, C* component)
{
    // A missing component gives null and leaves the blob's count alone. Adding a reference in that
    // case would leak it, because a null handle is never released.
    if (component)
        self->AddScriptRef();
    return component;
}
CSprite* blobSprite(CBlob* self) { return componentHandle(self, self->sprite); }
CShape* blobShape(CBlob* self) { return componentHandle(self, self->shape); }
CMovement* blobMovement(CBlob* self) { return componentHandle(self, self->movement); }
CBrain* blobBrain(CBlob* self) { return componentHandle(self, self->brain); }
CAttachment* blobAttachments(CBlob* self) { return componentHandle(self, self->attachment); }
CInventory* blobInventory(CBlob* self) { return componentHandle(self, self->inventory); }
bool blobServerPickup(CBlob* blob, CBlob* self)
{
    Arg a(blob);
    return self->server_Pickup(blob);
}

// ---- Identity, team, player and input -------------------------------------------------------------

u16 blobNetworkID(CBlob* self) { return self->netId; }
int blobTeamNum(CBlob* self) { return self->teamNum; }
void blobServerSetTeamNum(int team, CBlob* self)
{
    // The team is narrowed to a byte before it is compared and stored: -1 becomes 255 and 258
    // becomes 2. Setting the team the blob already has does nothing, so whatever setTeamNum
    // triggers does not run again for it. Clients and detached blobs are passed over.
    if (processHostsServer() && !self->isDetached() && static_cast<u8>(team) != self->teamNum)
        self->setTeamNum(static_cast<u8>(team));
}
int blobSkinNum(CBlob* self) { return self->skinNum; }
// Keeps the low byte, so 300 is stored as 44. Head numbers have 16 bits, and there 300 stays 300.
void blobSetSkinNum(int n, CBlob* self) { self->skinNum = static_cast<u8>(n); }
int blobHeadNum(CBlob* self) { return self->headNum; }
void blobSetHeadNum(int n, CBlob* self) { self->headNum = static_cast<u16>(n); }
int blobSexNum(CBlob* self) { return self->sexNum; }
void blobSetSexNum(int n, CBlob* self) { self->sexNum = static_cast<u8>(n); }
// Returns a reference to the blob's own string, matching the registered "const string&". It must
// therefore name a stored member; a string computed here would be gone before the script reads it.
// The inventory name and the config name are returned as copies instead.
const std::string& blobName(CBlob* self) { return self->blobName; }
bool blobIsMyPlayer(CBlob* self) { return self->isMyPlayer(); }
int blobMyPlayerIndex(CBlob* self) { return self->getMyPlayerIndex(); }
bool blobIsBot(CBlob* self) { return self->isBot(); }
CControls* blobControls(CBlob* self) { return self->controls; }
std::string blobConfig(CBlob* self) { return self->configName; }
bool blobIsKeyPressed(int key, CBlob* self) { return self->isKeyPressed(key); }
bool blobWasKeyPressed(int key, CBlob* self) { return self->wasKeyPressed(key); }
bool blobIsKeyJustPressed(int key, CBlob* self) { return self->isKeyJustPressed(key); }
bool blobIsKeyJustReleased(int key, CBlob* self) { return self->isKeyJustReleased(key); }
void blobSetKeyPressed(int key, bool pressed, CBlob* self) { self->setKeyPressed(key, pressed); }
Vec2f blobAimPos(CBlob* self) { return self->getAimPos(); }
void blobSetAimPos(Vec2f pos, CBlob* self) { self->setAimPos(pos); }
int blobAimDirection(Vec2f& out, CBlob* self) { return self->getAimDirection(out); }
// Assigns the whole mask. A second call does not add to the first, and a call with 0 lifts what an
// earlier one disabled.
void blobDisableKeys(u16 bits, CBlob* self) { self->disabledKeys = bits; }
void blobDisableMouse(bool disable, CBlob* self) { self->DisableMouse(disable); }
bool blobIsOverlappedAt(Vec2f pos, f32 angle, CBlob* self) { return self->isOverlappedAtPosition(pos, angle); }

// ---- Distance, damage, respawn and death timer ----------------------------------------------------

f32 blobDistanceTo(CBlob* other, CBlob* self)
{
    // Built before the null test so that both ways out of the function run through the same
    // release.
    Arg a(other);
    if (!other)
        return 0.0f;
    // Measures between the two shapes, with (0, 0) standing in for a blob that has no shape. That
    // differs from blobPosition, which asks the blob. Positions (10, 10) and (13, 14) differ by 3
    // and 4, and the distance is about 5.
    const Vec2f p = self->shape ? self->shape->getPosition() : Vec2f(0, 0);
    const Vec2f q = other->shape ? other->shape->getPosition() : Vec2f(0, 0);
    const f32 dx = q.X - p.X, dy = q.Y - p.Y;
    return FastSqrt(dx * dx + dy * dy);
}
void blobHit6(CBlob* blob, Vec2f point, Vec2f vel, f32 damage, u8 data, bool mates, CBlob* self)
{
    Arg a(blob);
    self->server_Hit(blob, point, vel, damage, data, mates);
}
void blobHit5(CBlob* blob, Vec2f point, Vec2f vel, f32 damage, u8 data, CBlob* self)
{
    Arg a(blob);
    // The short form fixes the last argument to false, so team mates are not hurt unless the
    // script uses the long form and asks for it.
    self->server_Hit(blob, point, vel, damage, data, false);
}
void blobHitMap(Vec2f point, Vec2f vel, f32 damage, u8 data, CBlob* self)
{
    self->server_HitMap(point, vel, damage, data);
}
void blobDamage(f32 amount, CBlob* damager, CBlob* self)
{
    Arg a(damager);
    self->Damage(amount, damager);
}
void blobHeal(f32 amount, CBlob* self) { self->server_Heal(amount); }
void blobSetHealth(f32 amount, CBlob* self) { self->server_SetHealth(amount); }
void blobSetDamageOwner(CPlayer* player, CBlob* self)
{
    // The field is changed through SetPlayerRef, which receives its address, and not by plain
    // assignment; keep it so, as the helper is the place where such player references are managed.
    // A detached blob keeps the value it has.
    if (!self->isDetached())
        CActor::SetPlayerRef(&self->damageOwnerPlayer, player);
}
CPlayer* blobDamageOwner(CBlob* self) { return self->damageOwnerPlayer; }
void blobSetRecentDamage(CPlayer* player, f32 damage, CBlob* self)
{
    if (!self->isDetached())
        self->SetPlayerOfRecentDamage(player, damage);
}
CPlayer* blobRecentDamage(CBlob* self) { return self->playerOfRecentDamage; }
bool blobPlayersOfDamage(ScriptArray* list, CBlob* self)
{
    ArrayArg held(list);
    if (!list)
        return false;
    // Players are added after whatever the list already holds, and the result again speaks for the
    // whole list, not just for what was added.
    for (CPlayer* player : self->damagePlayers) {
        list->Resize(list->GetSize() + 1);
        list->SetValue(list->GetSize() - 1, &player);
    }
    return list->GetSize() > 0;
}
// This list and the one for amounts arrive as out arguments, not as handles. No reference comes
// with them, which is why there is no ArrayArg here; adding one would release something the
// function does not own.
bool blobTimesOfDamage(NativeArray<s32>* list, CBlob* self)
{
    if (!list)
        return false;
    list->elements.insert(list->elements.end(), self->damageTimes.begin(), self->damageTimes.end());
    return !list->elements.empty();
}
bool blobAmountsOfDamage(NativeArray<f32>* list, CBlob* self)
{
    if (!list)
        return false;
    list->elements.insert(list->elements.end(), self->damageAmounts.begin(), self->damageAmounts.end());
    return !list->elements.empty();
}
void blobIgnoreCollision(CBlob* blob, CBlob* self)
{
    // The reference is given back even when the detached test skips the call.
    Arg a(blob);
    if (!self->isDetached())
        self->IgnoreCollisionWhileOverlapped(blob, 18);
}
void blobIgnoreCollisionTicks(CBlob* blob, int ticks, CBlob* self)
{
    Arg a(blob);
    if (!self->isDetached())
        self->IgnoreCollisionWhileOverlapped(blob, ticks);
}
Vec2f blobRespawnPosition(CBlob* self) { return self->getRespawnPosition(); }
bool blobCreateRespawnPoint(const std::string& category, Vec2f offset, CBlob* self)
{
    return self->CreateRespawnPoint(category, offset);
}
bool blobSetPlayer(CPlayer* player, CBlob* self) { return self->server_SetPlayer(player); }
void blobMoveInventoryTo(CBlob* blob, CBlob* self)
{
    Arg a(blob);
    self->MoveInventoryTo(blob);
}
CPlayer* blobPlayer(CBlob* self) { return self->getControllerPlayer(); }
// The qualified name calls CBlob's own version directly. blobPlayer makes an ordinary call, so if
// a derived class overrides the method, getPlayer follows the override and getControllerPlayer
// does not.
CPlayer* blobControllerPlayer(CBlob* self) { return self->CBlob::getControllerPlayer(); }
void blobSetTimeToDie(f32 seconds, CBlob* self) { self->server_SetTimeToDie(seconds); }
int blobTicksToDie(CBlob* self) { return self->ticksToDie; }
f32 blobTimeToDie(CBlob* self) { return self->getTimeToDie(); }

// ---- Commands --------------------------------------------------------------------------------------

u8 blobGetCommandID(const std::string& name, CBlob* self) { return self->getCommandID(name); }
u8 blobAddCommandID(const std::string& name, CBlob* self) { return self->addCommandID(name); }
bool blobHasCommandID(const std::string& name, CBlob* self) { return self->hasCommandID(name); }
std::string blobNameFromCommandID(u8 id, CBlob* self) { return self->getNameFromCommandID(id); }
void blobSendCommand(u8 cmd, CBlob* self)
{
    // SendScriptCommand takes a stream by reference, so a command without parameters sends an
    // empty one and follows the same path as a command with them.
    CBitStream empty;
    if (!self->isDetached())
        self->SendScriptCommand(cmd, empty, true);
}
void blobSendCommandParams(u8 cmd, CBitStream& params, CBlob* self)
{
    if (!self->isDetached())
        self->SendScriptCommand(cmd, params, true);
}
void blobSendCommandOnlyServer(u8 cmd, CBitStream& params, CBlob* self)
{
    // Differs from blobSendCommandParams in the last argument alone: false here, true for both
    // forms of SendCommand.
    if (!self->isDetached())
        self->SendScriptCommand(cmd, params, false);
}
void blobSendToPlayerParams(u8 cmd, CBitStream& params, CPlayer* player, CBlob* self)
{
    if (!self->isDetached())
        self->server_SendCommandToPlayer(cmd, params, player);
}
void blobSendToPlayer(u8 cmd, CPlayer* player, CBlob* self)
{
    CBitStream empty;
    // Goes through the form with parameters, which keeps the detached test in one place.
    blobSendToPlayerParams(cmd, empty, player, self);
}

// ---- Light, state, chat and world ---------------------------------------------------------------------

void blobSetLightRadius(f32 radius, CBlob* self) { self->SetLightRadius(radius); }
void blobSetLightColor(SColor colour, CBlob* self) { self->SetLightColor(colour); }
void blobSetLight(bool on, CBlob* self) { self->SetLight(on); }
bool blobIsLight(CBlob* self) { return self->isLight(); }
f32 blobLightRadius(CBlob* self) { return self->getLightRadius(); }
SColor blobLightColor(CBlob* self) { return SColor(self->lightColor); }
bool blobIsOnScreen(CBlob* self) { return self->isOnScreen(); }
bool blobIsInFlames(CBlob* self) { return self->shape && self->shape->vars.infire; }
bool blobIsFlammable(CBlob* self) { return self->shape && self->shape->consts.isFlammable; }
// Adds the passes the blob sat out to the ticks it counted itself, so its age does not fall
// behind: 100 counted ticks and 20 passes sat out give 120.
int blobTickSinceCreated(CBlob* self) { return self->ticksSinceCreated + s32(self->passesSatOut()); }
void blobChat(const std::string& text, CBlob* self) { self->Chat(text); }
void blobSetChatBubbleFont(const std::string& font, CBlob* self) { self->chatBubbleFont = font; }
bool blobIsChatBubbleVisible(CBlob* self) { return self->isChatBubbleVisible(); }
// The blob is not consulted: the map belongs to the world state, so whichever blob is asked, the
// answer is the same. Before a world exists the script gets null.
CMap* blobMap(CBlob*)
{
    CWorldState* world = getWorldState();
    return world ? world->map : nullptr;
}
bool blobHasBlob(const std::string& name, u16 quantity, CBlob* self) { return self->hasBlob(name, quantity); }
u16 blobTakeBlob(const std::string& name, u16 quantity, CBlob* self) { return self->TakeBlob(name, quantity); }
u16 blobBlobCount(const std::string& name, CBlob* self) { return self->getBlobCount(name); }
bool blobIsMyPlayerInControl(CBlob* self) { return self->isMyPlayerInControl(); }
void blobSync(const std::string& name, bool relay, CBlob* self) { self->SyncProperty(name, relay); }
void blobSetVisible(bool visible, CBlob* self) { self->SetVisible(visible); }
Vec2f blobPositionWithOffset(Vec2f offset, CBlob* self) { return self->getPositionWithOffset(offset); }
Vec2f blobScreenPos(CBlob* self) { return self->getScreenPos(); }
Vec2f blobInterpolatedScreenPos(CBlob* self) { return self->getInterpolatedScreenPos(); }

// ---- Globals ----------------------------------------------------------------------------------------------

// A script names a blob or a config inside the data and mods folders only:
// anything else (an absolute path, one that climbs out) opens no file.
bool scriptMayLoadConfig(const std::string& name)
{
    // Tested before a config name reaches server_CreateBlob, by each of the three creating
    // functions below. A false result turns into a null handle for the script.
    if (staysInDataOrModsFolder(name))
        return true;
    // A script may try this every tick: an absolute path and one that climbs
    // out are each a rate-bounded line of their own.
    const bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'));
    // The first argument depends on the kind of refusal and not on the name, so a script that
    // tries a new name every tick still stays within the same two groups of lines. "/a", "\a" and
    // "C:a" count as absolute and "../a" as climbing out. The length tests before the indexing
    // cover empty and one-letter names.
    printRefusalLine(absolute ? "script blob config at an absolute path" : "script blob config climbing out",
                     ConsoleColour::ERROR, "Refused blob config '" + name + "': outside the data and mods folders");
    return false;
}

// A blob whose config could not be loaded (missing, refused) is no blob the
// script can use: it gets null.
CBlob* madeOrNull(CBlob* blob) { return blob && blob->invalid ? nullptr : blob; }

CBlob* createBlob(const std::string& name)
{
    // A refused name does not get as far as server_CreateBlob. A created blob is tested for a
    // failed config first and counted last, so no reference is taken on one that the script will
    // not receive.
    return handOut(scriptMayLoadConfig(name) ? madeOrNull(server_CreateBlob(name, true)) : nullptr);
}
CBlob* createBlobNoInit(const std::string& name)
{
    // Passes false where createBlob passes true, and hands the blob out without the test for a
    // failed config. The script can set it up and then call Init(), which loads the config.
    return handOut(scriptMayLoadConfig(name) ? server_CreateBlob(name, false) : nullptr);
}
CBlob* createBlobAt(const std::string& name, int team, Vec2f position)
{
    return handOut(scriptMayLoadConfig(name) ? madeOrNull(server_CreateBlob(name, team, position)) : nullptr);
}
CBlob* blobByName(const std::string& name) { return handOut(getBlobByName(name)); }
CBlob* blobByNetworkIDGlobal(u16 id) { return handOut(scriptBlobByNetworkID(id)); }

bool getBlobsGlobal(ScriptArray* list)
{
    ArrayArg held(list);
    if (!list)
        return false;
    // Walks the list of blobs and appends the live ones, leaving what the script's list already
    // held in place. As in the other list queries, the result tells whether the list holds
    // anything at the end.
    for (CBlob* blob : CBlob::blobList)
        if (isLive(blob))
            appendHandle(*list, blob);
    return list->GetSize() > 0;
}
bool getBlobsByNameGlobal(const std::string& name, ScriptArray* list)
{
    ArrayArg held(list);
    if (!list)
        return false;
    // A name that no blob is filed under may give a null list, which simply adds nothing.
    if (std::vector<CBlob*>* named = blobsNamed(name)) {
        // The loop runs over a copy, so a change to the name's own list while handles are being
        // appended cannot invalidate the iteration.
        const std::vector<CBlob*> copy = *named;
        for (CBlob* blob : copy)
            if (isLive(blob))
                appendHandle(*list, blob);
    }
    return list->GetSize() > 0;
}
bool getBlobsByTagGlobal(const std::string& tag, ScriptArray* list)
{
    ArrayArg held(list);
    if (!list)
        return false;
    for (CBlob* blob : CBlob::blobList)
        if (isLive(blob) && blob->hasTag(tag))
            appendHandle(*list, blob);
    return list->GetSize() > 0;
}
bool getRespawnBlobsGlobal(ScriptArray* list, int team)
{
    ArrayArg held(list);
    if (!list)
        return false;
    // The conditions are those of isLive without the isDead test, so a blob that is alive but
    // marked dead still counts here. It must also have a respawn point and belong to exactly the
    // team asked for.
    for (CBlob* blob : CBlob::blobList)
        if (blob && !blob->isDetached() && blob->isAlive() && blob->respawnPoint && int(blob->teamNum) == team)
            appendHandle(*list, blob);
    return list->GetSize() > 0;
}

// With this convention the engine passes the object after the declared arguments, which is why the
// functions above take self last. A function written with self first would receive its arguments
// in the wrong places, and the macro's cast means the compiler would not object.
#define OBJLAST asCALL_CDECL_OBJLAST
} // namespace

CBlob* handOut(CBlob* blob)
{
    // Null is a valid result for a script and takes no reference. For a blob, the count added here
    // is the one the engine releases when the script lets go of the handle, so a pointer must pass
    // through here once per handle handed out.
    if (blob)
        blob->AddScriptRef();
    return blob;
}

void releaseHandle(CBlob* blob)
{
    // The counterpart of handOut: one call gives back one reference, and null is accepted.
    if (blob)
        blob->ReleaseScriptRef();
}

void appendHandle(ScriptArray& list, CBlob* blob)
{
    // The array counts the handle it stores.
    list.Resize(list.GetSize() + 1);
    // The array's Resize made room at the end, so the last index is the new, still empty element.
    // The blob's address is passed by pointer because the element is itself a handle. No handOut
    // is needed before this; it would add a reference that nobody returns.
    list.SetValue(list.GetSize() - 1, &blob);
}

// Finds the blob a script may see under a network id, or null. The pointer comes back uncounted,
// so a caller that gives it to a script has to use handOut, as blobByNetworkIDGlobal does.
CBlob* scriptBlobByNetworkID(u16 id)
{
    // Id 0 is answered quietly, without the line printed for ids above the range.
    if (id == 0)
        return nullptr;
    // Ids above kMaxNetId are turned away before the lookup. The bound itself is still accepted.
    if (id > CNetObject::kMaxNetId) {
        // A script may look the id up every tick.
        printRefusalLine("script blob of a reserved net id", ConsoleColour::ERROR, "Net object not found. Id = 0");
        return nullptr;
    }
    CNetObject* object = CNetObject::getByNetworkID(id);
    // Objects of other classes share the same id space, so the class number is checked before the
    // cast; only 13 and 14 pass.
    if (!object || (object->netClass != 13 && object->netClass != 14))
        return nullptr;
    auto* blob = dynamic_cast<CBlob*>(object);
    if (!blob || blob->isDetached())
        return nullptr;
    // The usual case: a blob that is alive and not dead is returned whatever its age.
    if (blob->isAlive() && !blob->isDead())
        return blob;
    // A blob that fails the test above is still found while its own tick count is 0, so a script
    // can look up one that was just created and is not alive yet. From a count of 1 on, such a
    // blob gives null. The field is read directly here, without the passes sat out that
    // blobTickSinceCreated adds.
    return blob->ticksSinceCreated == 0 ? blob : nullptr;
}

// Registers everything scripts can do with a blob. The order matters: AngelScript rejects a
// declaration that names an unknown type, so enums, function definitions and the component
// registrars come before the methods that mention them. A declaration and its C++ function are
// matched by hand, and the compiler does not compare their argument lists, so change both
// together.
void RegisterCBlobScriptInterface()
{
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* e = manager ? manager->getEngine() : nullptr;
    // Without a manager or an engine nothing is registered, and the function returns without
    // reporting it.
    if (!e)
        return;
    const char* T = "CBlob";
    // With these two behaviours the engine counts the handles scripts copy and drop. They must use
    // the same counter as handOut and Arg, or the blob's references would not balance.
    e->RegisterObjectBehaviour(T, asBEHAVE_ADDREF, "void f()", asFUNCTION(blobAddRef), OBJLAST);
    e->RegisterObjectBehaviour(T, asBEHAVE_RELEASE, "void f()", asFUNCTION(blobRelease), OBJLAST);
    RegisterScriptDataBindings(e);

    // The three helpers keep the registrations below to one line: m binds a method, g a global
    // function and p a property. Only m passes the object to the C++ side; the functions behind g
    // receive just their declared arguments.
    auto m = [&](const char* decl, const asSFuncPtr& f) { e->RegisterObjectMethod(T, decl, f, OBJLAST); };
    auto g = [&](const char* decl, const asSFuncPtr& f) { e->RegisterGlobalFunction(decl, f, asCALL_CDECL); };
    // The offsets come from the compiler: asOFFSET dereferences a made-up
    // address, which the sanitizers' dynamic type check of a polymorphic class
    // reads and faults on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define FIELD(member) static_cast<int>(offsetof(CBlob, member))
    // A property gives scripts direct read and write access to memory at this offset, with no
    // function in between to check or react. The type in the declaration must have the same size
    // and layout as the C++ member.
    auto p = [&](const char* decl, int offset) { e->RegisterObjectProperty(T, decl, offset); };

    // Scripts, activity and initialisation.
    m("void server_SetActive(bool active)", asFUNCTION(blobServerSetActive));
    m("bool isActive() const", asFUNCTION(blobIsActive));
    // The script holds a pointer to the CBlob, while these methods belong to its CScriptHolder
    // part. The offset carries the one to the other; it has to be worked out, as a base need not
    // sit at the start of the object.
    RegisterScriptHolderMethods(e, T, baseOffset<CScriptHolder>());
    p("u32 throttleInterval", FIELD(throttleInterval));
    m("void Init()", asFUNCTION(blobInit));

    // Health.
    m("f32 getHealth()", asFUNCTION(blobHealth));
    m("f32 getInitialHealth()", asFUNCTION(blobInitialHealth));

    // Position, motion and physical state.
    m("Vec2f getPosition()", asFUNCTION(blobPosition));
    m("Vec2f getOldPosition()", asFUNCTION(blobOldPosition));
    m("Vec2f getInterpolatedPosition()", asFUNCTION(blobInterpolatedPosition));
    m("void setPosition( Vec2f pos )", asFUNCTION(blobSetPosition));
    m("Vec2f getVelocity()", asFUNCTION(blobVelocity));
    m("Vec2f getOldVelocity()", asFUNCTION(blobOldVelocity));
    m("void setVelocity( Vec2f vel )", asFUNCTION(blobSetVelocity));
    m("void AddForce( Vec2f force )", asFUNCTION(blobAddForce));
    m("void AddForceAtPosition( Vec2f force, Vec2f pos )", asFUNCTION(blobAddForceAtPosition));
    m("void AddTorque( f32 torque )", asFUNCTION(blobAddTorque));
    m("f32 getRadius()", asFUNCTION(blobRadius));
    m("f32 getWidth()", asFUNCTION(blobWidth));
    m("f32 getHeight()", asFUNCTION(blobHeight));
    m("void setAngleDegrees( f32 angle )", asFUNCTION(blobSetAngleDegrees));
    m("f32 getAngleDegrees()", asFUNCTION(blobAngleDegrees));
    m("void setAngleRadians( f32 angle )", asFUNCTION(blobSetAngleRadians));
    m("f32 getAngleRadians()", asFUNCTION(blobAngleRadians));
    m("void setAngularVelocity( f32 vel )", asFUNCTION(blobSetAngularVelocity));
    m("f32 getAngularVelocity()", asFUNCTION(blobAngularVelocity));
    m("f32 getMass()", asFUNCTION(blobMass));
    m("void SetMass(f32 mass)", asFUNCTION(blobSetMass));
    m("void SetVisible(bool visible)", asFUNCTION(blobSetVisible));
    m("void server_Die()", asFUNCTION(blobServerDie));
    // Also registered above as a const method. AngelScript treats the two as different signatures,
    // so the second is not a duplicate, and both lead to the same function.
    m("bool isActive()", asFUNCTION(blobIsActive));
    m("bool isCollidable()", asFUNCTION(blobIsCollidable));
    m("bool isLadder()", asFUNCTION(blobIsLadder));
    m("bool isPlatform()", asFUNCTION(blobIsPlatform));
    m("Vec2f getPositionWithOffset(Vec2f offset)", asFUNCTION(blobPositionWithOffset));
    m("Vec2f getScreenPos()", asFUNCTION(blobScreenPos));
    m("Vec2f getInterpolatedScreenPos()", asFUNCTION(blobInterpolatedScreenPos));
    m("bool isFacingLeft()", asFUNCTION(blobIsFacingLeft));
    m("void SetFacingLeft( bool left )", asFUNCTION(blobSetFacingLeft));
    // asFUNCTION is a macro with one parameter, so this works because the template has a single
    // argument; a comma between two would split the macro's argument.
    m("bool isOnGround()", asFUNCTION(shapeFlag<&ShapeVars::onground>));
    m("bool wasOnGround()", asFUNCTION(shapeFlag<&ShapeVars::old_onground>));
    m("bool isOnWall()", asFUNCTION(shapeFlag<&ShapeVars::onwall>));
    m("bool isOnCeiling()", asFUNCTION(shapeFlag<&ShapeVars::onceiling>));
    m("bool isOnLadder()", asFUNCTION(shapeFlag<&ShapeVars::onladder>));
    m("bool wasOnLadder()", asFUNCTION(shapeFlag<&ShapeVars::old_onladder>));
    m("Vec2f getGroundNormal()", asFUNCTION(blobGroundNormal));
    m("int getAirTime()", asFUNCTION(blobAirTime));
    m("bool isOnMap()", asFUNCTION(shapeFlag<&ShapeVars::onmap>));
    m("bool isInWater()", asFUNCTION(blobIsInWater));
    m("bool isSnapToGrid()", asFUNCTION(blobIsSnapToGrid));
    m("bool isPointInside(Vec2f point)", asFUNCTION(blobIsPointInside));

    // Inventory.
    p("bool doTickScripts", FIELD(tickScripts));
    p("bool sendonlyvisible", FIELD(sendOnlyVisible));
    p("int inventoryIconFrame", FIELD(inventoryIconFrame));
    p("int inventoryMaxStacks", FIELD(inventoryMaxStacks));
    p("Vec2f inventoryButtonPos", FIELD(inventoryButtonPos));
    p("string inventoryIconName", FIELD(inventoryIconName));
    p("Vec2f inventoryFrameDimension", FIELD(inventoryFrameDimension));
    m("void SetInventoryIcon( const string &in textureFilename, int frame, Vec2f frameDim )",
      asFUNCTION(blobSetInventoryIcon));
    p("bool checkInventoryAccessibleCarefully", FIELD(checkInventoryAccessibleCarefully));
    m("CBlob@ getIgnoreCollisionBlob()", asFUNCTION(blobIgnoreCollisionBlob));
    m("bool server_PutInInventory(CBlob @blob)", asFUNCTION(blobPutIn));
    m("bool server_PutOutInventory(CBlob @blob)", asFUNCTION(blobPutOut));
    // Shares its name with the method above and is chosen by argument type. Given a blob, the
    // answer is whether it was put out; given a name, it is the blob itself.
    m("CBlob@ server_PutOutInventory(const string &in name)", asFUNCTION(blobPutOutNamed));
    m("void server_RemoveFromInventories()", asFUNCTION(blobRemoveFromInventories));
    m("bool canBePutInInventory(CBlob @inventoryBlob)", asFUNCTION(blobCanBePutIn));
    m("bool isInventoryAccessible(CBlob @forBlob)", asFUNCTION(blobIsInventoryAccessible));
    // Declared as s32 although a quantity is 16 bits wide, so that values outside the range arrive
    // intact and blobServerSetQuantity can refuse them. With a u16 parameter, 65537 would arrive
    // as 1.
    m("void server_SetQuantity(s32 quantity)", asFUNCTION(blobServerSetQuantity));
    m("u16 getQuantity()", asFUNCTION(blobQuantity));
    p("u16 maxQuantity", FIELD(maxQuantity));
    m("u16 getMaxQuantity()", asFUNCTION(blobMaxQuantity));
    m("string getInventoryName()", asFUNCTION(blobInventoryName));
    m("void setInventoryName( const string &in name )", asFUNCTION(blobSetInventoryName));
    m("bool isInInventory()", asFUNCTION(blobIsInInventory));
    m("CBlob@ getInventoryBlob()", asFUNCTION(blobInventoryBlob));
    m("bool canBePickedUp( CBlob@ byBlob )", asFUNCTION(blobCanBePickedUp));

    // Drawing for the HUD.
    e->SetDefaultNamespace("RenderStyle");
    e->RegisterEnum("Style");
    // The first entry is written out as a std::pair to fix the element type; the braced entries
    // after it are converted to that type. The values reach blobRenderHUD4 and its shorter forms
    // as a plain int.
    for (auto [name, value] : {std::pair{"normal", 0}, {"light", 1}, {"outline", 2}, {"outline_front", 3},
                               {"additive", 4}, {"subtractive", 5}, {"shadow", 6}, {"solid", 7}})
        e->RegisterEnumValue("Style", name, value);
    e->SetDefaultNamespace("");
    m("void RenderForHUD(Vec2f offset, f32 angle, SColor color, RenderStyle::Style style)",
      asFUNCTION(blobRenderHUD4));
    m("void RenderForHUD(Vec2f offset, RenderStyle::Style style)", asFUNCTION(blobRenderHUD2));
    m("void RenderForHUD(RenderStyle::Style style)", asFUNCTION(blobRenderHUD1));

    // Touching and overlapping.
    m("int getTouchingCount()", asFUNCTION(blobTouchingCount));
    m("CBlob@ getTouchingByIndex(int index)", asFUNCTION(blobTouchingByIndex));
    m("Vec2f getTouchingOffsetByIndex(int index)", asFUNCTION(blobTouchingOffsetByIndex));
    m("Vec2f getTouchingOffsetByBlob(CBlob@ blob)", asFUNCTION(blobTouchingOffsetByBlob));
    m("void setTouchingOffsetByBlob(CBlob@ blob, Vec2f newoffset)", asFUNCTION(blobSetTouchingOffsetByBlob));
    m("void setTouchingOffsetByIndex(int index, Vec2f newoffset)", asFUNCTION(blobSetTouchingOffsetByIndex));
    m("bool isOverlapping(CBlob@ blob)", asFUNCTION(blobIsOverlapping));
    m("bool isOverlapping(const string &in name)", asFUNCTION(blobIsOverlappingNamed));
    m("bool getOverlapping( CBlob@[]@ list )", asFUNCTION(blobGetOverlapping));
    m("bool doesCollideWithBlob(CBlob@ blob)", asFUNCTION(blobDoesCollideWithBlob));

    // Attachments and carrying.
    runBlobScriptRegistrar(BlobScriptRegistrar::Movement, e);
    // Runs before the methods below, whose declarations use AttachmentPoint handles.
    runBlobScriptRegistrar(BlobScriptRegistrar::Attachment, e);
    m("bool getAttachmentPoints( AttachmentPoint@[]@ list )", asFUNCTION(blobGetAttachmentPoints));
    m("int getAttachmentPointCount()", asFUNCTION(blobAttachmentPointCount));
    m("AttachmentPoint@ getAttachmentPoint( int index )", asFUNCTION(blobAttachmentPoint));
    m("bool server_DetachFrom(CBlob @blob)", asFUNCTION(blobDetachFrom));
    m("void server_DetachAll()", asFUNCTION(blobDetachAll));
    m("void server_DetachFromAll()", asFUNCTION(blobDetachFromAll));
    m("bool isAttachedTo(CBlob @blob)", asFUNCTION(blobIsAttachedTo));
    m("bool isAttachedToPoint( const string &in name )", asFUNCTION(blobIsAttachedToPoint));
    m("bool isAttached()", asFUNCTION(blobIsAttached));
    m("bool hasAttached()", asFUNCTION(blobHasAttached));
    m("Vec2f getAbsoluteAttachmentPoint(AttachmentPoint @ap)", asFUNCTION(blobAbsoluteAttachmentPoint));
    m("CBlob@ getCarriedBlob()", asFUNCTION(blobCarried));
    m("void PutCarriedInInventory()", asFUNCTION(blobPutCarriedInInventory));
    m("void DropCarried()", asFUNCTION(blobDropCarried));
    m("bool server_AttachTo(CBlob @blob, const string &in name)", asFUNCTION(blobAttachToNamed));
    m("bool server_AttachTo(CBlob @blob, int attachment_index)", asFUNCTION(blobAttachToIndex));
    m("bool server_AttachTo(CBlob @blob, AttachmentPoint @ap)", asFUNCTION(blobAttachToPoint));

    // Interaction buttons and menus.
    runBlobScriptRegistrar(BlobScriptRegistrar::Button, e);
    m("CButton@ CreateGenericButton( int _frameNum, Vec2f _offset, CBlob@ attached, u8 cmdID, const string &in, "
      "CBitStream &in parameters )",
      asFUNCTION(buttonFrameParams));
    m("CButton@ CreateGenericButton( int _frameNum, Vec2f _offset, CBlob@ attached, u8 cmdID, const string &in )",
      asFUNCTION(buttonFrame));
    m("CButton@ CreateGenericButton( const string &in iconName, Vec2f _offset, CBlob@ attached, u8 cmdID, const "
      "string &in, CBitStream &in parameters )",
      asFUNCTION(buttonIconParams));
    m("CButton@ CreateGenericButton( const string &in iconName, Vec2f _offset, CBlob@ attached, u8 cmdID, const "
      "string &in )",
      asFUNCTION(buttonIcon));
    // Both callback forms name this type, so it has to be defined first. A script function fits it
    // when it takes two blob handles and returns nothing.
    e->RegisterFuncdef("void CallbackButtonFunc(CBlob@, CBlob@)");
    // The overloads are told apart by their arguments: a frame number or an icon name comes first,
    // and either a command id or a callback comes after the attached blob.
    m("CButton@ CreateGenericButton( int _frameNum, Vec2f _offset, CBlob@ attached, CallbackButtonFunc@ cb, const "
      "string &in )",
      asFUNCTION(buttonFrameCallback));
    m("CButton@ CreateGenericButton( const string &in iconName, Vec2f _offset, CBlob@ attached, CallbackButtonFunc@ "
      "cb, const string &in )",
      asFUNCTION(buttonIconCallback));
    m("void ClearMenus()", asFUNCTION(blobClearMenus));
    m("void ClearGridMenusExceptInventory()", asFUNCTION(blobClearGridMenusExceptInventory));
    // Bound to the same function as ClearMenus, so the two names do the same.
    m("void ClearGridMenus()", asFUNCTION(blobClearMenus));
    m("void ClearButtons()", asFUNCTION(blobClearButtons));
    m("void ShowInteractButtons()", asFUNCTION(blobShowInteractButtons));
    m("bool ClickInteractButton()", asFUNCTION(blobClickInteractButton));
    m("bool ClickClosestInteractButton(Vec2f pos, f32 maxRadius)", asFUNCTION(blobClickClosest));
    m("void CreateInventoryMenu(Vec2f screenpos)", asFUNCTION(blobCreateInventoryMenu));
    m("void CreateBubbleMenu()", asFUNCTION(blobCreateBubbleMenu));
    m("void ClearBubbleMenu()", asFUNCTION(blobNothing));
    m("void AddBubble( const string &in description, int index)", asFUNCTION(blobAddBubble));
    m("void ClearBubbles()", asFUNCTION(blobNothing));
    m("void LoadBubbles( const string &in filename )", asFUNCTION(blobLoadBubbles));
    // The form of ClickGridMenu with out arguments names grid menu and grid button handles, so
    // this registrar runs ahead of it.
    runBlobScriptRegistrar(BlobScriptRegistrar::GridMenu, e);
    m("bool ClickGridMenu( int button )", asFUNCTION(blobClickGridMenu));
    m("bool ClickGridMenu( int button, CGridMenu@ &out pMenu, CGridButton@ &out CGridButton )",
      asFUNCTION(blobClickGridMenuOut));

    // Minimap marker.
    m("void SetMinimapVars(const string& in texture, const u16 frame, const Vec2f framesize)",
      asFUNCTION(blobSetMinimapVars));
    m("void SetMinimapOutsideBehaviour(u8 flag)", asFUNCTION(blobSetMinimapOutside));
    m("void SetMinimapRenderAlways(bool always)", asFUNCTION(blobSetMinimapAlways));
    m("void UnsetMinimapVars()", asFUNCTION(blobUnsetMinimapVars));
    // The namespace carries the name of the type, so a script writes CBlob::minimap_snap as it
    // would for a static member. It is cleared again right after the enum, and set the same way
    // for the map edge flags below.
    e->SetDefaultNamespace("CBlob");
    e->RegisterEnum("MinimapEnum");
    e->RegisterEnumValue("MinimapEnum", "minimap_none", 0);
    e->RegisterEnumValue("MinimapEnum", "minimap_snap", 1);
    e->RegisterEnumValue("MinimapEnum", "minimap_arrow", 2);
    e->SetDefaultNamespace("");

    // Map edges.
    m("void SetMapEdgeFlags(u8 flags)", asFUNCTION(blobSetMapEdgeFlags));
    m("u8 getMapEdgeFlags()", asFUNCTION(blobMapEdgeFlags));
    e->SetDefaultNamespace("CBlob");
    e->RegisterEnum("EdgeEnum");
    // The values are taken from MapEdge and not written out, so scripts keep agreeing with the C++
    // side if a flag changes there. Flags that a script combines go through SetMapEdgeFlags, which
    // takes them as a single u8.
    for (auto [name, value] :
         {std::pair{"map_collide_none", int(MapEdge::none)}, {"map_collide_up", int(MapEdge::up)},
          {"map_collide_down", int(MapEdge::down)}, {"map_collide_left", int(MapEdge::left)},
          {"map_collide_right", int(MapEdge::right)}, {"map_collide_sides", int(MapEdge::sides)},
          {"map_collide_nodeath", int(MapEdge::nodeath)}, {"map_collide_bounce", int(MapEdge::bounce)}})
        e->RegisterEnumValue("EdgeEnum", name, value);
    e->SetDefaultNamespace("");

    // Components.
    runBlobScriptRegistrar(BlobScriptRegistrar::Inventory, e);
    runBlobScriptRegistrar(BlobScriptRegistrar::Brain, e);
    runBlobScriptRegistrar(BlobScriptRegistrar::Shape, e);
    runBlobScriptRegistrar(BlobScriptRegistrar::Sprite, e);
    m("CSprite@ getSprite()", asFUNCTION(blobSprite));
    m("CShape@ getShape()", asFUNCTION(blobShape));
    m("CMovement@ getMovement()", asFUNCTION(blobMovement));
    m("CBrain@ getBrain()", asFUNCTION(blobBrain));
    m("CAttachment@ getAttachments()", asFUNCTION(blobAttachments));
    m("CInventory@ getInventory()", asFUNCTION(blobInventory));
    m("bool server_Pickup( CBlob@ blob )", asFUNCTION(blobServerPickup));

    // Identity, team, player and input.
    m("u16 getNetworkID()", asFUNCTION(blobNetworkID));
    m("int getTeamNum()", asFUNCTION(blobTeamNum));
    m("void server_setTeamNum(int team)", asFUNCTION(blobServerSetTeamNum));
    m("int getSkinNum()", asFUNCTION(blobSkinNum));
    m("void setSkinNum(int team)", asFUNCTION(blobSetSkinNum));
    m("int getHeadNum()", asFUNCTION(blobHeadNum));
    m("void setHeadNum(int team)", asFUNCTION(blobSetHeadNum));
    m("int getSexNum()", asFUNCTION(blobSexNum));
    m("void setSexNum(int num)", asFUNCTION(blobSetSexNum));
    m("const string& getName()", asFUNCTION(blobName));
    m("bool isMyPlayer()", asFUNCTION(blobIsMyPlayer));
    m("int getMyPlayerIndex()", asFUNCTION(blobMyPlayerIndex));
    m("bool isBot()", asFUNCTION(blobIsBot));
    m("CControls@ getControls()", asFUNCTION(blobControls));
    m("string getConfig()", asFUNCTION(blobConfig));
    // The keys enum is not registered in this function and must be known to the engine beforehand.
    // Enum values arrive in the C++ functions as int.
    m("bool isKeyPressed( keys key )", asFUNCTION(blobIsKeyPressed));
    m("bool wasKeyPressed( keys key )", asFUNCTION(blobWasKeyPressed));
    m("bool isKeyJustPressed( keys key )", asFUNCTION(blobIsKeyJustPressed));
    m("bool isKeyJustReleased( keys key )", asFUNCTION(blobIsKeyJustReleased));
    m("void setKeyPressed( keys key, bool pressed )", asFUNCTION(blobSetKeyPressed));
    m("Vec2f getAimPos()", asFUNCTION(blobAimPos));
    m("void setAimPos(Vec2f aimpos)", asFUNCTION(blobSetAimPos));
    m("int getAimDirection(Vec2f& out aimvec)", asFUNCTION(blobAimDirection));
    m("void DisableKeys( u16 keyBits )", asFUNCTION(blobDisableKeys));
    m("void DisableMouse( bool disable)", asFUNCTION(blobDisableMouse));
    // Answers with the snap-to-grid constant of the shape, the same function as isSnapToGrid, so a
    // script cannot get different results from the two.
    m("bool isMapBlock()", asFUNCTION(blobIsSnapToGrid));
    m("bool isOverlappedAtPosition( Vec2f pos, f32 angle )", asFUNCTION(blobIsOverlappedAt));

    // Distance, damage, respawn and death timer.
    m("f32 getDistanceTo(CBlob@ other)", asFUNCTION(blobDistanceTo));
    m("void server_Hit( CBlob @blob, Vec2f worldPoint, Vec2f velocity, f32 damage, u8 customData, bool "
      "hurtTeamMate )",
      asFUNCTION(blobHit6));
    m("void server_Hit( CBlob @blob, Vec2f worldPoint, Vec2f velocity, f32 damage, u8 customData )",
      asFUNCTION(blobHit5));
    m("void server_HitMap( Vec2f worldPoint, Vec2f velocity, f32 damage, u8 customData )", asFUNCTION(blobHitMap));
    m("void Damage( f32 amount, CBlob @damager )", asFUNCTION(blobDamage));
    m("void server_Heal( f32 amount )", asFUNCTION(blobHeal));
    m("void server_SetHealth( f32 amount )", asFUNCTION(blobSetHealth));
    // The player's own members were registered with the rules' types.
    m("void SetDamageOwnerPlayer( CPlayer@ player )", asFUNCTION(blobSetDamageOwner));
    m("CPlayer@ getDamageOwnerPlayer()", asFUNCTION(blobDamageOwner));
    m("void SetPlayerOfRecentDamage( CPlayer@ player, f32 damage )", asFUNCTION(blobSetRecentDamage));
    m("CPlayer@ getPlayerOfRecentDamage()", asFUNCTION(blobRecentDamage));
    m("bool getPlayersOfDamage( CPlayer@[]@ list )", asFUNCTION(blobPlayersOfDamage));
    // Here the array is an out argument, while getPlayersOfDamage above takes a handle to one. The
    // C++ functions differ to match: these two receive a NativeArray and release nothing.
    m("bool getTimesOfDamage( int[]&out list )", asFUNCTION(blobTimesOfDamage));
    m("bool getAmountsOfDamage( f32[]&out list )", asFUNCTION(blobAmountsOfDamage));
    m("void IgnoreCollisionWhileOverlapped( CBlob@ blob )", asFUNCTION(blobIgnoreCollision));
    m("void IgnoreCollisionWhileOverlapped( CBlob@ blob, int ticks )", asFUNCTION(blobIgnoreCollisionTicks));
    m("Vec2f getRespawnPosition()", asFUNCTION(blobRespawnPosition));
    m("bool CreateRespawnPoint( const string &in categoryName, Vec2f respawnOffset )",
      asFUNCTION(blobCreateRespawnPoint));
    // Bound to the function behind CreateRespawnPoint, so creating and modifying run the same code
    // with the same arguments.
    m("bool ModifyRespawnPoint( const string &in categoryName, Vec2f respawnOffset )",
      asFUNCTION(blobCreateRespawnPoint));
    g("bool getRespawnBlobs(CBlob@[]@ list, int team)", asFUNCTION(getRespawnBlobsGlobal));
    m("bool server_SetPlayer( CPlayer@ player )", asFUNCTION(blobSetPlayer));
    m("void MoveInventoryTo( CBlob @blob )", asFUNCTION(blobMoveInventoryTo));
    m("CPlayer@ getPlayer()", asFUNCTION(blobPlayer));
    m("void server_SetTimeToDie( f32 seconds )", asFUNCTION(blobSetTimeToDie));
    m("int getTicksToDie()", asFUNCTION(blobTicksToDie));
    m("f32 getTimeToDie()", asFUNCTION(blobTimeToDie));

    // Commands.
    m("u8 getCommandID(const string &in name)", asFUNCTION(blobGetCommandID));
    m("u8 addCommandID(const string &in name)", asFUNCTION(blobAddCommandID));
    m("bool hasCommandID(const string &in name)", asFUNCTION(blobHasCommandID));
    m("string getNameFromCommandID(u8 id)", asFUNCTION(blobNameFromCommandID));
    m("void SendCommand(u8 cmd)", asFUNCTION(blobSendCommand));
    m("void SendCommand(u8 cmd, CBitStream &in params)", asFUNCTION(blobSendCommandParams));
    m("void SendCommandOnlyServer(u8 cmd, CBitStream &in params)", asFUNCTION(blobSendCommandOnlyServer));
    m("void server_SendCommandToPlayer(u8 cmd, CBitStream &in params, CPlayer@ player)",
      asFUNCTION(blobSendToPlayerParams));
    m("void server_SendCommandToPlayer(u8 cmd, CPlayer@ player)", asFUNCTION(blobSendToPlayer));

    // Light, state, chat and world.
    m("void SetLightRadius(f32 new_radius)", asFUNCTION(blobSetLightRadius));
    m("void SetLightColor(SColor new_color)", asFUNCTION(blobSetLightColor));
    m("void SetLight(bool on)", asFUNCTION(blobSetLight));
    m("bool isLight()", asFUNCTION(blobIsLight));
    m("f32 getLightRadius()", asFUNCTION(blobLightRadius));
    m("SColor getLightColor()", asFUNCTION(blobLightColor));
    m("bool isOnScreen()", asFUNCTION(blobIsOnScreen));
    m("bool isInFlames()", asFUNCTION(blobIsInFlames));
    m("bool isFlammable()", asFUNCTION(blobIsFlammable));
    m("int getTickSinceCreated()", asFUNCTION(blobTickSinceCreated));
    m("void Chat(const string &in text)", asFUNCTION(blobChat));
    p("Vec2f chatBubbleOffset", FIELD(chatBubbleOffset));
    p("int maxChatBubbleLines", FIELD(maxChatBubbleLines));
    m("void SetChatBubbleFont(const string &in fontname)", asFUNCTION(blobSetChatBubbleFont));
    m("bool isChatBubbleVisible()", asFUNCTION(blobIsChatBubbleVisible));
    m("CMap@ getMap()", asFUNCTION(blobMap));
    m("bool hasBlob(string blobName, u16 quantity)", asFUNCTION(blobHasBlob));
    m("u16 TakeBlob( string blobName, u16 quantity )", asFUNCTION(blobTakeBlob));
    m("u16 getBlobCount( string blobName )", asFUNCTION(blobBlobCount));
    m("CPlayer@ getControllerPlayer()", asFUNCTION(blobControllerPlayer));
    m("bool isMyPlayerInControl()", asFUNCTION(blobIsMyPlayerInControl));
#undef FIELD
#pragma GCC diagnostic pop

    // Global functions.
    g("CBlob@ server_CreateBlob( const string &in, int team, Vec2f Position)", asFUNCTION(createBlobAt));
    g("CBlob@ server_CreateBlob(const string &in)", asFUNCTION(createBlob));
    g("CBlob@ server_CreateBlobNoInit(const string &in)", asFUNCTION(createBlobNoInit));
    g("CBlob@ getBlobByNetworkID(u16 netid)", asFUNCTION(blobByNetworkIDGlobal));
    g("bool getBlobs(CBlob@[]@ list)", asFUNCTION(getBlobsGlobal));
    g("CBlob@ getBlobByName(const string &in name)", asFUNCTION(blobByName));
    g("bool getBlobsByName(const string &in name, CBlob@[]@ list)", asFUNCTION(getBlobsByNameGlobal));
    g("bool getBlobsByTag(const string &in tag, CBlob@[]@ list)", asFUNCTION(getBlobsByTagGlobal));

    // Untyped values, typed properties and tags; "Sync" is the blob's own.
    const asSFuncPtr sync = asFUNCTION(blobSync);
    // The offset leads from the CBlob pointer to its CPropertyHolder part, as for the script
    // holder above. The address of sync points to a local variable, so it is good only for the
    // duration of this call.
    RegisterPropertyHolderMethods(e, T, baseOffset<CPropertyHolder>(), &sync);
}
