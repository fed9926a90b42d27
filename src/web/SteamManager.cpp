#include "web/SteamManager.h"

void CSteamManager::init(bool useSteam)
{
    // No Steam client library on this platform: a request to use it fails.
    initialised = false;
    startupFailed = useSteam;
}

void CSteamManager::shutdown() { initialised = false; }
