/*
 * Holds the table of achievements and unlocks one of the two princess entries when told how the
 * princess fared. PrincessSaved fetches the statistics object through steamUserStatsGate, gives up
 * quietly unless its data is valid, and otherwise hands a table entry to UnlockAchievement.
 */
#include "web/SteamAchievements.h"

#include "app/ApplicationState.h"
#include "web/SteamManager.h"
#include "web/SteamUserStats.h"

// Entries are picked by position, so a row's place must equal its id: inserting one in the middle
// would shift the princess entries away from 32 and 33. A new row goes at the end, with
// kSteamAchievementCount raised to match; a count larger than the rows leaves entries with a null
// name.
SteamAchievement steamAchievements[kSteamAchievementCount] = {
    {0, "ACH_KILL_50", false},
    {1, "ACH_KILL_500", false},
    {2, "ACH_KILL_5000", false},
    {3, "ACH_KILL_BOMB_NOT_KNIGHT", false},
    {4, "ACH_KILL_DRILL_5", false},
    {5, "ACH_KILL_STOMP_50", false},
    {6, "ACH_KILL_WHOLE_TEAM_TDM", false},
    {7, "ACH_LAST_MAN_TDM", false},
    {8, "ACH_KILL_BOMB_SUICIDE", false},
    {9, "ACH_KILL_EFC_10", false},
    {10, "ACH_KILL_AS_EVERY_CLASS", false},
    {11, "ACH_KILL_RUN_OVER", false},
    {12, "ACH_KILL_FIRE_ARROW", false},
    {13, "ACH_KILL_BOULDER_CATAPULT", false},
    {14, "ACH_KILL_BOULDER_5", false},
    {15, "ACH_KILL_WHILE_DEAD", false},
    {16, "ACH_KILL_SHARK", false},
    {17, "ACH_KILL_WHILE_ON_FIRE", false},
    {18, "ACH_KILL_BOMB_COMBO_3", false},
    {19, "ACH_KILL_KEG_COMBO_5", false},
    {20, "ACH_DEATH_ARCHER_20", false},
    {21, "ACH_DEATH_KNIGHT_20", false},
    {22, "ACH_DEATH_BUILDER_20", false},
    {23, "ACH_WIN", false},
    {24, "ACH_WIN_10", false},
    {25, "ACH_WIN_100", false},
    {26, "ACH_CAP_5", false},
    {27, "ACH_CAP_20", false},
    {28, "ACH_RETURN_FLAG_5", false},
    {29, "ACH_RETURN_FLAG_20", false},
    {30, "ACH_TAKE_HALL_10", false},
    {31, "ACH_TAKE_HALL_40", false},
    {32, "ACH_SAVE_PRINCESS", false},
    {33, "ACH_KILL_PRINCESS", false},
    {34, "ACH_COMPLETE_CHALLENGE_10", false},
    {35, "ACH_JOIN_MULTI", false},
    {36, "ACH_JOIN_MODDED", false},
    {37, "ACH_USE_CHAT", false},
    {38, "ACH_RIDE_BISON", false},
    {39, "ACH_USE_ALL_ANIMALS", false},
    {40, "ACH_USE_WATER_AMMO_20", false},
    {41, "ACH_USE_FIRE_AMMO_20", false},
    {42, "ACH_CATAPULT_LAUNCH_SELF_20", false},
    {43, "ACH_CATAPULT_LAUNCH_PLAYER_20", false},
    {44, "ACH_CATAPULT_LAUNCH_SELF_CHICKEN", false},
    {45, "ACH_CATAPULT_LAUNCH_SHARK", false},
    {46, "ACH_DEFUSE_MINE", false},
    {47, "ACH_RIDE_EVERYTHING", false},
    {48, "ACH_CARRY_BURGER_4", false},
    {49, "ACH_CARRY_ARROW_TYPES_4", false},
    {50, "ACH_USE_QUARTERS", false},
    {51, "ACH_USE_FLOWER", false},
    {52, "ACH_USE_FISHY", false},
    {53, "ACH_SUICIDE", false},
    {54, "ACH_SWITCH_TEAMS", false},
    {55, "ACH_USE_BURGER_ALLY", false},
    {56, "ACH_ROWER", false},
    {57, "ACH_DROWN_WARBOAT", false},
    {58, "ACH_CAP_WARBOAT_5", false},
    {59, "ACH_STEAL_MINE", false},
    {60, "ACH_USE_HEART_ENEMY", false},
    {61, "ACH_STAB_SHRUB", false},
    {62, "ACH_BUY_AT_ENEMY_SHOP", false},
    {63, "ACH_COINS_500", false},
};

// Picks entry 32 when alive is true and entry 33 when it is false.
void PrincessSaved(bool alive)
{
    // Both tests are needed: the gate can yield null, and an existing object may not have valid
    // statistics yet. The event is then dropped, not kept for later.
    CSteamUserStats* stats = steamUserStatsGate();
    if (!stats || !stats->statsValid)
        return;
    stats->UnlockAchievement(steamAchievements[alive ? kAchievementSavePrincess : kAchievementKillPrincess]);
}
