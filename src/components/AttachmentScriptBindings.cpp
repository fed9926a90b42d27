/*
 * Gives scripts two reference types, AttachmentPoint and CAttachment, by registering small free
 * functions and member offsets with the AngelScript engine. A script asks a CAttachment for a
 * point or an attached blob, and a wrapper passes the call on and hands the result out as a
 * handle. Through a point the script sets which keys and mouse to take from an occupant;
 * CBox2DAttachment::Update acts on that and fills in the keys and aim the point's getters answer
 * with. Registration order matters, since a declaration can name only types the engine already
 * knows.
 */
#include "components/AttachmentScriptBindings.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <angelscript.h>

#include "blob/Blob.h"
#include "blob/BlobScriptHandles.h"
#include "components/Attachment.h"
#include "components/ComponentScriptRefs.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "script/ScriptHolder.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

namespace {
// Point handles are counted: a returned handle carries its own reference.
AttachmentPoint* handOutPoint(AttachmentPoint* point)
{
    // Null goes through unchanged, so a lookup that finds nothing reaches the script as a null
    // handle. A found point gains a reference here because the engine releases a returned handle
    // when the script is done with it.
    if (point)
        point->AddRef();
    return point;
}

// A blob handle argument: given back when the call is over.
struct BlobArg
{
    explicit BlobArg(CBlob* b) : blob(b) {}
    ~BlobArg() { releaseHandle(blob); }
    // A copy would give the same reference back twice.
    BlobArg(const BlobArg&) = delete;
    BlobArg& operator=(const BlobArg&) = delete;
    CBlob* blob;
};

void pointAddRef(AttachmentPoint* self) { self->AddRef(); }
void pointRelease(AttachmentPoint* self) { self->Release(); }
CBlob* pointOccupied(AttachmentPoint* self) { return handOut(self->getOccupied()); }
CBlob* pointBlob(AttachmentPoint* self) { return handOut(self->getBlob()); }
int pointID(AttachmentPoint* self) { return self->id; }
// The script's argument comes first and the object last, as OBJLAST demands. asFUNCTION erases the
// signature, so a wrapper with the two swapped would still compile.
void pointSetKeysToTake(u16 keys, AttachmentPoint* self) { self->keysToTake = keys; }
u16 pointKeysToTake(AttachmentPoint* self) { return self->keysToTake; }
void pointSetMouseTaken(bool taken, AttachmentPoint* self) { self->mouseTaken = taken; }
bool pointMouseTaken(AttachmentPoint* self) { return self->mouseTaken; }
// CBox2DAttachment::Update renews the aim while the mouse is taken from an occupant with movement
// and controls, and otherwise leaves the last one standing, unlike keys, which it sets to 0 first.
Vec2f pointAimPos(AttachmentPoint* self) { return self->aim; }
Vec2f pointPosition(AttachmentPoint* self) { return self->getPosition(); }
bool pointIsKeyPressed(u16 key, AttachmentPoint* self) { return (self->keys & key) != 0; }
bool pointWasKeyPressed(u16 key, AttachmentPoint* self) { return (self->oldKeys & key) != 0; }
// With key 4, keys 6 and oldKeys 2 this is true; once oldKeys is 6 too it is false. In a mask of
// several bits, one bit held before is enough for false: mask 6, keys 4, oldKeys 2.
bool pointIsKeyJustPressed(u16 key, AttachmentPoint* self) { return (self->keys & key) && !(self->oldKeys & key); }
bool pointIsKeyJustReleased(u16 key, AttachmentPoint* self) { return !(self->keys & key) && (self->oldKeys & key); }

CBlob* attachmentBlob(CAttachment* self) { return handOut(self->blob); }
void attachmentServerSetActive(bool active, CAttachment* self) { self->server_SetActive(active); }
bool attachmentIsActive(CAttachment* self) { return self->isActive(); }
AttachmentPoint* byName(const std::string& name, CAttachment* self)
{
    return handOutPoint(self->getAttachmentPointByName(name));
}
AttachmentPoint* byNameKind(const std::string& name, bool socket, CAttachment* self)
{
    return handOutPoint(self->getAttachmentPoint(name, socket));
}
AttachmentPoint* byNameKindState(const std::string& name, bool socket, bool occupied, CAttachment* self)
{
    return handOutPoint(self->getAttachmentPoint(name, socket, occupied));
}
AttachmentPoint* byID(int id, CAttachment* self) { return handOutPoint(self->getAttachmentPointByID(id)); }
AttachmentPoint* withBlob(CBlob* blob, CAttachment* self)
{
    // The reference goes back after the search has its result, as the destructor runs once the
    // return expression is evaluated. Given back earlier, it could end the blob during the search.
    BlobArg held(blob);
    return handOutPoint(self->getAttachmentWithBlob(blob));
}
CBlob* attachedBlobAt(const std::string& name, int index, CAttachment* self)
{
    return handOut(self->getAttachedBlob(name, index));
}
CBlob* attachedBlob(const std::string& name, CAttachment* self) { return handOut(self->getAttachedBlob(name, 0)); }
int occupiedCount(CAttachment* self) { return self->getOccupiedCount(); }
// A blob's points are told to its clients by a one-byte index: a script adding
// them without end is refused past the 255th (each tick's attachment work
// goes over them all), with a rate-bounded line.
constexpr int kMaxScriptAttachmentPoints = 255;
AttachmentPoint* addPoint(const std::string& name, bool socket, CAttachment* self)
{
    // Tested before the point is made: at 254 points one more is added and makes 255, at 255 the
    // script gets a null handle.
    if (self->getPointCount() >= kMaxScriptAttachmentPoints) {
        printRefusalLine("too many attachment points", ConsoleColour::WARNING,
                         "AddAttachmentPoint refused: the blob has " + std::to_string(self->getPointCount()) +
                             " points");
        return nullptr;
    }
    return handOutPoint(self->AddAttachmentPoint(name, socket));
}

} // namespace

