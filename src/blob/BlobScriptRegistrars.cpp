#include <angelscript.h>

#include <array>

#include "blob/BlobScriptHandles.h"

#include <cstring>

#include "components/Attachment.h"
#include "components/ComponentScriptRefs.h"
#include "components/Inventory.h"
#include "components/Movement.h"
#include "components/Shape.h"
#include "components/Sprite.h"

using namespace AngelScript;

class CBrain;

namespace {
std::array<std::function<void(asIScriptEngine*)>, size_t(BlobScriptRegistrar::Count)>& registrars()
{
    static std::array<std::function<void(asIScriptEngine*)>, size_t(BlobScriptRegistrar::Count)> all;
    return all;
}

// The types each registration provides, as the blob's declarations name them.
constexpr const char* kTypes[size_t(BlobScriptRegistrar::Count)][2] = {
    {"CMovement", "MovementVars"}, {"CAttachment", "AttachmentPoint"}, {"CButton", nullptr},
    {"CGridMenu", "CGridButton"},  {"CInventory", nullptr},            {"CBrain", nullptr},
    {"CShape", nullptr},           {"CSprite", nullptr},
};
// The brain is a component of a higher layer, declared here only: its one
// base, CBlobComponent, is at its start.
void brainAddRef(CBrain* self) { componentAddRef(reinterpret_cast<CBlobComponent*>(self)); }
void brainRelease(CBrain* self) { componentRelease(reinterpret_cast<CBlobComponent*>(self)); }

// A component type, or a record inside one, is counted on its blob as the
// full registration would count it, so that the blob's getters hand out the
// same counted handles either way; other types are opaque.
void registerStandIn(asIScriptEngine* engine, const char* name)
{
    auto is = [name](const char* type) { return std::strcmp(name, type) == 0; };
    if (is("CMovement"))
        registerComponentType<CMovement>(engine, name);
    else if (is("MovementVars"))
        registerRecordType<CMovement, MovementVars, &CMovement::vars>(engine, name);
    else if (is("CAttachment"))
        registerComponentType<CAttachment>(engine, name);
    else if (is("CInventory"))
        registerComponentType<CInventory>(engine, name);
    else if (is("CShape"))
        registerComponentType<CShape>(engine, name);
    else if (is("CSprite"))
        registerComponentType<CSprite>(engine, name);
    else if (is("CBrain")) {
        engine->RegisterObjectType(name, 0, asOBJ_REF);
        engine->RegisterObjectBehaviour(name, asBEHAVE_ADDREF, "void f()", asFUNCTION(brainAddRef),
                                        asCALL_CDECL_OBJLAST);
        engine->RegisterObjectBehaviour(name, asBEHAVE_RELEASE, "void f()", asFUNCTION(brainRelease),
                                        asCALL_CDECL_OBJLAST);
    } else
        engine->RegisterObjectType(name, 0, asOBJ_REF | asOBJ_NOCOUNT);
}
} // namespace

void setBlobScriptRegistrar(BlobScriptRegistrar which, std::function<void(asIScriptEngine*)> registrar)
{
    if (which < BlobScriptRegistrar::Count)
        registrars()[size_t(which)] = std::move(registrar);
}

void runBlobScriptRegistrar(BlobScriptRegistrar which, asIScriptEngine* engine)
{
    if (!engine || which >= BlobScriptRegistrar::Count)
        return;
    if (const auto& registrar = registrars()[size_t(which)])
        registrar(engine);
    // A type that nobody registered yet stays a handle type without methods
    // (a declaration naming a missing type would fail the whole engine).
    for (const char* name : kTypes[size_t(which)])
        if (name && !engine->GetTypeInfoByName(name))
            registerStandIn(engine, name);
    if (which == BlobScriptRegistrar::Movement && !engine->GetTypeInfoByName("keys"))
        engine->RegisterEnum("keys");
}
