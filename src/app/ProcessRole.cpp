/*
 * Holds the process-wide role, the server host callback and the modded flag; servicing does
 * nothing while no callback is set, and marking as modded returns true just once per process.
 */
#include "app/ProcessRole.h"

namespace {
bool g_modded = false;
void (*g_serverHostService)() = nullptr;
} // namespace

ProcessRole& processRole()
{
    static ProcessRole role;
    return role;
}

bool processHostsServer() { return processRole().hostsServer; }
bool processIsClient() { return processRole().isClient; }

void setServerHostService(void (*service)()) { g_serverHostService = service; }

void serviceServerHost()
{
    if (g_serverHostService)
        g_serverHostService();
}

bool markServerModded()
{
    if (g_modded)
        return false;
    g_modded = true;
    return true;
}
