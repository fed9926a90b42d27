/*
 * Publishes the session settings constructed last through a global pointer.
 */
#include "net/SessionSettings.h"

namespace {
CSessionSettings* g_sessionSettings = nullptr;
} // namespace

CSessionSettings* getSessionSettings() { return g_sessionSettings; }

bool sessionExists() { return g_sessionSettings != nullptr; }

CSessionSettings::CSessionSettings() { g_sessionSettings = this; }

CSessionSettings::~CSessionSettings()
{
    // Only the registered object clears it, so a newer session stays registered.
    if (g_sessionSettings == this)
        g_sessionSettings = nullptr;
}
