#pragma once
// The platform statistics object: the player's 29 counters, the unlocking of
// achievements and the three statistics notifications. It exists only while
// the platform started with the user logged on.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/SteamPlatform.h"

struct SteamAchievement;

class CSteamUserStats
{
public:
    CSteamUserStats();
    ~CSteamUserStats();
    CSteamUserStats(const CSteamUserStats&) = delete;
    CSteamUserStats& operator=(const CSteamUserStats&) = delete;

    void OnUserStatsReceived(const SteamUserStatsReceived& received);
    void OnUserStatsStored(const SteamUserStatsStored& stored);
    void OnAchievementStored(const SteamUserAchievementStored& stored);
    void UnlockAchievement(SteamAchievement& achievement);

    // Counter by its platform name, or null.
    std::int32_t* counter(const std::string& name);

    std::unordered_map<std::string, std::int32_t> hitterIds;
    std::unordered_map<std::string, std::int32_t> arrowTypeIds;
    std::uint64_t gameId = 0;
    ISteamUser* steamUser = nullptr;
    ISteamUserStats* steamUserStats = nullptr;
    bool statsValid = false;
    bool storePending = false;

    static constexpr int kCounterCount = 29;
    static const char* const kCounterNames[kCounterCount];
    std::int32_t counters[kCounterCount] = {};

private:
    SteamCallback<CSteamUserStats, SteamUserStatsReceived> receivedCallback;
    SteamCallback<CSteamUserStats, SteamUserStatsStored> storedCallback;
    SteamCallback<CSteamUserStats, SteamUserAchievementStored> achievementCallback;
};

// The statistics object when the platform gate holds (Steam mode, a manager,
// its statistics object), else null.
CSteamUserStats* steamUserStatsGate();

// The value names of the first enum of a script, with their values (empty
// when the script, its module or an enum is missing).
std::unordered_map<std::string, std::int32_t> firstScriptEnum(const char* scriptName);
