#pragma once
// What replication reads of the network session: how far a blob's position
// may drift before it is sent, and the tick lag of the snapshot being read.
// The session is one of these and registers itself for its lifetime.
#include "app/CoreTypes.h"

class CReplicationSettings
{
public:
    CReplicationSettings();
    virtual ~CReplicationSettings();
    CReplicationSettings(const CReplicationSettings&) = delete;
    CReplicationSettings& operator=(const CReplicationSettings&) = delete;

    // The tick lag recorded for the snapshot being read (0 until snapshots
    // are read).
    s32 snapshotTickLag = 0;
    // sv_deltapos_modifier: scales the position and velocity thresholds.
    f32 sv_deltapos_modifier = 1.0f;
};

// The session's replication settings while it exists, else null.
CReplicationSettings* getReplicationSettings();
