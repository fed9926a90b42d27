#include "blob/BlobScriptBindings.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <angelscript.h>

#include "blob/Blob.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/DataFolderPath.h"
#include "data/PropertyHolder.h"
#include "net/ServerHost.h"
#include "rules/Player.h"
#include "script/ScriptHolder.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

namespace {
// Offset of a base part inside CBlob.
template <typename Base>
int baseOffset()
{
    alignas(CBlob) static char probe[1];
    auto* blob = reinterpret_cast<CBlob*>(reinterpret_cast<std::uintptr_t>(probe) + 0x1000);
    return static_cast<int>(reinterpret_cast<char*>(static_cast<Base*>(blob)) - reinterpret_cast<char*>(blob));
}

u16 blobNetworkID(CBlob* self) { return self->netId; }
const std::string& blobName(CBlob* self) { return self->blobName; }
std::string blobConfig(CBlob* self) { return self->configName; }
Vec2f blobPosition(CBlob* self) { return self->getPosition(); }
void blobSetPosition(Vec2f pos, CBlob* self) { self->setPosition(pos); }
int blobTeamNum(CBlob* self) { return self->teamNum; }
void blobServerSetTeamNum(int team, CBlob* self)
{
    if (processHostsServer() && static_cast<u8>(team) != self->teamNum)
        self->setTeamNum(static_cast<u8>(team));
}
f32 blobHealth(CBlob* self) { return self->health; }
u16 blobQuantity(CBlob* self) { return self->quantity; }
u16 blobMaxQuantity(CBlob* self) { return self->maxQuantity; }
bool blobIsDead(CBlob* self) { return self->isDead(); }
int blobTickSinceCreated(CBlob* self) { return self->ticksSinceCreated; }
void blobSetTimeToDie(f32 seconds, CBlob* self) { self->server_SetTimeToDie(seconds); }
int blobTicksToDie(CBlob* self) { return self->ticksToDie; }
f32 blobTimeToDie(CBlob* self) { return self->getTimeToDie(); }
void blobServerDie(CBlob* self)
{
    if (processHostsServer())
        self->SendMessage(MSG_DIE, CBitStream(), false);
}
void blobServerSetQuantity(s32 value, CBlob* self)
{
    if (!processHostsServer())
        return;
    const u32 wide = static_cast<u32>(value);
    if (wide >= 65536) {
        if (CConsole* console = getConsole())
            console->printf(ConsoleColour::ERROR,
                            "A script has called server_SetQuantity with an invalid value (%d).\n Please make sure its "
                            "within 0 and 65535.",
                            value);
        self->quantity = 0;
        return;
    }
    self->quantity = static_cast<u16>(wide);
}
u8 blobGetCommandID(const std::string& name, CBlob* self) { return self->getCommandID(name); }
u8 blobAddCommandID(const std::string& name, CBlob* self) { return self->addCommandID(name); }
bool blobHasCommandID(const std::string& name, CBlob* self) { return self->hasCommandID(name); }
std::string blobNameFromCommandID(u8 id, CBlob* self) { return self->getNameFromCommandID(id); }
void blobSendCommand(u8 cmd, CBlob* self)
{
    CBitStream empty;
    self->SendScriptCommand(cmd, empty, true);
}
void blobSendCommandParams(u8 cmd, CBitStream& params, CBlob* self) { self->SendScriptCommand(cmd, params, true); }
void blobSendCommandOnlyServer(u8 cmd, CBitStream& params, CBlob* self) { self->SendScriptCommand(cmd, params, false); }

// A script names a blob or a config inside the data and mods folders only:
// anything else (an absolute path, one that climbs out) opens no file.
bool scriptMayLoadConfig(const std::string& name)
{
    if (staysInDataOrModsFolder(name))
        return true;
    if (CConsole* console = getConsole())
        console->printf(ConsoleColour::ERROR, "Refused blob config '%s': outside the data and mods folders",
                        name.c_str());
    return false;
}

CBlob* createBlob(const std::string& name) { return scriptMayLoadConfig(name) ? server_CreateBlob(name, true) : nullptr; }
CBlob* createBlobNoInit(const std::string& name)
{
    return scriptMayLoadConfig(name) ? server_CreateBlob(name, false) : nullptr;
}
CBlob* createBlobAt(const std::string& name, int team, Vec2f position)
{
    return scriptMayLoadConfig(name) ? server_CreateBlob(name, team, position) : nullptr;
}
CBlob* blobByName(const std::string& name) { return getBlobByName(name); }

CBlob* blobByNetworkID(u16 id)
{
    if (id == 0)
        return nullptr;
    CNetObject* object = CNetObject::getByNetworkID(id);
    if (!object || (object->netClass != 13 && object->netClass != 14))
        return nullptr;
    auto* blob = dynamic_cast<CBlob*>(object);
    if (!blob)
        return nullptr;
    if (blob->isAlive() && !blob->isDead())
        return blob;
    return blob->ticksSinceCreated == 0 ? blob : nullptr;
}
} // namespace

