/*
 * Answers the platform's flat interface from one installed object, or reports the platform absent
 * when there is none. The interface accessors and calls go through live(), which yields the object
 * only after a successful SteamAPI_Init and until shutdown or the next install; outside that span
 * they return false, zero, null or an empty string. Registered callbacks sit in a separate list
 * that install, init and shutdown leave alone. Notifications queue in the installed object until
 * SteamAPI_RunCallbacks hands them out. Nothing here locks the shared state.
 */
#include "platform/SteamPlatform.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ScriptedSteamPlatform.h"

// The interface handles are never dereferenced: they only tell "present".
struct ISteamUser
{
};
struct ISteamUserStats
{
};
struct ISteamFriends
{
};
struct ISteamUtils
{
};

namespace {
// Not owned, and null by default, which is the "no platform" state.
ScriptedSteamPlatform* g_scripted = nullptr;
bool g_initialised = false;
// Not owned. Registration order is also delivery order, and an object has to be unregistered
// before it is destroyed, because its base destructor does not do that.
std::vector<SteamCallbackBase*> g_callbacks;

ISteamUser g_user;
ISteamUserStats g_userStats;
ISteamFriends g_friends;
ISteamUtils g_utils;

// The scripted platform once it has started, else null.
ScriptedSteamPlatform* live() { return g_initialised ? g_scripted : nullptr; }
} // namespace

void installScriptedSteamPlatform(ScriptedSteamPlatform* platform)
{
    g_scripted = platform;
    // Forces a fresh SteamAPI_Init, so that a new object never inherits the started state of the
    // one before.
    g_initialised = false;
}

int registeredSteamCallbackCount() { return static_cast<int>(g_callbacks.size()); }

// Asks g_scripted rather than live(), so the answer is available before SteamAPI_Init.
bool SteamAPI_IsSteamRunning() { return g_scripted && g_scripted->running; }

bool SteamAPI_Init()
{
    if (!g_scripted)
        return false;
    // Counted before the outcome is known, so failed attempts show up too.
    ++g_scripted->initCalls;
    // Assigned either way: a failing second init also ends a session that an earlier one started.
    g_initialised = g_scripted->running && g_scripted->initSucceeds;
    return g_initialised;
}

void SteamAPI_Shutdown()
{
    if (g_scripted)
        ++g_scripted->shutdownCalls;
    g_initialised = false;
}

void SteamAPI_RunCallbacks()
{
    ScriptedSteamPlatform* platform = live();
    if (!platform)
        return;
    // Notifications posted while these run wait for the next call.
    const std::vector<ScriptedSteamPlatform::Pending> due = std::move(platform->pending);
    // A moved-from vector is valid but its contents are unspecified; clearing it makes sure
    // nothing is delivered twice.
    platform->pending.clear();
    for (const ScriptedSteamPlatform::Pending& notification : due) {
        // A callback may unregister others: walk a copy, check each is still there.
        const std::vector<SteamCallbackBase*> callbacks = g_callbacks;
        // The search compares pointers only and comes first in the condition, so an object that
        // was unregistered, and perhaps destroyed, by an earlier callback is never dereferenced.
        // One registered meanwhile is not in the copy and first sees the next notification.
        for (SteamCallbackBase* callback : callbacks)
            if (std::find(g_callbacks.begin(), g_callbacks.end(), callback) != g_callbacks.end() &&
                callback->callbackId == notification.callbackId)
                callback->Run(notification.payload.data());
    }
}

void SteamAPI_RegisterCallback(SteamCallbackBase* callback, int callbackId)
{
    // A second registration is ignored even with another id; the object keeps its first one until
    // it is unregistered.
    if (!callback || callback->registered)
        return;
    callback->callbackId = callbackId;
    callback->registered = true;
    g_callbacks.push_back(callback);
}

void SteamAPI_UnregisterCallback(SteamCallbackBase* callback)
{
    if (!callback)
        return;
    g_callbacks.erase(std::remove(g_callbacks.begin(), g_callbacks.end(), callback), g_callbacks.end());
    callback->registered = false;
}

