#include "net/session/NetTask.h"

#include "app/TaskScheduler.h"
#include "net/session/Net.h"
#include "net/NetVar.h"
#include "rules/PlayerManager.h"

CNetTask::CNetTask() : net(new CNet()) {}

CNetTask::~CNetTask() { delete net; }

void CNetTask::Stop()
{
    stopping = true;
    delete net;
    net = nullptr;
}

void CNetTask::Update()
{
    // The server's per-tick replication: changed net variables go out as once messages.
    if (net && net->isServer()) {
        if (CPlayerManager* players = getPlayerManager())
            players->CheckPingKick();
        server_SendChangedNetVariables();
        const CTaskScheduler* scheduler = getTaskScheduler();
        net->server_UpdateTcpr(getGameTicks(), scheduler ? scheduler->ticksPerSecond : 30);
    }
}
