/*
 * Publishes the most recently constructed settings object through a global pointer, which only
 * that object's destructor clears.
 */
#include "app/GameSettings.h"

namespace {
CGameSettings* g_gameSettings = nullptr;
} // namespace

CGameSettings* getGameSettings() { return g_gameSettings; }

CGameSettings::CGameSettings() { g_gameSettings = this; }

CGameSettings::~CGameSettings()
{
    if (g_gameSettings == this)
        g_gameSettings = nullptr;
}
