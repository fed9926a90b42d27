#include "effects/SoundManager.h"

namespace {
CSoundManager* g_soundManager = nullptr;
} // namespace

CSoundManager* getSoundManager() { return g_soundManager; }

CSoundManager::CSoundManager() { g_soundManager = this; }

CSoundManager::~CSoundManager()
{
    if (g_soundManager == this)
        g_soundManager = nullptr;
}
