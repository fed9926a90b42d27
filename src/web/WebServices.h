#pragma once
// The server's share of the web service, run once a tick on the main thread:
// the status report (registration and heartbeat) for the server list, the
// minimap upload, the account checks of joining players and the ban flags.
// It owns the HTTP handler and the API client. It exists only when a web
// service address is configured; without one the server makes no web
// request at all.
//
// Answers that change game state never touch it on the HTTP worker thread:
// they are queued and handled by the next update on the main thread.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/AccountChecks.h"
#include "web/BanFlagsStore.h"
#include "web/HTTPHandler.h"

class APIClient;
class LegacyAPIClient;
class MinimapUploader;
struct APIServerRecord;

struct WebServiceSettings
{
    std::string apiBase;
    std::string whoAmIUrl;
    // Avatar addresses naming the site host are fetched from the avatar host.
    std::string siteHost;
    std::string avatarHost;
    std::string caFile = "../cacert.pem";
    u16 buildNumber = 3850;
    bool steamAgent = false;
    HTTPLimits limits;
};

// Tick schedule of the server's web work.
inline constexpr u64 kFirstReportTick = 10;
inline constexpr u64 kStatusPeriodTicks = 300;
inline constexpr u64 kMinimapPeriodTicks = 900;
// Status reports still unanswered above which the next one is skipped.
inline constexpr int kMaxStatusInFlight = 3;
// Seconds around the start of a map load in which no status is reported.
inline constexpr s64 kMapLoadQuietSeconds = 10;
// A status report may go out: no map is loading and the last load started
// more than kMapLoadQuietSeconds away from `now` (either way: the wall clock
// may be set back). Times are wall-clock seconds.
bool statusReportAllowed(bool mapLoading, s64 mapLoadStartedAt, s64 now);
// Bytes of the status description.
inline constexpr size_t kStatusDescriptionBytes = 144;

// True when `url` may be used as a web service base (https, or plain http
// to this machine); prints nothing.
bool isUsableWebServiceBase(const std::string& url);

class CWebServices : public AccountChecks
{
public:
    explicit CWebServices(const WebServiceSettings& settings);
    ~CWebServices() override;
    CWebServices(const CWebServices&) = delete;
    CWebServices& operator=(const CWebServices&) = delete;

    // Once a tick on the main thread: the server's status and minimap
    // schedule, then the queued answers.
    void update(u64 tick);
    // Runs `work` on the main thread at the next update. Any thread.
    void runOnMainThread(std::function<void()> work);
    size_t queuedWork();

    // The status record of this server, from its settings, players and map.
    void fillServerRecord(APIServerRecord& record) const;

    // AccountChecks.
    Ticket checkJoiningPlayer(const std::string& name, const std::string& token,
                              std::function<void(const JoinAccountResult&)> done) override;
    void cancel(Ticket ticket) override;
    void requestBanFlags(const std::string& username, std::function<void()> stored) override;
    BanFlagsVerdict checkBanFlags(const std::string& username, const std::string& lenientFlags,
                                  const std::string& strictFlags) override;
    void forgetBanFlags(const std::string& username) override;

    std::unique_ptr<HTTPHandler> http;
    std::unique_ptr<APIClient> api;
    // The blocking client of the old server list and the avatars (for the
    // server browser's and the avatar cache's threads).
    std::unique_ptr<LegacyAPIClient> legacy;
    std::unique_ptr<MinimapUploader> minimap;
    BanFlagsStore banFlags;
    // Mod names appended to the status description (handed in by the game);
    // a server with any is a modded server.
    std::vector<std::string> loadedMods;
    // Runs on the main thread each time an account's ban flags were stored
    // (the game hands them on to the security manager).
    std::function<void(const std::string& username, const PlayerBanFlags& flags)> banFlagsStored;
    // Seam: the modded server's mods-verified flag. Mod verification is not
    // wired here yet; without a source the flag is reported false.
    std::function<bool()> modsVerified;
    // Status reports and minimap uploads started (for the tests and the bench).
    u64 statusReportsSent = 0;
    u64 statusReportsSkipped = 0;
    // Status reports due but not sent, the server's address being unknown.
    u64 statusReportsWithoutAddress = 0;
    u64 minimapUploadsSent = 0;
    size_t pendingJoinChecks() const { return joins.size(); }

private:
    void finishJoin(Ticket ticket, const JoinAccountResult& result);
    // The status reports and minimap uploads of a server.
    void updateServer(u64 tick);

    std::mutex queueMutex;
    std::vector<std::function<void()>> queue;
    std::map<Ticket, std::function<void(const JoinAccountResult&)>> joins;
    Ticket nextTicket = 0;
    bool serverSeen = false;
    // The missing address was reported (once until an address is known).
    bool addressMissingSaid = false;
};

// The web services while they exist, else null.
CWebServices* getWebServices();
