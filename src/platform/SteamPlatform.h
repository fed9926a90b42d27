#pragma once
// Our own binding of the storefront platform's flat interface: the calls the
// platform manager, its statistics and the account flows make. There is no
// platform client library here, so by default every call reports the platform
// absent (not running, no interfaces, nothing delivered) and the engine runs
// its "no platform" paths. Unit tests install a scripted platform
// (ScriptedSteamPlatform.h) to drive the logged-on, ticket, callback and
// statistics paths.
#include <cstdint>

// Notification ids.
enum : int
{
    kSteamAuthTicketResponse = 163,
    kSteamGameServerChangeRequested = 332,
    kSteamRichPresenceJoinRequested = 337,
    kSteamUserStatsReceived = 1101,
    kSteamUserStatsStored = 1102,
    kSteamUserAchievementStored = 1103,
};

// Notification payloads.
struct SteamAuthTicketResponse
{
    std::uint32_t ticketHandle = 0;
    int result = 0;
};
struct SteamGameServerChangeRequested
{
    char server[64] = {};
    char password[64] = {};
};
struct SteamRichPresenceJoinRequested
{
    std::uint64_t friendId = 0;
    char connect[256] = {};
};
struct SteamUserStatsReceived
{
    std::uint64_t gameId = 0;
    int result = 0;
};
struct SteamUserStatsStored
{
    std::uint64_t gameId = 0;
    int result = 0;
};
struct SteamUserAchievementStored
{
    std::uint64_t gameId = 0;
    bool groupAchievement = false;
    char achievementName[128] = {};
    std::uint32_t curProgress = 0;
    std::uint32_t maxProgress = 0;
};

// The callback-object pattern: a registered object receives each
// notification of its id, inside SteamAPI_RunCallbacks.
class SteamCallbackBase
{
public:
    virtual ~SteamCallbackBase() = default;
    virtual void Run(const void* payload) = 0;
    int callbackId = 0;
    bool registered = false;
};

// Binds a notification id to a member function of an object.
template <typename Owner, typename Payload>
class SteamCallback final : public SteamCallbackBase
{
public:
    using Handler = void (Owner::*)(const Payload&);
    SteamCallback(Owner* owner, Handler handler) : owner(owner), handler(handler) {}
    void Run(const void* payload) override { (owner->*handler)(*static_cast<const Payload*>(payload)); }

private:
    Owner* owner;
    Handler handler;
};

struct ISteamUser;
struct ISteamUserStats;
struct ISteamFriends;
struct ISteamUtils;

bool SteamAPI_IsSteamRunning();
bool SteamAPI_Init();
void SteamAPI_Shutdown();
void SteamAPI_RunCallbacks();
void SteamAPI_RegisterCallback(SteamCallbackBase* callback, int callbackId);
void SteamAPI_UnregisterCallback(SteamCallbackBase* callback);

// Interface accessors; each may yield none (always so without a platform).
ISteamUser* SteamUser();
ISteamUserStats* SteamUserStats();
ISteamFriends* SteamFriends();
ISteamUtils* SteamUtils();

bool SteamAPI_ISteamUser_BLoggedOn(ISteamUser* user);
std::uint64_t SteamAPI_ISteamUser_GetSteamID(ISteamUser* user);
// Fills up to bufferSize bytes; the ticket's handle, 0 when none.
std::uint32_t SteamAPI_ISteamUser_GetAuthSessionTicket(ISteamUser* user, void* buffer, int bufferSize,
                                                       std::uint32_t* ticketLength);

bool SteamAPI_ISteamUserStats_RequestCurrentStats(ISteamUserStats* stats);
bool SteamAPI_ISteamUserStats_GetAchievement(ISteamUserStats* stats, const char* name, bool* achieved);
bool SteamAPI_ISteamUserStats_GetStatInt32(ISteamUserStats* stats, const char* name, std::int32_t* value);
bool SteamAPI_ISteamUserStats_SetAchievement(ISteamUserStats* stats, const char* name);

bool SteamAPI_ISteamFriends_SetRichPresence(ISteamFriends* friends, const char* key, const char* value);
const char* SteamAPI_ISteamFriends_GetPersonaName(ISteamFriends* friends);

std::uint32_t SteamAPI_ISteamUtils_GetAppID(ISteamUtils* utils);
