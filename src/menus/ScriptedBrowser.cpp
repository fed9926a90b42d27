#include "menus/ScriptedBrowser.h"

#include <angelscript.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <thread>

#include "console/Console.h"
#include "console/PrintQueue.h"
#include "menus/ServerList.h"
#include "net/session/Net.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "script/ScriptArray.h"
#include "script/ScriptHooks.h"
#include "script/NativeKinds.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"
#include "web/APIClient.h"
#include "web/LegacyAPIClient.h"
#include "web/ServerBrowserSupport.h"
#include "web/WebScriptBindings.h"
#include "web/WebServices.h"

using namespace AngelScript;

namespace {

const char* const kDestroyedEarly = "Browser was destroyed early: Server List thread quitting.";

CScriptedBrowser g_browser;

// The running workers: counted so that the web services outlive them.
std::mutex g_workersMutex;
std::condition_variable g_workersDone;
int g_workers = 0;
// Requests running at once at most; a script asking for more is refused.
constexpr int kMaxWorkers = 4;
// Hook runs an update carries out at most; the rest wait for the next one.
constexpr u32 kMaxFinishedRuns = 64;
bool g_refusalSaid = false;
// A filter longer than this is refused (said once until one is taken).
constexpr size_t kMaxFilterBytes = 1024;
bool g_filterRefusalSaid = false;

void sayMain(const std::string& text)
{
    if (CConsole* console = getConsole())
        console->printDefault(text);
    else
        queueConsolePrint(text.c_str());
}

bool closed(const std::shared_ptr<ScriptedBrowserState>& state)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->closed;
}

void fetchList(std::shared_ptr<ScriptedBrowserState> state, bool repingAll, const std::string& filter)
{
    // Encoded here, off the main thread.
    const std::string suffix = encodeBrowserFilter(filter);
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->closed)
            return;
        state->ready = false;
    }
    std::vector<APIServer> fresh;
    std::string message;
    s32 status = -1;
    size_t beyond = 0;
    {
        // The blocking request holds only the legacy client's own lock.
        CWebServices* services = getWebServices();
        std::lock_guard<std::mutex> lock(legacyAPIClientMutex());
        if (services && services->legacy)
            status = services->legacy->getServerList(message, fresh, suffix, false, &beyond);
        else
            message = "No web service for the server list";
    }
    if (beyond)
        queueConsolePrint(serverListCutLine(beyond).c_str());
    if (closed(state)) {
        queueConsolePrint(kDestroyedEarly);
        return;
    }
    ServerBrowserSupport* support = getServerBrowserSupport();
    std::vector<std::pair<u32, u16>> toPing;
    size_t received = fresh.size();
    if (support) {
        std::map<u64, s16> oldPings;
        if (!repingAll) {
            std::lock_guard<std::mutex> lock(support->listMutex);
            for (const APIServer& server : support->servers)
                oldPings.emplace(serverAddressKey(server), server.ping);
        }
        for (APIServer& server : fresh) {
            if (!repingAll) {
                const auto found = oldPings.find(serverAddressKey(server));
                if (found != oldPings.end())
                    server.ping = found->second;
            }
            u32 address = 0;
            if ((repingAll || server.ping == -2) && isDottedQuad(server.serverIPv4Address) &&
                CNet::StringToAddress(server.serverIPv4Address, address))
                toPing.emplace_back(address, server.serverPort);
        }
        {
            std::lock_guard<std::mutex> lock(support->listMutex);
            support->servers.swap(fresh);
        }
        fresh.clear();
        for (const auto& [address, port] : toPing) {
            if (closed(state))
                break;
            support->pinger.add(address, port);
        }
    }
    if (closed(state)) {
        queueConsolePrint(kDestroyedEarly);
        return;
    }
    queueConsolePrint(("Servers receieved " + std::to_string(received)).c_str());
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->closed) {
        queueConsolePrint(kDestroyedEarly);
        return;
    }
    state->message = message;
    state->status = status;
    state->ready = true;
    ++state->hooksDue;
}

} // namespace

