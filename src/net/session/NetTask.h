#pragma once
// The network task: owns the network session and runs it every tick.
//
// NOTE: a stand-in until the network session is built: it creates and
// destroys the session object; per tick it only checks pings, hands the
// changed net variables to the once-message queue and polls the TCP remote
// console.
#include "app/Task.h"

class CNet;

class CNetTask : public CTask
{
public:
    // Creates the network session.
    CNetTask();
    ~CNetTask() override;

    // The dedicated server hosts its server from the start.
    bool Start() override { return true; }
    void Update() override;
    // Sets stopping and destroys the session.
    void Stop() override;

    CNet* net = nullptr;
};
