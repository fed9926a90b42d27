#pragma once
// The platform achievements: the static table of the 64 that the game knows,
// and the script function "void PrincessSaved(bool alive)".
#include <cstdint>

struct SteamAchievement
{
    std::int32_t id;
    const char* name;
    bool achieved;
};

inline constexpr int kSteamAchievementCount = 64;
// Entry i has id i; the achieved flags live as long as the process.
extern SteamAchievement steamAchievements[kSteamAchievementCount];

inline constexpr int kAchievementSavePrincess = 32;
inline constexpr int kAchievementKillPrincess = 33;

// Unlocks the princess achievement that fits, when the platform's statistics
// were received (and the game runs with the platform).
void PrincessSaved(bool alive);
