#include "web/WebServices.h"

#include <ctime>
#include <set>

#include "map/Map.h"
#include "net/session/Net.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/PlayerNames.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "web/APIClient.h"
#include "web/HttpDownload.h"
#include "web/LegacyAPIClient.h"
#include "web/MinimapUploader.h"

namespace {
CWebServices* g_webServices = nullptr;
}

CWebServices* getWebServices() { return g_webServices; }

bool isUsableWebServiceBase(const std::string& url) { return !url.empty() && isAllowedServiceUrl(url); }

CWebServices::CWebServices(const WebServiceSettings& settings)
{
    http = std::make_unique<HTTPHandler>(settings.caFile, 10, settings.limits);
    api = std::make_unique<APIClient>(*http, settings.apiBase, settings.whoAmIUrl, settings.buildNumber,
                                      settings.steamAgent);
    {
        std::lock_guard<std::mutex> lock(legacyAPIClientMutex());
        legacy = std::make_unique<LegacyAPIClient>(*http, 1, settings.apiBase, settings.steamAgent);
        legacy->buildNumber = settings.buildNumber;
        legacy->siteHost = settings.siteHost;
        legacy->avatarHost = settings.avatarHost;
    }
    g_webServices = this;
    setAccountChecks(this);
}

CWebServices::~CWebServices()
{
    if (getAccountChecks() == this)
        setAccountChecks(nullptr);
    if (g_webServices == this)
        g_webServices = nullptr;
    // The legacy client goes before its transport: a download thread may be
    // inside it (holding its lock) and would reach the transport when its
    // request ends. Closed first, that thread leaves at once, without
    // touching the transport again, and the lock is free.
    if (legacy)
        legacy->close();
    {
        std::lock_guard<std::mutex> lock(legacyAPIClientMutex());
        legacy.reset();
    }
    // Then the transport: once its worker has ended, no completion can
    // reach the client or the queue.
    http.reset();
    api.reset();
    minimap.reset();
}

void CWebServices::runOnMainThread(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(queueMutex);
    queue.push_back(std::move(work));
}

size_t CWebServices::queuedWork()
{
    std::lock_guard<std::mutex> lock(queueMutex);
    return queue.size();
}

void CWebServices::update(u64 tick)
{
    // The server's registration and minimap first, then the answers that
    // arrived (the joins' account checks among them), in the order the
    // network session's server update has them.
    updateServer(tick);
    api->updateAddressDetection();
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        work.swap(queue);
    }
    for (auto& item : work)
        item();
}

void CWebServices::updateServer(u64 tick)
{
    CNet* net = getNet();
    if (!net || !net->isServer())
        return;
    api->serverPort = static_cast<u16>(net->sv_port);
    if (!serverSeen) {
        // The server exists: an outbound interface, when one is set, names it.
        serverSeen = true;
        api->syncOutboundInterface();
    }
    const bool due = net->sv_register && tick > 0 && (tick == kFirstReportTick || tick % kStatusPeriodTicks == 0) &&
                     statusReportAllowed(net->mapLoading, net->mapLoadStartedAt, static_cast<s64>(std::time(nullptr)));
    // The service lists a server by its address: nothing goes out without
    // one (the lookup is retried meanwhile).
    const bool addressKnown = api->hasServerAddress();
    if (due && !addressKnown) {
        ++statusReportsWithoutAddress;
        if (!addressMissingSaid && api->output)
            api->output("Server status not reported: the server's public address is not known yet");
        addressMissingSaid = true;
    }
    if (due && addressKnown) {
        addressMissingSaid = false;
        if (api->statusInFlight() >= kMaxStatusInFlight) {
            // The service has not answered the last reports: no pile-up.
            ++statusReportsSkipped;
        } else {
            APIServerRecord record;
            fillServerRecord(record);
            api->putStatus(record);
            ++statusReportsSent;
        }
        CWorldState* world = getWorldState();
        CMap* map = world ? world->map : nullptr;
        // A new picture only after the last upload has ended.
        if (net->sv_sendminimap && !minimap && api->minimapInFlight() == 0 && map && map->tileCount > 0 &&
            (tick == kFirstReportTick || tick % kMinimapPeriodTicks == 0)) {
            minimap = std::make_unique<MinimapUploader>();
            minimap->begin(map);
        }
    }
    if (minimap) {
        CWorldState* world = getWorldState();
        minimap->step(world ? world->map : nullptr, [this](const std::vector<u8>& png) {
            if (api->putMinimap(png.data(), png.size()) >= 0)
                ++minimapUploadsSent;
        });
        if (minimap->isDone()) {
            minimap->release();
            minimap.reset();
        }
    }
}

bool statusReportAllowed(bool mapLoading, s64 mapLoadStartedAt, s64 now)
{
    if (mapLoading)
        return false;
    const s64 since = now - mapLoadStartedAt;
    return since > kMapLoadQuietSeconds || since < -kMapLoadQuietSeconds;
}