std::string encodeBrowserFilter(const std::string& filter)
{
    std::string out;
    size_t start = 0;
    while (true) {
        const size_t slash = filter.find('/', start);
        out += percentEncode(filter.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

CScriptedBrowser* getBrowser()
{
    if (!g_browser.exists) {
        sayMain("Browser: Create");
        g_browser.ping = true;
        g_browser.filter.clear();
        g_browser.state = std::make_shared<ScriptedBrowserState>();
        g_browser.exists = true;
    }
    return &g_browser;
}

CScriptedBrowser* currentScriptedBrowser() { return g_browser.exists ? &g_browser : nullptr; }

void CScriptedBrowser::RequestList()
{
    sayMain("Browser: RequestList");
    if (!exists || !state)
        return;
    if (filter.size() > kMaxFilterBytes) {
        if (!g_filterRefusalSaid)
            sayMain("Browser: the list filter is longer than " + std::to_string(kMaxFilterBytes) +
                    " bytes; request dropped");
        g_filterRefusalSaid = true;
        return;
    }
    g_filterRefusalSaid = false;
    {
        std::lock_guard<std::mutex> lock(g_workersMutex);
        if (g_workers >= kMaxWorkers) {
            // Said once until a request starts again.
            if (!g_refusalSaid)
                sayMain("Browser: too many list requests running; request dropped");
            g_refusalSaid = true;
            return;
        }
        g_refusalSaid = false;
        ++g_workers;
    }
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->ready = false;
    }
    if (ping)
        if (ServerBrowserSupport* support = getServerBrowserSupport())
            support->pinger.clear();
    std::thread([held = state, repingAll = ping, filterText = filter] {
        fetchList(held, repingAll, filterText);
        std::lock_guard<std::mutex> lock(g_workersMutex);
        --g_workers;
        g_workersDone.notify_all();
    }).detach();
}

namespace {
// Handles a script passes to these methods arrive with a reference that the
// method gives back.
template <typename T>
struct HandedIn
{
    T* object;
    ~HandedIn()
    {
        if (object)
            object->Release();
    }
};
} // namespace

bool CScriptedBrowser::getServersList(ScriptArray* servers)
{
    HandedIn<ScriptArray> held{servers};
    if (!servers)
        return false;
    // The scripts' copies are made under the lock (one copy each), handed
    // to the array after it.
    std::vector<ScriptAPIServer*> copies;
    if (ServerBrowserSupport* support = getServerBrowserSupport()) {
        std::lock_guard<std::mutex> lock(support->listMutex);
        const size_t count = std::min(support->servers.size(), kMaxListedServers);
        copies.reserve(count);
        for (size_t i = 0; i < count; ++i)
            copies.push_back(new ScriptAPIServer(support->servers[i]));
    }
    // Room for every handle at once: the array grows by exactly what it is
    // asked for, so one insert at a time would copy it once per server.
    servers->Reserve(servers->GetSize() + static_cast<unsigned>(copies.size()));
    for (ScriptAPIServer* copy : copies) {
        servers->InsertLast(&copy);
        copy->Release();
    }
    return !servers->IsEmpty();
}

bool CScriptedBrowser::getServerPlayers(ScriptAPIServerHandle* server, ScriptArray* players)
{
    HandedIn<ScriptArray> heldPlayers{players};
    HandedIn<ScriptAPIServerHandle> heldServer{server};
    if (!players)
        return false;
    std::vector<APIPlayerInfo> found;
    if (server)
        if (ServerBrowserSupport* support = getServerBrowserSupport()) {
            // A script holds its own copy: the listed server with the same
            // address is the one it means, while it is still listed.
            const u64 key = serverAddressKey(*server);
            std::lock_guard<std::mutex> lock(support->listMutex);
            for (const APIServer& listed : support->servers)
                if (serverAddressKey(listed) == key && listed.serverIPv4Address == server->serverIPv4Address) {
                    found = listed.players;
                    break;
                }
        }
    for (const APIPlayerInfo& player : found) {
        auto* copy = new ScriptAPIPlayer(player);
        players->InsertLast(&copy);
        copy->Release();
    }
    return !players->IsEmpty();
}

void CScriptedBrowser::Close()
{
    sayMain("Browser: Close");
    if (!exists)
        return;
    if (state) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->closed = true;
        state->hooksDue = 0;
    }
    state.reset();
    exists = false;
}

void updateScriptedBrowser()
{
    // One run of the hook per finished request; a hook that closes the
    // browser (or asks again) ends the runs due now at the next check.
    for (u32 runs = 0; runs < kMaxFinishedRuns; ++runs) {
        if (!g_browser.exists || !g_browser.state)
            return;
        {
            std::lock_guard<std::mutex> lock(g_browser.state->mutex);
            if (g_browser.state->hooksDue == 0 || g_browser.state->closed)
                return;
            --g_browser.state->hooksDue;
        }
        CWorldState* world = getWorldState();
        CRules* rules = world ? world->rules : nullptr;
        if (!rules)
            return;
        rules->runFreeHook(ScriptHook::Rules_OnRequestList,
                           [rules](asIScriptContext* context) { context->SetArgObject(0, rules); });
    }
}

void finishScriptedBrowserWorkers()
{
    if (g_browser.exists)
        g_browser.Close();
    std::unique_lock<std::mutex> lock(g_workersMutex);
    g_workersDone.wait(lock, [] { return g_workers == 0; });
}

namespace {
template <typename M>
int offsetIn(M CScriptedBrowser::*member)
{
    static const CScriptedBrowser probe;
    return static_cast<int>(reinterpret_cast<const char*>(&(probe.*member)) -
                            reinterpret_cast<const char*>(&probe));
}
} // namespace

void registerScriptedBrowser()
{
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* e = manager ? manager->getEngine() : nullptr;
    if (!e || !e->GetTypeInfoByName("APIServer") || !e->GetTypeInfoByName("APIPlayer"))
        return;
    const char* name = "CScriptedBrowser";
    e->RegisterObjectType(name, 0, asOBJ_REF | asOBJ_NOCOUNT);
    // The list's request goes to the web service: refused to received code
    // (the menus' own scripts ask it); the lists it brought are read freely.
    registerGuardedMethod<&CScriptedBrowser::RequestList>(e, NativeKind::Web, name, "void RequestList()");
    e->RegisterObjectMethod(name, "bool getServersList( APIServer@[]@ servers )",
                            asMETHOD(CScriptedBrowser, getServersList), asCALL_THISCALL);
    e->RegisterObjectMethod(name, "void Close()", asMETHOD(CScriptedBrowser, Close), asCALL_THISCALL);
    e->RegisterObjectProperty(name, "bool ping", offsetIn(&CScriptedBrowser::ping));
    e->RegisterObjectProperty(name, "string filter", offsetIn(&CScriptedBrowser::filter));
    e->RegisterObjectMethod(name, "bool getServerPlayers( APIServer@ server, APIPlayer@[]@ players )",
                            asMETHOD(CScriptedBrowser, getServerPlayers), asCALL_THISCALL);
    e->RegisterGlobalFunction("CScriptedBrowser@ getBrowser()", asFUNCTION(getBrowser), asCALL_CDECL);
}
