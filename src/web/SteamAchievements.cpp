#include "web/SteamAchievements.h"

void PrincessSaved(bool /*alive*/) {}
