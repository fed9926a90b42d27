/*
 * Makes the web service's player and server records visible to scripts as the reference types
 * APIPlayer and APIServer. registerWebScriptAPI() fetches the engine and has each type registered
 * with its reference counting first, then its fields as raw memory offsets, and for servers the
 * minimap methods. The string type must be registered beforehand, and Vec2f too if scripts are to
 * draw the minimap.
 */
#include "web/WebScriptBindings.h"

#include <angelscript.h>


#include "script/NativeKinds.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

namespace {
// A free function per type, because the calling convention used below passes the object as the
// last argument of a plain function.
template <typename T>
void addRef(T* object)
{
    object->AddRef();
}
template <typename T>
void release(T* object)
{
    object->Release();
}
template <typename T>
void registerCounted(asIScriptEngine* e, const char* name)
{
    // Scripts receive these from the engine; they do not make their own.
    e->RegisterObjectType(name, 0, asOBJ_REF);
    // Scripts hold these objects by handle, and the engine calls these two whenever a handle is
    // copied or dropped, so the C++ side must hold its own reference for as long as it uses an
    // object.
    e->RegisterObjectBehaviour(name, asBEHAVE_ADDREF, "void f()", asFUNCTION(addRef<T>), asCALL_CDECL_OBJLAST);
    e->RegisterObjectBehaviour(name, asBEHAVE_RELEASE, "void f()", asFUNCTION(release<T>), asCALL_CDECL_OBJLAST);
}

// The byte offset of a member in the script object, measured on an instance.
template <typename T, typename Base, typename M>
int fieldOffset(M Base::*member)
{
    // One default-built instance is kept per combination of template arguments. Base is deduced
    // separately because a pointer to an inherited member has the type of the declaring class;
    // applying it to a T makes the offset include the place of that base within T.
    static const T probe;
    return static_cast<int>(reinterpret_cast<const char*>(&(probe.*member)) - reinterpret_cast<const char*>(&probe));
}

// Relies on local variables called `e` and `name` in the function that uses it. The script type
// must match the field's C++ type in size and layout, since the engine reads and writes the memory
// directly: "u16" touches exactly two bytes.
#define ORV_PROPERTY(Type, decl, field)                                                                             \
    e->RegisterObjectProperty(name, decl, fieldOffset<Type>(&Type::field))

void registerPlayer(asIScriptEngine* e)
{
    const char* name = "APIPlayer";
    // The type has to exist before its properties are added, as they refer to it by name.
    registerCounted<ScriptAPIPlayer>(e, name);
    ORV_PROPERTY(ScriptAPIPlayer, "string username", username);
    ORV_PROPERTY(ScriptAPIPlayer, "bool banned", banned);
    ORV_PROPERTY(ScriptAPIPlayer, "bool active", active);
    ORV_PROPERTY(ScriptAPIPlayer, "bool termsAccepted", termsAccepted);
    ORV_PROPERTY(ScriptAPIPlayer, "u32 registrationTime", registrationTime);
    ORV_PROPERTY(ScriptAPIPlayer, "string banReason", banReason);
    ORV_PROPERTY(ScriptAPIPlayer, "string banExpiration", banExpiration);
    ORV_PROPERTY(ScriptAPIPlayer, "s16 role", role);
    ORV_PROPERTY(ScriptAPIPlayer, "bool gold", gold);
    ORV_PROPERTY(ScriptAPIPlayer, "s16 supportTier", supportTier);
    ORV_PROPERTY(ScriptAPIPlayer, "bool old_gold", oldGold);
}

void registerServer(asIScriptEngine* e)
{
    const char* name = "APIServer";
    registerCounted<ScriptAPIServer>(e, name);
    ORV_PROPERTY(ScriptAPIServer, "bool password", password);
    ORV_PROPERTY(ScriptAPIServer, "bool DNCycle", DNCycle);
    ORV_PROPERTY(ScriptAPIServer, "bool connectable", connectable);
    ORV_PROPERTY(ScriptAPIServer, "bool usingMods", usingMods);
    ORV_PROPERTY(ScriptAPIServer, "bool modsVerified", modsVerified);
    ORV_PROPERTY(ScriptAPIServer, "string serverName", serverName);
    ORV_PROPERTY(ScriptAPIServer, "string description", description);
    ORV_PROPERTY(ScriptAPIServer, "string lastUpdate", lastUpdate);
    ORV_PROPERTY(ScriptAPIServer, "string firstSeen", firstSeen);
    ORV_PROPERTY(ScriptAPIServer, "u16 maxPlayers", maxPlayers);
    ORV_PROPERTY(ScriptAPIServer, "u16 currentPlayers", currentPlayers);
    ORV_PROPERTY(ScriptAPIServer, "s16 ping", ping);
    ORV_PROPERTY(ScriptAPIServer, "string gameMode", gameMode);
    ORV_PROPERTY(ScriptAPIServer, "u16 build", build);
    ORV_PROPERTY(ScriptAPIServer, "u16 serverPort", serverPort);
    ORV_PROPERTY(ScriptAPIServer, "string serverAddress", serverAddress);
    ORV_PROPERTY(ScriptAPIServer, "string serverIPv4Address", serverIPv4Address);
    ORV_PROPERTY(ScriptAPIServer, "u16 mapW", mapW);
    ORV_PROPERTY(ScriptAPIServer, "u16 mapH", mapH);
    ORV_PROPERTY(ScriptAPIServer, "u16 gameState", gameState);
    ORV_PROPERTY(ScriptAPIServer, "u16 DNState", DNState);
    ORV_PROPERTY(ScriptAPIServer, "s32 reservedPlayers", reservedPlayers);
    ORV_PROPERTY(ScriptAPIServer, "s32 spectatorPlayers", spectatorPlayers);
    ORV_PROPERTY(ScriptAPIServer, "s32 maxSpectatorPlayers", maxSpectatorPlayers);
    // The minimap: loaded in the background, drawn only with a video driver.
    // Its request goes to the web service: refused to received code.
    registerGuardedMethod<&APIServer::loadMinimap>(e, NativeKind::Web, name, "void loadMinimap()");
    // Without Vec2f these declarations could not be parsed, so the drawing methods are left out
    // and the rest of the type still works.
    if (e->GetTypeInfoByName("Vec2f")) {
        // The scope object lasts to the end of this block, so both registrations below belong to
        // it.
        NativeKindScope drawing(e, NativeKind::Drawing);
        e->RegisterObjectMethod(name,
                                "void drawMinimap(const Vec2f &in pos, const Vec2f &in framePos, "
                                "const Vec2f &in dim, f32 scale)",
                                asMETHOD(APIServer, drawMinimap), asCALL_THISCALL);
        e->RegisterObjectMethod(name, "Vec2f getMinimapDim()", asMETHOD(APIServer, getMinimapDim), asCALL_THISCALL);
    }
}
#undef ORV_PROPERTY
} // namespace

void registerWebScriptAPI()
{
    CScriptManager* manager = getScriptManager();
    // Without a manager, an engine or the string type nothing is registered, so no half-built type
    // is left behind.
    asIScriptEngine* e = manager ? manager->getEngine() : nullptr;
    if (!e || !e->GetTypeInfoByName("string"))
        return;
    registerPlayer(e);
    registerServer(e);
}
