#pragma once
// The network task: owns the network session and runs its tick: the server
// host's events and the join, the client host's events, the changed net
// variables as once messages and the TCP remote console.
#include "app/Task.h"

class CNet;
class CNetGraph;

class CNetTask : public CTask
{
public:
    // Creates the network session.
    CNetTask();
    ~CNetTask() override;

    bool Start() override { return true; }
    void Update() override;
    // Sets stopping and destroys the session.
    void Stop() override;

    CNet* net = nullptr;
    // Given by the game: services run once a tick after the session's own
    // update (the server browser's pinger).
    void (*perTickServices)() = nullptr;
    // The net graph overlay (priority 100), made with the task.
    CNetGraph* graph = nullptr;
};
