#include "rules/PlayerManager.h"

#include <enet/enet.h>

#include <algorithm>

#include "app/ApplicationState.h"
#include "app/GameSettings.h"
#include "app/TaskScheduler.h"
#include "rules/WorldState.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "net/SessionSettings.h"
#include "app/ProcessRole.h"
#include "rules/BlobServices.h"
#include "rules/Player.h"
#include "rules/PlayerNames.h"
#include "rules/PlayerSecurity.h"
#include "rules/Respawn.h"
#include "rules/Rules.h"

const char* const kReservedCharacterNames[6] = {"Admin", "Administrator", "Moderator", "Server", "Console", "Orv"};

namespace {
CPlayerManager* g_manager = nullptr;
void (*g_botRemoval)(CPlayer*) = nullptr;
bool (*g_kickDisconnect)(CPlayer*) = nullptr;

s32 ticksASecond()
{
    CGameSettings* module = getGameSettings();
    return module && module->gameTicksPerSecond > 0 ? module->gameTicksPerSecond : 30;
}

bool debugOn()
{
    CApplicationState* app = getApplicationState();
    return app && app->g_debug != 0;
}

void printDefault(const std::string& text)
{
    if (CConsole* console = getConsole())
        console->printDefault(text);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool worldStopping() { return isWorldStopping(); }

CRules* worldRules()
{
    CWorldState* world = getWorldState();
    return world ? world->rules : nullptr;
}
} // namespace

CPlayerManager* getPlayerManager() { return g_manager; }
void setPlayerManager(CPlayerManager* manager) { g_manager = manager; }
void setBotRemovalHook(void (*hook)(CPlayer*)) { g_botRemoval = hook; }
void setKickDisconnectHook(bool (*hook)(CPlayer*)) { g_kickDisconnect = hook; }

CPlayerManager::CPlayerManager() = default;

CPlayerManager::~CPlayerManager()
{
    std::vector<CPlayer*> all;
    all.swap(players);
    for (CPlayer* player : all)
        delete player;
    if (g_manager == this)
        g_manager = nullptr;
}

CPlayer* CPlayerManager::AddPlayer(_ENetPeer* peer, CPlayer* player)
{
    if (peer) {
        if (debugOn())
            if (CConsole* console = getConsole())
                console->printfDefault("CPlayerManager::AddPlayer id %i port %i id %i", int(peer->connectID),
                                       int(peer->address.port), int(peer->connectID));
        for (CPlayer* listed : players)
            if (listed && listed->peer == peer) {
                if (debugOn())
                    printDefault("AddPlayer - duplicate");
                return listed;
            }
        for (CPlayer* listed : players)
            if (listed && listed->peer && listed->peer->connectID == peer->connectID) {
                if (CConsole* console = getConsole())
                    console->print("Player with same ConnectID already here", ConsoleColour::WARNING);
                return listed;
            }
    }
    if (!player)
        player = new CPlayer(peer);
    players.push_back(player);
    // The admission test by name and address: a player the white or black
    // list refuses is turned away as a banned player.
    if (processHostsServer() && !player->username.empty() && playerSecurity().isPlayerBanned &&
        !playerSecurity().isPlayerBanned(player))
        KickPlayer(player, 1000, DISCONNECT_BANNED);
    return player;
}

void CPlayerManager::RemovePlayer(CPlayer* player)
{
    if (!player || worldStopping())
        return;
    if (CConsole* console = getConsole())
        console->printfDefault("Player %s left the game (players left %i)",
                               sanitizeForConsole(player->username).c_str(), int(players.size()) - 1);
    if (playerSecurity().clearPlayerSeclev)
        playerSecurity().clearPlayerSeclev(player);
    if (!player->bot) {
        forgetRecentlyLeft(player->username);
        auto record = std::make_unique<RecentlyLeftRecord>();
        record->username = player->username;
        record->stats = player->stats;
        record->ip = player->peer ? player->peer->address.host : 0;
        record->hwid = player->hwid;
        record->leaveTick = static_cast<s32>(getGameTicks());
        record->kickArgument = player->kickArgument;
        record->kickReason = player->kickReason;
        recentlyLeft.push_back(std::move(record));
    }
    if (CRules* rules = worldRules())
        rules->OnPlayerLeave(player);
    auto& blobs = blobServices();
    if (player->blob) {
        CBlob* blob = player->blob;
        if (blobs.setPlayer)
            blobs.setPlayer(blob, nullptr);
        if (processHostsServer() && blobs.isDead && blobs.setDead && !blobs.isDead(blob))
            blobs.setDead(blob);
    }
    if (blobs.releasePlayer)
        blobs.releasePlayer(player, processHostsServer());
    CSessionSettings* session = getSessionSettings();
    if (player->freeze && session && session->sv_freezeban_time > 0)
        banPlayerForTicks(player, session->sv_freezeban_time * ticksASecond() * 60, DISCONNECT_BANNED, "");
    if (player->bot && g_botRemoval)
        g_botRemoval(player);
    if (CWorldState* world = getWorldState())
        if (world->respawn)
            world->respawn->releasePlayer(player);
    if (CPlayer::localPlayer == player)
        CPlayer::localPlayer = nullptr;
    if (CPlayer::localPlayers[0] == player)
        CPlayer::localPlayers[0] = nullptr;
    const auto before = players.size();
    players.erase(std::remove(players.begin(), players.end(), player), players.end());
    if (players.size() == before)
        if (CConsole* console = getConsole())
            console->print("warning: could not find player in players list", ConsoleColour::WARNING);
    delete player;
    UpdateTeamLists();
}

void CPlayerManager::Update()
{
    const bool server = processHostsServer();
    std::vector<CPlayer*> botsToRemove;
    const std::vector<CPlayer*> list = players;
    for (CPlayer* player : list) {
        if (!player)
            continue;
        player->Update();
        if (server && player->kicked) {
            const s32 before = player->kickCountdown--;
            if (before <= 1) {
                const bool disconnected = g_kickDisconnect && g_kickDisconnect(player);
                if (!disconnected && player->bot) {
                    botsToRemove.push_back(player);
                    if (CConsole* console = getConsole())
                        console->printfDefault("Removing Bot %s", sanitizeForConsole(player->username).c_str());
                    continue;
                }
            }
        }
        // The chat console of a client: a dedicated server has none.
    }
    for (auto it = botsToRemove.rbegin(); it != botsToRemove.rend(); ++it)
        RemovePlayer(*it);
    const u64 tick = getGameTicks();
    if (tick % 1000 == 0) {
        const u64 limit = u64(ticksASecond()) * kRecentlyLeftSeconds;
        recentlyLeft.erase(std::remove_if(recentlyLeft.begin(), recentlyLeft.end(),
                                          [&](const auto& r) { return tick - u64(s64(r->leaveTick)) > limit; }),
                           recentlyLeft.end());
    }
}

void CPlayerManager::KickPlayer(CPlayer* player, s32 argument, s32 reason)
{
    if (!player || player->kicked)
        return;
    const bool kickImmune = checkAccessFeature(player, "kick_immunity");
    const bool pingImmune = checkAccessFeature(player, "pingkick_immunity");
    const bool banImmune = checkAccessFeature(player, "ban_immunity");
    const char* refusal = nullptr;
    if (kickImmune && reason == DISCONNECT_KICKED)
        refusal = "Cannot kick player with kick immunity";
    else if (pingImmune && reason == DISCONNECT_HIGH_PING)
        refusal = "Cannot pingkick player with pingkick immunity";
    else if (banImmune && reason == DISCONNECT_BANNED)
        refusal = "Cannot ban player with ban immunity";
    if (refusal) {
        printDefault(refusal);
        player->kicked = false;
        player->kickReason = 0;
        player->kickCountdown = kRefusedKickCountdown;
        return;
    }
    player->kicked = true;
    player->kickArgument = argument;
    player->kickReason = reason;
    player->kickCountdown = kKickDelayTicks;
}

void CPlayerManager::CheckPingKick()
{
    CSessionSettings* session = getSessionSettings();
    if (!session)
        return;
    const s32 tps = ticksASecond();
    for (CPlayer* player : players) {
        if (!player)
            continue;
        const s64 pingMs = s64(player->stats[PS_PING]) * tps;
        if (session->sv_maxping != -1 && pingMs >= s64(session->sv_maxping) + 100 && !player->kicked &&
            !checkAccessFeature(player, "pingkick_immunity")) {
            if (player->highPingCount++ < session->sv_maxping_warnings)
                continue;
            // A ping kick lasts its configured time and at least one tick:
            // never a duration that the ban list would read as permanent.
            const s64 ticks = std::clamp<s64>(s64(tps) * session->sv_pingkick_time, 1, 0x7FFFFFFF);
            // The client's own traffic sets its ping: the ban is one of conduct.
            banPlayerForTicks(player, static_cast<s32>(ticks), DISCONNECT_HIGH_PING, "", true);
            player->highPingCount = 0;
            return;
        }
        player->highPingCount = std::max(0, player->highPingCount - 1);
    }
}

void CPlayerManager::ValidateCharacterName(std::string& name, CPlayer* player, s32 maxLength, bool characterName)
{
    name = cutUtf8(name, maxLength < 0 ? 0 : size_t(maxLength));
    name = cleanPlayerText(name);
    size_t begin = 0;
    size_t end = name.size();
    while (begin < end && isBlank(name[begin]))
        ++begin;
    while (end > begin && isBlank(name[end - 1]))
        --end;
    name = name.substr(begin, end - begin);
    // Reserved names are checked on the name as it will be used (trimmed).
    if (player && characterName && !player->isMod())
        for (const char* reserved : kReservedCharacterNames)
            if (name == reserved && name != player->username) {
                name = "Peasant";
                break;
            }

    auto clashes = [&](const std::string& candidate) {
        s32 count = 0;
        for (CPlayer* other : players) {
            if (!other || other == player)
                continue;
            if (other->username == candidate || (characterName && other->characterName == candidate))
                ++count;
        }
        return count;
    };
    const std::string base = name;
    s32 count = clashes(name);
    if (count == 0)
        return;
    while (true) {
        name = base + "~" + std::to_string(count + 1);
        const s32 more = clashes(name);
        if (more == 0)
            break;
        count += more;
    }
}

RecentlyLeftRecord* CPlayerManager::findRecentlyLeft(const std::string& username)
{
    for (auto& record : recentlyLeft)
        if (record->username == username)
            return record.get();
    return nullptr;
}

void CPlayerManager::clearRecentlyLeftRecord(RecentlyLeftRecord& record)
{
    record.username.clear();
    record.leaveTick = 0;
    record.ip = 0;
    record.hwid = 0;
}

bool CPlayerManager::restoreRecentlyLeft(CPlayer* player, u64 tick)
{
    if (!player)
        return false;
    RecentlyLeftRecord* record = findRecentlyLeft(player->username);
    if (!record)
        return false;
    const bool restore = s64(tick) < s64(record->leaveTick) + s64(ticksASecond()) * kRejoinSeconds;
    if (restore)
        player->stats = record->stats;
    clearRecentlyLeftRecord(*record);
    return restore;
}

void CPlayerManager::forgetRecentlyLeft(const std::string& username)
{
    recentlyLeft.erase(std::remove_if(recentlyLeft.begin(), recentlyLeft.end(),
                                      [&](const auto& r) { return r->username == username; }),
                       recentlyLeft.end());
}

void CPlayerManager::UpdateTeamLists()
{
    teamLists.clear();
    for (CPlayer* player : players)
        if (player && player->team != 255)
            teamLists[player->team].push_back(player);
    for (auto& [team, list] : teamLists)
        std::stable_sort(list.begin(), list.end(), [](const CPlayer* a, const CPlayer* b) {
            if (a->stats[PS_SCORE] != b->stats[PS_SCORE])
                return a->stats[PS_SCORE] > b->stats[PS_SCORE];
            return a->stats[PS_KILLS] > b->stats[PS_KILLS];
        });
}

void CPlayerManager::RenderPlayerList()
{
    // The dedicated server draws nothing (no video driver); the scroll
    // position still follows the rule of the list.
    CWorldState* world = getWorldState();
    const s32 teams = world && world->rules ? world->rules->getTeamsCount() : 0;
    if (s64(players.size()) * teams < 9)
        listTop = 100;
}

void CPlayerManager::nextTeam(CPlayer* player)
{
    if (!player)
        return;
    CRules* rules = worldRules();
    if (rules && rules->getTeamsCount() > 0)
        player->team = static_cast<u8>((player->team + 1) % rules->getTeamsCount());
    if (rules)
        rules->OnPlayerRequestSpawn(player);
}

CPlayer* CPlayerManager::getPlayerByUsername(const std::string& name) const
{
    for (CPlayer* p : players)
        if (p && p->username == name)
            return p;
    return nullptr;
}

CPlayer* CPlayerManager::getPlayerByCharacterName(const std::string& name) const
{
    for (CPlayer* p : players)
        if (p && p->characterName == name)
            return p;
    return nullptr;
}

CPlayer* CPlayerManager::getPlayerByPeer(const _ENetPeer* peer) const
{
    for (CPlayer* p : players)
        if (p && p->peer == peer)
            return p;
    return nullptr;
}

CPlayer* CPlayerManager::getPlayerByConnectID(u32 id) const
{
    for (CPlayer* p : players)
        if (p && p->peer && p->peer->connectID == id)
            return p;
    return nullptr;
}

CPlayer* CPlayerManager::getPlayerByIP(u32 ip) const
{
    for (CPlayer* p : players)
        if (p && p->peer && p->peer->address.host == ip)
            return p;
    return nullptr;
}

CPlayer* CPlayerManager::getPlayerByNetworkID(u16 id) const
{
    for (CPlayer* p : players)
        if (p && p->peer && p->netId == id)
            return p;
    return nullptr;
}

s32 CPlayerManager::countHumans() const
{
    return static_cast<s32>(std::count_if(players.begin(), players.end(), [](CPlayer* p) { return p && !p->bot; }));
}

s32 CPlayerManager::countNotSpectators() const
{
    return static_cast<s32>(
        std::count_if(players.begin(), players.end(), [](CPlayer* p) { return p && !p->bot && p->team != 200; }));
}

s32 CPlayerManager::countTeam(u8 team) const
{
    return static_cast<s32>(
        std::count_if(players.begin(), players.end(), [team](CPlayer* p) { return p && p->team == team; }));
}

s32 CPlayerManager::indexOf(const CPlayer* player) const
{
    for (size_t i = 0; i < players.size(); ++i)
        if (players[i] == player)
            return player->kicked ? -1 : static_cast<s32>(i);
    return -1;
}

CPlayer* CPlayerManager::getPlayer(s32 index) const
{
    if (index < 0 || index >= static_cast<s32>(players.size()))
        return nullptr;
    return players[size_t(index)];
}
