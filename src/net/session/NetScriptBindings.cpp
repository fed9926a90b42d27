#include "net/session/NetScriptBindings.h"

#include <angelscript.h>
#include <enet/enet.h>

#include <cstdint>

#include "app/TextUtils.h"
#include "console/ChatConsole.h"
#include "data/BitStream.h"
#include "data/ReceivedScriptRules.h"
#include "net/session/Net.h"
#include "net/session/PacketType.h"
#include "rules/Player.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "script/NativeKinds.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

namespace {
void (*g_rulesLoader)(const std::string&) = nullptr;

// Offset of a member of the session (a class with virtual functions),
// measured on a probe address: offsetof is only defined for standard layout.
template <typename Member>
int netOffset(Member CNet::*member)
{
    alignas(CNet) static char probe[1];
    auto* object = reinterpret_cast<CNet*>(reinterpret_cast<std::uintptr_t>(probe) + 0x1000);
    return int(reinterpret_cast<char*>(&(object->*member)) - reinterpret_cast<char*>(object));
}

bool netIsServer(CNet* net) { return net && net->isServer(); }
// Answers false whatever the client host: scripts test the server side only.
bool netIsClient(CNet*) { return false; }
bool globalIsServer()
{
    CNet* net = getNet();
    return net && net->isServer();
}
bool globalIsClient() { return false; }
// The chat console's current channel; 0 (everybody) while there is none.
int chatChannel()
{
    const CChatConsole* chat = getChatConsole();
    return chat ? chat->chatChannel : 0;
}

// What a server's scripts may do to the session is the rules table's to say
// (data/ReceivedScriptRules.h): the session's kind refuses them hosting,
// stopping a server and connecting anywhere (the guards of these natives,
// script/NativeKinds.h), and their leave waits for their call to return.
bool netCreateServer(CNet* net) { return net->CreateServer(); }
void netDisconnectClient(CNet* net)
{
    if (receivedScriptOutcome(ReceivedScriptAction::Call, "CNet::DisconnectClient") ==
        ReceivedScriptOutcome::AfterTheCall) {
        net->client_LeaveSoon();
        return;
    }
    net->DisconnectClient();
}
void netDisconnectServer(CNet* net) { net->DisconnectServer(); }
void netConnectPort(const std::string& address, u16 port, CNet* net) { net->Connect(address, port); }
void netConnect(const std::string& address, CNet* net) { net->Connect(address); }
void netKeepAlive(CNet* net)
{
    if (net->serverHost)
        net->server_KeepConnectionsAlive();
}

// A server message (packet 13) to every player: each byte of the text is one
// character, taken as a signed 8-bit value (no UTF-8 decoding). Texts of 2 to
// 300 characters only, as every server message.
void netSendMsg(const std::string& text, CNet* net)
{
    // The server message to every player: 2 to 300 characters, a repeat of
    // the last one is not sent again.
    if (net->serverHost)
        net->server_SendMsgToAll(fromUtf8(text), 0);
}

void netDisconnectPlayer(CPlayer* player, CNet* net)
{
    if (!player || player->bot || !player->peer)
        return;
    net->server_DisconnectPlayer(player->peer, DISCONNECT_REASON_KICKED, "");
}

bool netSafeConnectRules(const std::string& address, const std::string& rules, CNet*)
{
    ScriptConnectRequest& request = scriptConnectRequest();
    request.address = address;
    request.rules = rules;
    request.flag = 1;
    return true;
}

bool netSafeConnect(const std::string& address, CNet*)
{
    ScriptConnectRequest& request = scriptConnectRequest();
    request.address = address;
    request.rules.clear();
    request.flag = 0;
    return true;
}

// Outside the handling of a client's packet this warns, with the trace of
// the script that asked, and answers null.
CPlayer* netActiveCommandPlayer(CNet* net) { return net->getActiveCommandPlayer(); }

bool rulesReady()
{
    const CWorldState* world = getWorldState();
    return world && world->rules && world->rules->scripts_initialised;
}
} // namespace

ScriptConnectRequest& scriptConnectRequest()
{
    static ScriptConnectRequest request;
    return request;
}

void setScriptConnectRulesLoader(void (*loader)(const std::string&)) { g_rulesLoader = loader; }

