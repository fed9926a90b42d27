/*
 * Exposes the movement component to AngelScript, together with its control state and the key bits.
 * The enum and the MovementVars type are registered before CMovement, whose getVars names the
 * latter. The state is not copied for scripts: they get a pointer into the component and work on
 * its fields by offset, so what a script writes is what the movement uses from then on.
 */
#include "components/MovementScriptBindings.h"

#include <cstddef>
#include <cstdint>

#include <angelscript.h>

#include "blob/Blob.h"
#include "blob/BlobScriptHandles.h"
#include "components/ComponentScriptRefs.h"
#include "components/Movement.h"
#include "script/ScriptHolder.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

namespace {
CBlob* movementBlob(CMovement* self) { return handOut(self->blob); }
void movementServerSetActive(bool active, CMovement* self) { self->server_SetActive(active); }
bool movementIsActive(CMovement* self) { return self->isActive(); }
// The vars live inside the component, so a reference is handed out through the component first;
// when that yields nothing, the script gets null instead of an uncounted pointer.
MovementVars* movementVars(CMovement* self) { return handOutComponent(self) ? &self->getVars() : nullptr; }


struct KeyName
{
    const char* name;
    u16 value;
};
// The names scripts use for the bits. They can be combined and tested against the keys field: left
// with action 1 is 0x0004 | 0x0010 = 0x0014.
constexpr KeyName kKeys[] = {
    {"key_up", key_up},         {"key_down", key_down},       {"key_left", key_left},
    {"key_right", key_right},   {"key_action1", key_action1}, {"key_action2", key_action2},
    {"key_action3", key_action3}, {"key_use", key_use},       {"key_inventory", key_inventory},
    {"key_pickup", key_pickup}, {"key_jump", key_jump},       {"key_taunts", key_taunts},
    {"key_bubbles", key_bubbles}, {"key_map", key_map},       {"key_crouch", key_crouch},
    {"key_eat", key_eat},
};
} // namespace

void RegisterCMovementBindings()
{
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* engine = manager ? manager->getEngine() : nullptr;
    if (!engine)
        return;
    engine->RegisterEnum("keys");
    for (const KeyName& key : kKeys)
        engine->RegisterEnumValue("keys", key.name, key.value);

    const char* V = "MovementVars";
    // The component and its vars count on the blob.
    registerRecordType<CMovement, MovementVars, &CMovement::vars>(engine, V);
    // The offsets count from the start of MovementVars, since the script's handle points at the
    // vars and not at the component. The received, sent and taken values are not registered, so
    // scripts cannot reach them through this type.
    engine->RegisterObjectProperty(V, "u16 keys", static_cast<int>(offsetof(MovementVars, keys)));
    engine->RegisterObjectProperty(V, "u16 old_keys", static_cast<int>(offsetof(MovementVars, old_keys)));
    engine->RegisterObjectProperty(V, "int aircount", static_cast<int>(offsetof(MovementVars, aircount)));
    engine->RegisterObjectProperty(V, "bool facing_left", static_cast<int>(offsetof(MovementVars, facing_left)));
    engine->RegisterObjectProperty(V, "Vec2f aimpos", static_cast<int>(offsetof(MovementVars, aimpos)));

    const char* T = "CMovement";
    registerComponentType<CMovement>(engine, T);
    engine->RegisterObjectMethod(T, "CBlob@ getBlob()", asFUNCTION(movementBlob), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(T, "void server_SetActive(bool active)", asFUNCTION(movementServerSetActive),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(T, "bool isActive() const", asFUNCTION(movementIsActive), asCALL_CDECL_OBJLAST);
    RegisterScriptHolderMethods(engine, T, scriptHolderOffset<CMovement>());
    // This field belongs to the script holder base, so the base's offset within the component is
    // added to the field's own. Clearing it makes Update stop before the scripts' tick hooks,
    // while the keys and the aim are still gathered.
    engine->RegisterObjectProperty(T, "bool doTickScripts",
                                   scriptHolderOffset<CMovement>() + static_cast<int>(offsetof(CScriptHolder, tickScripts)));
    engine->RegisterObjectMethod(T, "MovementVars@ getVars()", asFUNCTION(movementVars), asCALL_CDECL_OBJLAST);
}
