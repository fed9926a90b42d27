/*
 * Keeps process-wide hosting and modded flags.
 */
#include "net/ServerHost.h"

namespace {
bool g_hosting = false;
bool g_modded = false;
} // namespace

bool processHostsServer() { return g_hosting; }
void setProcessHostsServer(bool hosting) { g_hosting = hosting; }
void serviceServerHost() {}
bool markServerModded()
{
    if (g_modded)
        return false;
    // Never cleared here, so later calls return false.
    g_modded = true;
    return true;
}
