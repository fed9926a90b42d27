#pragma once
// The sound manager.
//
// NOTE: a stand-in until sound is built. Like the real one on a server, its
// Start declines, so the scheduler never runs it.
#include "app/Task.h"

class CSoundManager : public CTask
{
public:
    CSoundManager();
    ~CSoundManager() override;

    bool Start() override { return false; }
    void Update() override {}
    void Stop() override { stopping = true; }
};

// The sound manager while it exists, else null.
CSoundManager* getSoundManager();