// Registers nothing when there is no script manager or engine. The engine must already know CBlob,
// Vec2f, string, keys and the number names used in the declarations below.
void RegisterCAttachmentBindings()
{
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* engine = manager ? manager->getEngine() : nullptr;
    if (!engine)
        return;
    constexpr auto OBJLAST = asCALL_CDECL_OBJLAST;

    const char* P = "AttachmentPoint";
    // No factory is registered here, so these bindings let a script reach a point through a
    // returned handle but not construct one. A counted reference type needs both behaviours that
    // follow.
    engine->RegisterObjectType(P, 0, asOBJ_REF);
    engine->RegisterObjectBehaviour(P, asBEHAVE_ADDREF, "void f()", asFUNCTION(pointAddRef), OBJLAST);
    engine->RegisterObjectBehaviour(P, asBEHAVE_RELEASE, "void f()", asFUNCTION(pointRelease), OBJLAST);
    // Scripts read and write these fields in place, with no wrapper between. The engine trusts the
    // declared type, so a field whose C++ type changes needs its declaration changed with it.
    engine->RegisterObjectProperty(P, "string name", static_cast<int>(offsetof(AttachmentPoint, name)));
    engine->RegisterObjectProperty(P, "Vec2f offset", static_cast<int>(offsetof(AttachmentPoint, offset)));
    engine->RegisterObjectProperty(P, "f32 offsetZ", static_cast<int>(offsetof(AttachmentPoint, offsetZ)));
    engine->RegisterObjectProperty(P, "f32 radius", static_cast<int>(offsetof(AttachmentPoint, radius)));
    engine->RegisterObjectProperty(P, "Vec2f occupied_offset",
                                   static_cast<int>(offsetof(AttachmentPoint, occupied_offset)));
    // Both attachment kinds read this in their Update: once a script clears it, the occupant is no
    // longer moved to the point.
    engine->RegisterObjectProperty(P, "bool socket", static_cast<int>(offsetof(AttachmentPoint, socket)));
    engine->RegisterObjectProperty(P, "bool controller", static_cast<int>(offsetof(AttachmentPoint, controller)));
    engine->RegisterObjectProperty(P, "int customData", static_cast<int>(offsetof(AttachmentPoint, customData)));
    engine->RegisterObjectMethod(P, "CBlob@ getOccupied()", asFUNCTION(pointOccupied), OBJLAST);
    engine->RegisterObjectMethod(P, "int getID()", asFUNCTION(pointID), OBJLAST);
    engine->RegisterObjectMethod(P, "void SetKeysToTake( u16 keys )", asFUNCTION(pointSetKeysToTake), OBJLAST);
    engine->RegisterObjectMethod(P, "u16 getKeysToTake()", asFUNCTION(pointKeysToTake), OBJLAST);
    engine->RegisterObjectMethod(P, "void SetMouseTaken( bool taken )", asFUNCTION(pointSetMouseTaken), OBJLAST);
    engine->RegisterObjectMethod(P, "bool getMouseTaken()", asFUNCTION(pointMouseTaken), OBJLAST);
    engine->RegisterObjectMethod(P, "Vec2f getAimPos()", asFUNCTION(pointAimPos), OBJLAST);
    engine->RegisterObjectMethod(P, "Vec2f getPosition()", asFUNCTION(pointPosition), OBJLAST);
    engine->RegisterObjectMethod(P, "CBlob@ getBlob()", asFUNCTION(pointBlob), OBJLAST);
    engine->RegisterObjectMethod(P, "bool isKeyPressed( keys key )", asFUNCTION(pointIsKeyPressed), OBJLAST);
    engine->RegisterObjectMethod(P, "bool wasKeyPressed( keys key )", asFUNCTION(pointWasKeyPressed), OBJLAST);
    engine->RegisterObjectMethod(P, "bool isKeyJustPressed( keys key )", asFUNCTION(pointIsKeyJustPressed), OBJLAST);
    engine->RegisterObjectMethod(P, "bool isKeyJustReleased( keys key )", asFUNCTION(pointIsKeyJustReleased),
                                 OBJLAST);

    const char* T = "CAttachment";
    registerComponentType<CAttachment>(engine, T);
    engine->RegisterObjectMethod(T, "CBlob@ getBlob()", asFUNCTION(attachmentBlob), OBJLAST);
    engine->RegisterObjectMethod(T, "void server_SetActive(bool active)", asFUNCTION(attachmentServerSetActive),
                                 OBJLAST);
    engine->RegisterObjectMethod(T, "bool isActive() const", asFUNCTION(attachmentIsActive), OBJLAST);
    RegisterScriptHolderMethods(engine, T, scriptHolderOffset<CAttachment>());
    // The field's offset counts from the holder, so the holder's own offset inside CAttachment is
    // added: a holder at byte 16 with the field at 40 would give 56.
    engine->RegisterObjectProperty(T, "bool doTickScripts",
                                   scriptHolderOffset<CAttachment>() + static_cast<int>(offsetof(CScriptHolder, tickScripts)));
    engine->RegisterObjectMethod(T, "AttachmentPoint@ getAttachmentPointByName(const string &in)",
                                 asFUNCTION(byName), OBJLAST);
    engine->RegisterObjectMethod(T, "AttachmentPoint@ getAttachmentPoint(const string &in)", asFUNCTION(byName),
                                 OBJLAST);
    engine->RegisterObjectMethod(T, "AttachmentPoint@ getAttachmentPoint(const string &in, bool socket)",
                                 asFUNCTION(byNameKind), OBJLAST);
    engine->RegisterObjectMethod(T, "AttachmentPoint@ getAttachmentPoint(const string &in, bool socket, bool occupied)",
                                 asFUNCTION(byNameKindState), OBJLAST);
    engine->RegisterObjectMethod(T, "AttachmentPoint@ getAttachmentPointByID(const int id)", asFUNCTION(byID),
                                 OBJLAST);
    // A plain @ parameter hands the callee a reference of its own, which BlobArg gives back. With
    // an auto handle (@+) that release would be one too many.
    engine->RegisterObjectMethod(T, "AttachmentPoint@ getAttachmentWithBlob(CBlob @blob)", asFUNCTION(withBlob),
                                 OBJLAST);
    engine->RegisterObjectMethod(T, "CBlob@ getAttachedBlob(const string &in, int index)",
                                 asFUNCTION(attachedBlobAt), OBJLAST);
    engine->RegisterObjectMethod(T, "CBlob@ getAttachedBlob(const string &in)", asFUNCTION(attachedBlob), OBJLAST);
    engine->RegisterObjectMethod(T, "int getOccupiedCount()", asFUNCTION(occupiedCount), OBJLAST);
    engine->RegisterObjectMethod(T, "AttachmentPoint@ AddAttachmentPoint( const string &in name, bool socket )",
                                 asFUNCTION(addPoint), OBJLAST);
}
