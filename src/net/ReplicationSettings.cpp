/*
 * Keeps a global pointer to the settings object constructed last.
 */
#include "net/ReplicationSettings.h"

namespace {
CReplicationSettings* g_replicationSettings = nullptr;
} // namespace

CReplicationSettings* getReplicationSettings() { return g_replicationSettings; }

CReplicationSettings::CReplicationSettings() { g_replicationSettings = this; }

CReplicationSettings::~CReplicationSettings()
{
    // An older object destroyed late must not unregister its successor.
    if (g_replicationSettings == this)
        g_replicationSettings = nullptr;
}
