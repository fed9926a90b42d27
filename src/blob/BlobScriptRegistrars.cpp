#include <angelscript.h>

#include <array>

#include "blob/BlobScriptHandles.h"

using namespace AngelScript;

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
    // A type that nobody registered yet stays an opaque handle type (a
    // declaration naming a missing type would fail the whole engine).
    for (const char* name : kTypes[size_t(which)])
        if (name && !engine->GetTypeInfoByName(name))
            engine->RegisterObjectType(name, 0, asOBJ_REF | asOBJ_NOCOUNT);
    if (which == BlobScriptRegistrar::Movement && !engine->GetTypeInfoByName("keys"))
        engine->RegisterEnum("keys");
}
