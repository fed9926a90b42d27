/*
 * Keeps the player's counters and achievements and exchanges them with the platform. The
 * constructor registers three callbacks, reads the script enums the event hooks compare against
 * and requests the stored values. The answer comes later through OnUserStatsReceived, which fills
 * the counters and achieved flags and sets statsValid, for which the hooks' fullCheck waits. From
 * then on the hooks change the counters directly and unlock through UnlockAchievement, and
 * storePending marks that there is something to store. Answers for another game id are ignored.
 */
#include "web/SteamUserStats.h"

#include <angelscript.h>

#include "app/ApplicationState.h"
#include "console/Console.h"
#include "script/ScriptFile.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"
#include "web/SteamAchievements.h"
#include "web/SteamManager.h"

namespace {
const SColor kStatsColour(0xFFBE0064);
const SColor kErrorColour(0xFFF52D2D);
} // namespace

// The position ties each name to its counter: counter and OnUserStatsReceived use the same index
// for this table and for counters. A new name must go in at the place its Counter value has. A
// list that is too short ends in null pointers, which counter would compare with a string.
const char* const CSteamUserStats::kCounterNames[kCounterCount] = {
    "statKills",          "statKillsDrill",     "statKillsStomp",         "statKillsEFC",      "statKillsBoulder",
    "statDeathsArrow",    "statDeathsSword",    "statDeathsHammer",       "statWins",          "statFlagCaps",
    "statFlagReturns",    "statHallCaps",       "statChallengesCompleted", "statUsedAnimalTypes", "statUsedBison",
    "statUsedShark",      "statUsedFishy",      "statUsedChicken",        "statUsedVehicleTypes", "statUsedBallista",
    "statUsedCatapult",   "statUsedWarboat",    "statUsedLongboat",       "statUsedDinghy",    "statUsedWaterAmmo",
    "statUsedFireAmmo",   "statCatapultSelf",   "statCatapultOther",      "statWarboatCaps",
};

// Reads the first enum of the script's module, so the wanted enum must stay first there. Any
// failed step gives an empty map, not an error.
std::unordered_map<std::string, std::int32_t> firstScriptEnum(const char* scriptName)
{
    std::unordered_map<std::string, std::int32_t> values;
    CScriptManager* scripts = getScriptManager();
    CScriptFile* file = scripts ? scripts->FindOrCreateScript(scriptName) : nullptr;
    AngelScript::asIScriptModule* module = file ? file->getModule() : nullptr;
    if (!module || module->GetEnumCount() == 0)
        return values;
    AngelScript::asITypeInfo* type = module->GetEnumByIndex(0);
    if (!type)
        return values;
    for (AngelScript::asUINT i = 0; i < type->GetEnumValueCount(); ++i) {
        int value = 0;
        if (const char* name = type->GetEnumValueByIndex(i, &value))
            values.emplace(name, value);
    }
    return values;
}

// Hands out a borrowed pointer. It is null outside Steam mode, without a started manager, or while
// the manager has no statistics object.
CSteamUserStats* steamUserStatsGate()
{
    CSteamManager* manager = getSteamManager();
    return steamMode && manager ? manager->userStats.get() : nullptr;
}

CSteamUserStats::CSteamUserStats()
    : receivedCallback(this, &CSteamUserStats::OnUserStatsReceived),
      storedCallback(this, &CSteamUserStats::OnUserStatsStored),
      achievementCallback(this, &CSteamUserStats::OnAchievementStored)
{
    // The callbacks are registered before the request below, so its answer finds a receiver.
    SteamAPI_RegisterCallback(&receivedCallback, kSteamUserStatsReceived);
    SteamAPI_RegisterCallback(&storedCallback, kSteamUserStatsStored);
    SteamAPI_RegisterCallback(&achievementCallback, kSteamUserAchievementStored);
    hitterIds = firstScriptEnum("hitters");
    arrowTypeIds = firstScriptEnum("ZavezuZizeri");
    // Keeps the low 24 bits, the part of a Steam game id that holds the app id, for comparison
    // with the id in each callback.
    gameId = SteamAPI_ISteamUtils_GetAppID(SteamUtils()) & 0xFFFFFFu;
    steamUser = SteamUser();
    steamUserStats = SteamUserStats();
    if (steamUser && steamUserStats) {
        // The result tells just whether the request was sent. The values arrive with the callback.
        const bool requested = SteamAPI_ISteamUserStats_RequestCurrentStats(steamUserStats);
        if (CConsole* console = getConsole())
            console->printf(kStatsColour, "STEAM: RequestCurrentStats returned %d", requested ? 1 : 0);
    }
}

