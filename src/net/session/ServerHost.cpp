/*
 * Tells whether this process hosts a server, and keeps a modded mark that stays once set.
 */
#include "net/session/ServerHost.h"

#include "net/session/Net.h"

namespace {
bool g_modded = false;
} // namespace

bool processHostsServer()
{
    CNet* net = getNet();
    return net && net->isServer();
}

void serviceServerHost() {}

bool markServerModded()
{
    if (g_modded)
        return false;
    g_modded = true;
    return true;
}
