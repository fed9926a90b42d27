/*
 * Gives the console's built-in commands their reach into the session, world, rules and files by
 * filling one table of callbacks. Each callback fetches the global object it needs when the
 * command runs and tolerates its absence, so the table can be filled before a world or session
 * exists. Listings are copied into plain records, which keeps the console free of pointers to
 * players, scripts or net objects that may go away.
 */
#include "game/BuiltinCommandWiring.h"

#include "app/TextUtils.h"

#include <filesystem>
#include <system_error>

#include "app/ProcessRole.h"

#include <enet/enet.h>

#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "game/GameModule.h"
#include "gfx/Graphics.h"
#include "game/WorldTask.h"
#include "console/BuiltinCommandServices.h"
#include "data/FileMatcher.h"
#include "map/Map.h"
#include "map/MapCommands.h"
#include "net/session/FileTransfer.h"
#include "net/session/Net.h"
#include "net/NetObject.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Rules.h"
#include "script/ScriptFile.h"
#include "security/Security.h"
#include "security/TCPRServer.h"

namespace {
// Null both without a world and with a world that has no map yet; callers need not tell the two
// apart.
CMap* worldTaskMap()
{
    CWorldTask* world = getWorldTask();
    return world ? world->map : nullptr;
}

// Keeps the order of the scripts but skips null entries, so the result can be shorter than the
// list it came from.
std::vector<std::string> scriptPaths(const std::vector<CScriptFile*>& scripts)
{
    std::vector<std::string> paths;
    for (const CScriptFile* script : scripts)
        if (script)
            paths.push_back(script->path);
    return paths;
}

// False means there is no player manager; true with nothing added means there are no players.
// Entries are appended, and what out already holds stays.
bool listPlayers(std::vector<PlayerListing>& out)
{
    CPlayerManager* manager = getPlayerManager();
    if (!manager)
        return false;
    for (const CPlayer* player : manager->players) {
        if (!player)
            continue;
        PlayerListing listing;
        listing.username = player->getUsername();
        listing.characterName = player->getCharacterName();
        listing.netId = player->netId;
        listing.bot = player->bot;
        listing.local = player->local;
        listing.hasPeer = player->peer != nullptr;
        // Called for players without a peer as well, with a null pointer; hasPeer tells the reader
        // of the listing which case it is.
        listing.address = peerAddressText(player->peer);
        listing.hwid = player->hwid;
        // Loss figures exist only on a connection; without one the listing keeps its initial
        // values. ENet scales them to 65536, so 3277 means about 5 percent.
        if (player->peer) {
            listing.packetLoss = player->peer->packetLoss;
            listing.packetLossVariance = player->peer->packetLossVariance;
        }
        out.push_back(std::move(listing));
    }
    return true;
}
} // namespace