void RegisterCBlobScriptInterface()
{
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* engine = manager ? manager->getEngine() : nullptr;
    if (!engine)
        return;
    RegisterScriptDataBindings(engine);
    const char* T = "CBlob";
    engine->RegisterObjectMethod(T, "u16 getNetworkID()", asFUNCTION(blobNetworkID), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(T, "int getTeamNum()", asFUNCTION(blobTeamNum), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(T, "void server_setTeamNum(int team)", asFUNCTION(blobServerSetTeamNum),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(T, "f32 getHealth()", asFUNCTION(blobHealth), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(T, "bool isDead()", asFUNCTION(blobIsDead), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(T, "u16 getQuantity()", asFUNCTION(blobQuantity), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(T, "u16 getMaxQuantity()", asFUNCTION(blobMaxQuantity), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(T, "void server_SetQuantity(s32 quantity)", asFUNCTION(blobServerSetQuantity),
                                 asCALL_CDECL_OBJLAST);
    // The offsets come from the compiler: asOFFSET dereferences a made-up
    // address, which the sanitizers' dynamic type check of a polymorphic class
    // reads and faults on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    engine->RegisterObjectProperty(T, "u16 maxQuantity", static_cast<int>(offsetof(CBlob, maxQuantity)));
    engine->RegisterObjectProperty(T, "bool doTickScripts", static_cast<int>(offsetof(CBlob, tickScripts)));
#pragma GCC diagnostic pop
    engine->RegisterObjectMethod(T, "int getTickSinceCreated()", asFUNCTION(blobTickSinceCreated),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(T, "void server_SetTimeToDie( f32 seconds )", asFUNCTION(blobSetTimeToDie),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(T, "int getTicksToDie()", asFUNCTION(blobTicksToDie), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(T, "f32 getTimeToDie()", asFUNCTION(blobTimeToDie), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(T, "void server_Die()", asFUNCTION(blobServerDie), asCALL_CDECL_OBJLAST);
    if (engine->GetTypeInfoByName("Vec2f")) {
        engine->RegisterObjectMethod(T, "Vec2f getPosition()", asFUNCTION(blobPosition), asCALL_CDECL_OBJLAST);
        engine->RegisterObjectMethod(T, "void setPosition( Vec2f pos )", asFUNCTION(blobSetPosition),
                                     asCALL_CDECL_OBJLAST);
    }
    if (engine->GetTypeInfoByName("string")) {
        engine->RegisterObjectMethod(T, "const string& getName()", asFUNCTION(blobName), asCALL_CDECL_OBJLAST);
        engine->RegisterObjectMethod(T, "string getConfig()", asFUNCTION(blobConfig), asCALL_CDECL_OBJLAST);
        engine->RegisterObjectMethod(T, "u8 getCommandID(const string &in name)", asFUNCTION(blobGetCommandID),
                                     asCALL_CDECL_OBJLAST);
        engine->RegisterObjectMethod(T, "u8 addCommandID(const string &in name)", asFUNCTION(blobAddCommandID),
                                     asCALL_CDECL_OBJLAST);
        engine->RegisterObjectMethod(T, "bool hasCommandID(const string &in name)", asFUNCTION(blobHasCommandID),
                                     asCALL_CDECL_OBJLAST);
        engine->RegisterObjectMethod(T, "string getNameFromCommandID(u8 id)", asFUNCTION(blobNameFromCommandID),
                                     asCALL_CDECL_OBJLAST);
        engine->RegisterGlobalFunction("CBlob@ server_CreateBlob(const string &in)", asFUNCTION(createBlob),
                                       asCALL_CDECL);
        engine->RegisterGlobalFunction("CBlob@ server_CreateBlobNoInit(const string &in)",
                                       asFUNCTION(createBlobNoInit), asCALL_CDECL);
        if (engine->GetTypeInfoByName("Vec2f"))
            engine->RegisterGlobalFunction("CBlob@ server_CreateBlob( const string &in, int team, Vec2f Position)",
                                           asFUNCTION(createBlobAt), asCALL_CDECL);
        engine->RegisterGlobalFunction("CBlob@ getBlobByName(const string &in name)", asFUNCTION(blobByName),
                                       asCALL_CDECL);
    }
    engine->RegisterObjectMethod(T, "void SendCommand(u8 cmd)", asFUNCTION(blobSendCommand), asCALL_CDECL_OBJLAST);
    if (engine->GetTypeInfoByName("CBitStream")) {
        engine->RegisterObjectMethod(T, "void SendCommand(u8 cmd, CBitStream &in params)",
                                     asFUNCTION(blobSendCommandParams), asCALL_CDECL_OBJLAST);
        engine->RegisterObjectMethod(T, "void SendCommandOnlyServer(u8 cmd, CBitStream &in params)",
                                     asFUNCTION(blobSendCommandOnlyServer), asCALL_CDECL_OBJLAST);
    }
    engine->RegisterGlobalFunction("CBlob@ getBlobByNetworkID(u16 netid)", asFUNCTION(blobByNetworkID), asCALL_CDECL);
    RegisterPropertyHolderMethods(engine, T, baseOffset<CPropertyHolder>());
}