ISteamUser* SteamUser() { return live() && live()->hasUser ? &g_user : nullptr; }
ISteamUserStats* SteamUserStats() { return live() && live()->hasUserStats ? &g_userStats : nullptr; }
ISteamFriends* SteamFriends() { return live() && live()->hasFriends ? &g_friends : nullptr; }
ISteamUtils* SteamUtils() { return live() && live()->hasUtils ? &g_utils : nullptr; }

bool SteamAPI_ISteamUser_BLoggedOn(ISteamUser* user) { return user && live() && live()->loggedOn; }

std::uint64_t SteamAPI_ISteamUser_GetSteamID(ISteamUser* user) { return user && live() ? live()->steamId : 0; }

std::uint32_t SteamAPI_ISteamUser_GetAuthSessionTicket(ISteamUser* user, void* buffer, int bufferSize,
                                                       std::uint32_t* ticketLength)
{
    // Zeroed before the checks, so that each early return also leaves a length of 0.
    if (ticketLength)
        *ticketLength = 0;
    ScriptedSteamPlatform* platform = live();
    if (!user || !platform || !buffer || bufferSize <= 0)
        return 0;
    ++platform->ticketCalls;
    // Cuts the ticket to the buffer: 300 bytes into a buffer of 256 copy and report 256. The cast
    // is sound because bufferSize was checked to be positive.
    const size_t length = std::min(platform->ticket.size(), static_cast<size_t>(bufferSize));
    if (length)
        std::memcpy(buffer, platform->ticket.data(), length);
    if (ticketLength)
        *ticketLength = static_cast<std::uint32_t>(length);
    return platform->ticketHandle;
}

bool SteamAPI_ISteamUserStats_RequestCurrentStats(ISteamUserStats* stats)
{
    ScriptedSteamPlatform* platform = live();
    if (!stats || !platform)
        return false;
    // Only counts and answers; no notification is queued here, so a test posts the received one
    // itself.
    ++platform->requestStatsCalls;
    return platform->requestStatsSucceeds;
}

bool SteamAPI_ISteamUserStats_GetAchievement(ISteamUserStats* stats, const char* name, bool* achieved)
{
    ScriptedSteamPlatform* platform = live();
    if (!stats || !platform || !name)
        return false;
    const auto found = platform->achievements.find(name);
    // An unknown name fails and leaves *achieved untouched, whereas a known but locked achievement
    // succeeds with false.
    if (found == platform->achievements.end())
        return false;
    if (achieved)
        *achieved = found->second;
    return true;
}

bool SteamAPI_ISteamUserStats_GetStatInt32(ISteamUserStats* stats, const char* name, std::int32_t* value)
{
    ScriptedSteamPlatform* platform = live();
    if (!stats || !platform || !name)
        return false;
    const auto found = platform->stats.find(name);
    if (found == platform->stats.end())
        return false;
    if (value)
        *value = found->second;
    return true;
}

bool SteamAPI_ISteamUserStats_SetAchievement(ISteamUserStats* stats, const char* name)
{
    ScriptedSteamPlatform* platform = live();
    if (!stats || !platform || !name)
        return false;
    // Refused attempts count here as well, while achievementsSet lists only the successful ones,
    // with repeats.
    ++platform->setAchievementCalls;
    if (!platform->setAchievementSucceeds)
        return false;
    platform->achievements[name] = true;
    platform->achievementsSet.push_back(name);
    return true;
}

bool SteamAPI_ISteamFriends_SetRichPresence(ISteamFriends* friends, const char* key, const char* value)
{
    ScriptedSteamPlatform* platform = live();
    if (!friends || !platform || !key)
        return false;
    platform->richPresence[key] = value ? value : "";
    return true;
}

const char* SteamAPI_ISteamFriends_GetPersonaName(ISteamFriends* friends)
{
    ScriptedSteamPlatform* platform = live();
    // The pointer leads into the installed object's string and lasts only until that string
    // changes or the object goes.
    return friends && platform ? platform->personaName.c_str() : "";
}

std::uint32_t SteamAPI_ISteamUtils_GetAppID(ISteamUtils* utils)
{
    ScriptedSteamPlatform* platform = live();
    return utils && platform ? platform->appId : 0;
}
