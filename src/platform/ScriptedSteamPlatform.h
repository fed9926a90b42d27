#pragma once
// A scripted platform for unit tests: installed in place of the absent one,
// it answers the flat interface from these fields and records what was asked
// of it. Main thread only, like the interface itself.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ScriptedSteamPlatform
{
    bool running = true;
    bool initSucceeds = true;
    bool loggedOn = true;
    bool hasUser = true, hasUserStats = true, hasFriends = true, hasUtils = true;
    std::uint64_t steamId = 0;
    std::uint32_t appId = 0;
    std::string personaName;
    // The ticket handed out by GetAuthSessionTicket (handle 0: none).
    std::uint32_t ticketHandle = 0;
    std::vector<std::uint8_t> ticket;
    bool requestStatsSucceeds = true;
    bool setAchievementSucceeds = true;
    std::map<std::string, bool> achievements;
    std::map<std::string, std::int32_t> stats;
    std::map<std::string, std::string> richPresence;

    // Counts of calls made.
    int initCalls = 0, shutdownCalls = 0, ticketCalls = 0, setAchievementCalls = 0, requestStatsCalls = 0;
    std::vector<std::string> achievementsSet;

    // Queues a notification for the next SteamAPI_RunCallbacks.
    template <typename Payload>
    void post(int callbackId, const Payload& payload)
    {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&payload);
        pending.push_back({callbackId, std::vector<std::uint8_t>(bytes, bytes + sizeof(Payload))});
    }
    struct Pending
    {
        int callbackId;
        std::vector<std::uint8_t> payload;
    };
    std::vector<Pending> pending;
};

// Installs a scripted platform (null: back to no platform). The caller keeps
// the object alive while it is installed.
void installScriptedSteamPlatform(ScriptedSteamPlatform* platform);
// Number of callback objects registered now.
int registeredSteamCallbackCount();