void runScriptConnectRequest(CNet& net)
{
    ScriptConnectRequest& request = scriptConnectRequest();
    if (request.flag == 1 && !request.rules.empty()) {
        const std::string rules = request.rules;
        request.rules.clear();
        net.DisconnectClient();
        net.DisconnectServer();
        if (net.CreateServer() && g_rulesLoader)
            g_rulesLoader(rules);
        return;
    }
    if (request.address.empty() || !rulesReady())
        return;
    const std::string address = request.address;
    request.address.clear();
    net.DisconnectClient();
    if (request.flag == 0)
        net.DisconnectServer();
    net.Connect(address);
}

void RegisterCNetBindings()
{
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* e = manager ? manager->getEngine() : nullptr;
    if (!e || !e->GetTypeInfoByName("string") || !e->GetTypeInfoByName("CPlayer"))
        return;
    e->RegisterObjectType("CNet", 0, asOBJ_REF | asOBJ_NOCOUNT);
    auto m = [&](const char* decl, const asSFuncPtr& f) {
        e->RegisterObjectMethod("CNet", decl, f, asCALL_CDECL_OBJLAST);
    };
    // Hosting, connecting and the server's own calls are refused to received
    // code; the getters and the leave are the table's named calls.
    constexpr NativeKind net = NativeKind::Network;
    registerGuardedMethod<netCreateServer>(e, net, "CNet", "bool CreateServer()", asCALL_CDECL_OBJLAST);
    m("void DisconnectClient()", asFUNCTION(netDisconnectClient));
    registerGuardedMethod<netDisconnectServer>(e, net, "CNet", "void DisconnectServer()", asCALL_CDECL_OBJLAST);
    registerGuardedMethod<netConnectPort>(e, net, "CNet", "void Connect( const string &in address, u16 port )",
                                          asCALL_CDECL_OBJLAST);
    registerGuardedMethod<netConnect>(e, net, "CNet", "void Connect( const string &in address )",
                                      asCALL_CDECL_OBJLAST);
    m("bool isServer()", asFUNCTION(netIsServer));
    m("bool isClient()", asFUNCTION(netIsClient));
    registerGuardedMethod<netKeepAlive>(e, net, "CNet", "void server_KeepConnectionsAlive()", asCALL_CDECL_OBJLAST);
    registerGuardedMethod<netSendMsg>(e, net, "CNet", "void server_SendMsg( const string &in text )",
                                      asCALL_CDECL_OBJLAST);
    registerGuardedMethod<netDisconnectPlayer>(e, net, "CNet", "void DisconnectPlayer( CPlayer@ player )",
                                               asCALL_CDECL_OBJLAST);
    registerGuardedMethod<netSafeConnectRules>(e, net, "CNet",
                                               "bool SafeConnect( const string &in address, const string &in rules )",
                                               asCALL_CDECL_OBJLAST);
    registerGuardedMethod<netSafeConnect>(e, net, "CNet", "bool SafeConnect( const string &in address )",
                                          asCALL_CDECL_OBJLAST);
    m("CPlayer@ getActiveCommandPlayer()", asFUNCTION(netActiveCommandPlayer));

    e->RegisterObjectProperty("CNet", "string joined_servername", netOffset(&CNet::joined_servername));
    e->RegisterObjectProperty("CNet", "string joined_ip", netOffset(&CNet::joined_ip));
    e->RegisterObjectProperty("CNet", "string lastErrorMsg", netOffset(&CNet::lastErrorMsg));
    e->RegisterObjectProperty("CNet", "int joined_maxplayers", netOffset(&CNet::joined_maxplayers));
    e->RegisterObjectProperty("CNet", "int joined_spectatorslots", netOffset(&CNet::joined_spectatorslots));
    e->RegisterObjectProperty("CNet", "int joined_reservedslots", netOffset(&CNet::joined_reservedslots));

    e->RegisterGlobalFunction("bool isServer()", asFUNCTION(globalIsServer), asCALL_CDECL);
    e->RegisterGlobalFunction("bool isClient()", asFUNCTION(globalIsClient), asCALL_CDECL);

    e->RegisterEnum("SupportTier");
    e->RegisterEnumValue("SupportTier", "SUPPORT_TIER_NONE", 0);
    e->RegisterEnumValue("SupportTier", "SUPPORT_TIER_SQUIRE", 1);
    e->RegisterEnumValue("SupportTier", "SUPPORT_TIER_KNIGHT", 2);
    e->RegisterEnumValue("SupportTier", "SUPPORT_TIER_ROYALGUARD", 3);
    e->RegisterEnumValue("SupportTier", "SUPPORT_TIER_ROUNDTABLE", 4);

    e->RegisterGlobalFunction("int getChatChannel()", asFUNCTION(chatChannel), asCALL_CDECL);
}