CSteamUserStats::~CSteamUserStats()
{
    hitterIds.clear();
    arrowTypeIds.clear();
    // The callbacks hold a pointer to this object, so they must be unregistered before it goes
    // away.
    SteamAPI_UnregisterCallback(&receivedCallback);
    SteamAPI_UnregisterCallback(&storedCallback);
    SteamAPI_UnregisterCallback(&achievementCallback);
}

// Gives direct access to the stored number, or null for an unknown name. Writing through the
// pointer doesn't set storePending.
std::int32_t* CSteamUserStats::counter(const std::string& name)
{
    for (int i = 0; i < kCounterCount; ++i)
        if (name == kCounterNames[i])
            return &counters[i];
    return nullptr;
}

void CSteamUserStats::OnUserStatsReceived(const SteamUserStatsReceived& received)
{
    if (!steamUserStats || received.gameId != gameId)
        return;
    CConsole* console = getConsole();
    if (received.result != 1) {
        if (console)
            console->printf(kErrorColour, "OnUserStatsReceived - failed, %d\n", received.result);
        return;
    }
    if (console)
        console->print("Received stats and achievements from Steam", kStatsColour);
    statsValid = true;
    // A value that can't be read keeps what it had, so one failed read doesn't clear the rest.
    for (SteamAchievement& achievement : steamAchievements) {
        bool achieved = false;
        if (SteamAPI_ISteamUserStats_GetAchievement(steamUserStats, achievement.name, &achieved))
            achievement.achieved = achieved;
    }
    for (int i = 0; i < kCounterCount; ++i) {
        std::int32_t value = 0;
        if (SteamAPI_ISteamUserStats_GetStatInt32(steamUserStats, kCounterNames[i], &value))
            counters[i] = value;
    }
}

void CSteamUserStats::OnUserStatsStored(const SteamUserStatsStored& stored)
{
    if (stored.gameId != gameId)
        return;
    CConsole* console = getConsole();
    if (stored.result == 1)
        return;
    if (stored.result == 8) {
        if (console)
            console->print("OnUserStatsStored - some failed to validate\n", kErrorColour);
        // The platform rejected some values. A success answer made up here runs the normal loading
        // path again, so the local numbers are replaced by the platform's without a new request.
        SteamUserStatsReceived again;
        again.gameId = gameId;
        again.result = 1;
        OnUserStatsReceived(again);
        return;
    }
    if (console)
        console->printf(kErrorColour, "OnUserStatsStored - failed, %d\n", stored.result);
}

void CSteamUserStats::OnAchievementStored(const SteamUserAchievementStored& stored)
{
    if (stored.gameId != gameId)
        return;
    // The length is bounded by the array, so a name that fills it without a closing zero is still
    // read correctly.
    const std::string name(stored.achievementName, strnlen(stored.achievementName, sizeof(stored.achievementName)));
    CConsole* console = getConsole();
    if (!console)
        return;
    if (stored.maxProgress != 0)
        console->printf(kStatsColour, "Achievement '%s' progress callback, (%d,%d)\n", name.c_str(),
                        static_cast<int>(stored.curProgress), static_cast<int>(stored.maxProgress));
    else
        console->printf(kStatsColour, "Achievement '%s' unlocked!", name.c_str());
}

void CSteamUserStats::UnlockAchievement(SteamAchievement& achievement)
{
    if (achievement.achieved)
        return;
    // The platform's answer becomes the flag, so a failed call leaves the achievement open and the
    // next unlock tries again.
    achievement.achieved = SteamAPI_ISteamUserStats_SetAchievement(steamUserStats, achievement.name);
    if (!achievement.achieved)
        if (CConsole* console = getConsole())
            console->printf(kErrorColour, "Could not set the achievement %s; it is tried again at its next event",
                            achievement.name);
    storePending = true;
}
