#pragma once
// The platform statistics object: the player's 29 counters, the unlocking of
// achievements and the three statistics notifications. It exists only while
// the platform started with the user logged on.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/SteamPlatform.h"

struct SteamAchievement;
class AttachmentPoint;
class CBitStream;
class CBlob;
class CPlayer;
class CRules;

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

    // The game-event hooks. The caller has passed the gate
    // (steamUserStatsGate()); most hooks then also need the statistics
    // received and a process that hosts no server (fullCheck()). Every
    // pointer may be null and every stream short: such an event counts
    // nothing.
    void onPlayerDie(CPlayer* victim, CPlayer* killer, std::uint8_t hitter);
    void onHit(CBlob* hit, CBlob* hitterBlob, std::uint8_t hitter, float damage);
    void onTeamWon(std::int32_t team);
    void onBlobDie(CBlob* blob);
    void onBlobCreated(CBlob* blob);
    void onAttach(CBlob* attached, AttachmentPoint* point);
    void onBlobChangeTeam(CBlob* blob, std::uint8_t oldTeam);
    void onChat(CPlayer* sender);
    void onBlobCommand(CBlob* blob, std::uint8_t command, CBitStream& params);
    void onRulesCommand(CRules* rules, std::uint8_t command, CBitStream& params);
    void onCarry(CBlob* owner, CBlob* item);
    void onTeamChosen();
    void onSuicide();

    // The statistics were received and this process hosts no server.
    bool fullCheck() const;
    // Unlocks the achievement of that platform name (nothing for an unknown name).
    void unlock(const char* name);

    std::unordered_map<std::string, std::int32_t> hitterIds;
    std::unordered_map<std::string, std::int32_t> arrowTypeIds;
    std::uint64_t gameId = 0;
    ISteamUser* steamUser = nullptr;
    ISteamUserStats* steamUserStats = nullptr;
    bool statsValid = false;
    bool storePending = false;

    bool wholeTeamStreak = false;
    std::int32_t bombComboTick = 0;
    std::int32_t bombComboCount = 0;
    bool bombComboSelf = false;
    bool killedAsBuilder = false;
    bool killedAsKnight = false;
    bool killedAsArcher = false;
    std::int32_t lastDeathTick = 0;
    std::int32_t kegComboTick = 0;
    std::int32_t kegComboCount = 0;

    static constexpr int kCounterCount = 29;
    static const char* const kCounterNames[kCounterCount];
    std::int32_t counters[kCounterCount] = {};

    // Positions in counters[], in the order of kCounterNames.
    enum Counter : int
    {
        Kills, KillsDrill, KillsStomp, KillsEFC, KillsBoulder, DeathsArrow, DeathsSword, DeathsHammer, Wins,
        FlagCaps, FlagReturns, HallCaps, ChallengesCompleted, UsedAnimalTypes, UsedBison, UsedShark, UsedFishy,
        UsedChicken, UsedVehicleTypes, UsedBallista, UsedCatapult, UsedWarboat, UsedLongboat, UsedDinghy,
        UsedWaterAmmo, UsedFireAmmo, CatapultSelf, CatapultOther, WarboatCaps,
    };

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