void CWebServices::fillServerRecord(APIServerRecord& record) const
{
    CNet* net = getNet();
    if (net) {
        record.name = net->sv_name;
        std::string description = net->sv_info;
        if (!loadedMods.empty()) {
            description += "\n\nMODS USED: ";
            for (size_t i = 0; i < loadedMods.size(); ++i) {
                // Each mod as the session names it: "developer:name (folder)"
                // for a registered mod, else its folder name.
                std::string path = loadedMods[i];
                description += (i ? ", " : "") + net->ResolveModsPath(path);
            }
        }
        record.description = cutUtf8(description, kStatusDescriptionBytes);
        record.maxPlayers = static_cast<u16>(net->sv_maxplayers);
        record.reservedPlayers = net->sv_reservedslots;
        record.maxSpectatorPlayers = net->sv_spectatorslots;
        record.password = !net->sv_password.empty();
        record.spectatorPlayers = net->spectatorsPlaced;
    }
    // Loaded mods, or the server's own scripts differing from the release's.
    record.usingMods = !loadedMods.empty() || (net && net->isModded);
    record.modsVerified = record.usingMods && modsVerified && modsVerified();
    CWorldState* world = getWorldState();
    if (!world)
        return;
    if (world->rules) {
        record.gameMode = world->rules->gamemode_name;
        const u8 state = world->rules->current_state.get();
        record.gameState = state == GAME || state == GAME_OVER ? 1 : 0;
        record.DNCycle = world->rules->daycycle_speed != 0;
    }
    if (world->map) {
        record.mapW = static_cast<u16>(world->map->tilemapwidth);
        record.mapH = static_cast<u16>(world->map->tilemapheight);
        record.DNState = static_cast<u16>(world->map->getDayTime());
        record.mapName = world->map->getMapName();
    }
    if (world->players) {
        std::set<std::string> seen;
        u16 count = 0;
        for (CPlayer* player : world->players->players) {
            if (!player || player->bot)
                continue;
            ++count;
            if (seen.insert(player->getUsername()).second)
                record.playerList.push_back(player->getUsername());
        }
        record.currentPlayers = count;
    }
}

// --- Account checks --------------------------------------------------------------

AccountChecks::Ticket CWebServices::checkJoiningPlayer(const std::string& name, const std::string& token,
                                                       std::function<void(const JoinAccountResult&)> done)
{
    const Ticket ticket = ++nextTicket;
    joins[ticket] = std::move(done);
    APIClient* client = api.get();
    client->getPlayerTokenStatus(name, token, ticket, [this, client, ticket, name](const APIBoolResponse* status) {
        // HTTP worker thread: only requests and the main-thread queue.
        JoinAccountResult result;
        result.httpCode = status->httpCode;
        result.statusMessage = status->statusMessage;
        result.tokenValid = status->result;
        if (!status->result) {
            runOnMainThread([this, ticket, result] { finishJoin(ticket, result); });
            return;
        }
        client->getPlayerInfo(name, ticket, [this, ticket, result](const APIPlayerInfoResponse* info) {
            JoinAccountResult joined = result;
            joined.httpCode = info->httpCode;
            joined.statusMessage = info->statusMessage;
            joined.infoReceived = info->httpCode == 200 && !info->username.empty() && info->statusSubCode == 0;
            // A reply without an account counts as one of the wrong shape.
            joined.status = joined.infoReceived ? 0 : (info->statusSubCode != 0 ? info->statusSubCode : 10200);
            // From here on the service's own name for the account counts.
            joined.username = info->username;
            joined.banned = info->banned;
            joined.banReason = info->banReason;
            joined.banExpiration = info->banExpiration;
            joined.role = info->role;
            joined.active = info->active;
            joined.termsAccepted = info->termsAccepted;
            joined.regUnixTime = info->regUnixTime;
            joined.gold = info->gold;
            joined.supportTier = info->supportTier;
            joined.oldGold = info->oldGold;
            runOnMainThread([this, ticket, joined] {
                if (!joins.count(ticket))
                    return; // the player left meanwhile
                // A name the player-name rules refuse goes into no request:
                // the join decides on it without ban flags.
                if (!joined.infoReceived || !isCleanUserName(joined.username)) {
                    finishJoin(ticket, joined);
                    return;
                }
                requestBanFlags(joined.username, [this, ticket, joined] {
                    JoinAccountResult withFlags = joined;
                    withFlags.banFlagsReceived = true;
                    finishJoin(ticket, withFlags);
                });
            });
        });
    });
    return ticket;
}

void CWebServices::finishJoin(Ticket ticket, const JoinAccountResult& result)
{
    auto found = joins.find(ticket);
    if (found == joins.end())
        return; // cancelled: the player left
    auto done = std::move(found->second);
    joins.erase(found);
    if (done)
        done(result);
}

void CWebServices::cancel(Ticket ticket) { joins.erase(ticket); }

void CWebServices::requestBanFlags(const std::string& username, std::function<void()> stored)
{
    const u64 generation = banFlags.markPending(username);
    api->getPlayerBanFlags(username, 0, [this, username, generation, stored](const APIBanFlagsResponse* reply) {
        // HTTP worker thread: the record is built here and stored on the main thread.
        std::shared_ptr<PlayerBanFlags> flags = reply->httpCode == 200
                                                    ? std::make_shared<PlayerBanFlags>(reply->current, reply->all)
                                                    : std::make_shared<PlayerBanFlags>();
        runOnMainThread([this, username, generation, stored, flags] {
            if (!banFlags.store(username, generation, std::make_unique<PlayerBanFlags>(*flags)))
                return;
            if (banFlagsStored)
                banFlagsStored(username, *flags);
            if (stored)
                stored();
        });
    });
}

BanFlagsVerdict CWebServices::checkBanFlags(const std::string& username, const std::string& lenientFlags,
                                            const std::string& strictFlags)
{
    if (banFlags.unknown(username))
        requestBanFlags(username, nullptr);
    return banFlags.check(username, lenientFlags, strictFlags);
}

void CWebServices::forgetBanFlags(const std::string& username) { banFlags.forget(username); }
