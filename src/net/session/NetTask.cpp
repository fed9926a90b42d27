#include "net/session/NetTask.h"

#include "app/TaskScheduler.h"
#include "net/session/Net.h"
#include "net/NetVar.h"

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
    if (!net)
        return;
    net->client_Update();
    if (net && net->isServer()) {
        // The server's per-tick replication: changed net variables go out as once messages.
        server_SendChangedNetVariables();
        const CTaskScheduler* scheduler = getTaskScheduler();
        net->server_UpdateTcpr(getGameTicks(), scheduler ? scheduler->ticksPerSecond : 30);
    }
}
