#pragma once
// Script handles to a blob's components, and to the records a component
// hands out (its vars and consts), count on the blob: a handle a script keeps
// holds the blob, and with it the component's memory, for as long as it is
// kept. A blob that goes while such handles remain is detached (see
// CBlob::Destroy) and its components retired rather than deleted: each drops
// what it held in the world and answers like an empty component from then
// on, until the blob's last handle goes and takes them with it.
#include <angelscript.h>

#include <cstdint>

#include "components/BlobComponent.h"

// One script reference to the component's blob (null passes).
void componentAddRef(CBlobComponent* component);
void componentRelease(CBlobComponent* component);

// Counts one script handle to the component (null passes through): what a
// binding returning a component handle hands out.
template <class C>
C* handOutComponent(C* component)
{
    if (component)
        componentAddRef(component);
    return component;
}
// Gives back the reference of a component handle argument (null passes).
template <class C>
void releaseComponent(C* component)
{
    if (component)
        componentRelease(component);
}

namespace componentrefs {
template <class C>
void addRef(C* self)
{
    componentAddRef(self);
}
template <class C>
void release(C* self)
{
    componentRelease(self);
}

// The offset of a member inside a class with virtual functions, measured on a
// probe address (offsetof is only defined for standard-layout classes).
template <class C, class R>
std::intptr_t memberOffset(R C::*member)
{
    alignas(C) static char probe[1];
    auto* object = reinterpret_cast<C*>(reinterpret_cast<std::uintptr_t>(probe) + 0x1000);
    return reinterpret_cast<char*>(&(object->*member)) - reinterpret_cast<char*>(object);
}

// A record is only ever handed out as the member of its component: the
// component is found back from the record's address.
template <class C, class R, R C::*Member>
__attribute__((no_sanitize("undefined"))) C* ownerOf(R* record)
{
    return reinterpret_cast<C*>(reinterpret_cast<char*>(record) - memberOffset(Member));
}
template <class C, class R, R C::*Member>
void recordAddRef(R* self)
{
    componentAddRef(ownerOf<C, R, Member>(self));
}
template <class C, class R, R C::*Member>
void recordRelease(R* self)
{
    componentRelease(ownerOf<C, R, Member>(self));
}
} // namespace componentrefs

// The counting behaviours of a component's script type.
template <class C>
void registerComponentCounting(AngelScript::asIScriptEngine* engine, const char* type)
{
    engine->RegisterObjectBehaviour(type, AngelScript::asBEHAVE_ADDREF, "void f()",
                                    AngelScript::asFunctionPtr(componentrefs::addRef<C>), AngelScript::asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(type, AngelScript::asBEHAVE_RELEASE, "void f()",
                                    AngelScript::asFunctionPtr(componentrefs::release<C>), AngelScript::asCALL_CDECL_OBJLAST);
}
// Registers a component's script type, counted, unless it is registered already.
template <class C>
void registerComponentType(AngelScript::asIScriptEngine* engine, const char* type)
{
    if (engine->GetTypeInfoByName(type))
        return;
    engine->RegisterObjectType(type, 0, AngelScript::asOBJ_REF);
    registerComponentCounting<C>(engine, type);
}
// The same for a record type that is the member `Member` of component C.
template <class C, class R, R C::*Member>
void registerRecordType(AngelScript::asIScriptEngine* engine, const char* type)
{
    if (engine->GetTypeInfoByName(type))
        return;
    engine->RegisterObjectType(type, 0, AngelScript::asOBJ_REF);
    engine->RegisterObjectBehaviour(type, AngelScript::asBEHAVE_ADDREF, "void f()",
                                    AngelScript::asFunctionPtr(componentrefs::recordAddRef<C, R, Member>),
                                    AngelScript::asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(type, AngelScript::asBEHAVE_RELEASE, "void f()",
                                    AngelScript::asFunctionPtr(componentrefs::recordRelease<C, R, Member>),
                                    AngelScript::asCALL_CDECL_OBJLAST);
}