void wireBuiltinCommands()
{
    BuiltinCommandServices& services = builtinCommandServices();
    services.isServer = [] { return getNet() && getNet()->isServer(); };
    services.isClient = [] { return processIsClient(); };
    // Before the game module exists the built-in constant answers.
    services.gameVersion = [] { return getGameModule() ? getGameModule()->gameVersion : kGameVersion; };

    services.hasServerConnection = [] { return getNet() && getNet()->isConnectedToServer(); };
    services.sendRcon = [](const std::string& line) {
        if (CNet* net = getNet())
            net->client_SendRcon(fromUtf8(line));
    };
    services.sendMessageToAll = [](const std::string& text) {
        if (CNet* net = getNet())
            net->server_SendMsgToAll(fromUtf8(text), 0);
    };
    // "/connect": a client (a player's process, also while it hosts its own
    // game, or one started with the join word) leaves its server and any
    // game it hosts, then connects to the address. A dedicated server does
    // not: leaving would drop every player, and the world it hosted (only a
    // client's own leaving clears one) would stay under the joined game.
    services.connect = [](const std::string& address) {
        CNet* net = getNet();
        if (!net)
            return;
        const CGraphics* graphics = getGraphics();
        const bool drawing = graphics && graphics->v_driver != 0;
        // All three must hold for a refusal. A hosting process with a client side, or with a video
        // driver other than 0, passes and may leave its own game; a missing graphics object counts
        // as not drawing.
        if (net->serverHost && !net->clientHost && !drawing) {
            if (CConsole* console = getConsole())
                console->print("connect: a dedicated server does not join another server", ConsoleColour::WARNING);
            return;
        }
        // Both old sides are closed before the new connection is opened: a client disconnect after
        // Connect would end the link just made.
        net->DisconnectClient();
        net->DisconnectServer();
        net->Connect(address);
    };
    // "/get": the file goes (tag 0) to every connected player with the rcon,
    // guard or staff flag or the "admin_color" feature; the transfer's rules
    // (below "../Mods/", no executables) apply to each.
    services.sendFileToModerators = [](const std::string& fileName) {
        CNet* net = getNet();
        CPlayerManager* players = getPlayerManager();
        if (!net || !net->fileTransfer || !players)
            return;
        CSecurity* security = getSecurity();
        for (s32 i = 0; i < players->getPlayersCount(); ++i) {
            CPlayer* player = players->getPlayer(i);
            // Without a peer there is no connection to send the file over, so bots and the like
            // are passed over.
            if (!player || !player->peer)
                continue;
            // The flags are tested first, and the feature is looked up only when none is set.
            // Without a security object the flags alone decide.
            const bool moderator = player->rconFlag || player->guardFlag || player->staffFlag ||
                                   (security && security->checkAccess_Feature(player, "admin_color"));
            if (moderator)
                net->fileTransfer->server_SendFile(fileName, 0, player->peer);
        }
    };
    services.dropPendingMapCommand = [] {
        if (CNet* net = getNet(); net && net->tcprServer)
            net->tcprServer->dropPendingMapCommand();
    };

    services.hasMap = [] { return worldTaskMap() != nullptr; };
    services.mapName = [] {
        CMap* map = worldTaskMap();
        return map ? map->getMapName() : std::string();
    };
    // A save that savemap wrote in this run is not in the file index yet: the
    // name savemap was given finds it first.
    services.findMapFile = [](const std::string& name) {
        std::string saved;
        std::error_code error;
        // The overload with an error code does not throw: a missing or unreadable path simply
        // gives false, and the search through the file index follows.
        if (mapSavePath(name, saved) && std::filesystem::is_regular_file(saved, error))
            return saved;
        return CFileMatcher().search(name);
    };
    services.loadMap = [](const std::string& name) {
        if (CWorldTask* world = getWorldTask())
            world->LoadMap(name);
    };
    // Without a game module this reads as off, and the setter below has no effect.
    services.mapAutoCycle = [] { return getGameModule() && getGameModule()->sv_mapautocycle; };
    services.setMapAutoCycle = [](bool on) {
        if (CGameModule* module = getGameModule())
            module->sv_mapautocycle = on;
    };
    services.saveMap = saveWorldMapAs;

    services.players = listPlayers;
    services.netObjects = [] {
        std::vector<NetObjectListing> list;
        // Objects marked as removed are listed too, with their flag, so the reader can tell them
        // from live ones.
        for (const CNetObject* object : CNetObject::all())
            if (object)
                list.push_back({object->className, object->netId, object->netClass, object->removed});
        return list;
    };
    // The result says whether a map exists, not whether it has scripts. With a map fileNames is
    // replaced, possibly by an empty list; without one it is left as it was. The rules' variant
    // below works the same way.
    services.mapScripts = [](std::vector<std::string>& fileNames) {
        CMap* map = worldTaskMap();
        if (map)
            fileNames = scriptPaths(map->scripts);
        return map != nullptr;
    };
    services.rulesScripts = [](std::vector<std::string>& fileNames) {
        CWorldTask* world = getWorldTask();
        CRules* rules = world ? world->rules : nullptr;
        if (rules)
            fileNames = scriptPaths(rules->scripts);
        return rules != nullptr;
    };
}
