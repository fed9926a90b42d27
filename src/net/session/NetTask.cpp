#include "net/session/NetTask.h"

#include "app/TaskScheduler.h"
#include "net/session/Net.h"
#include "net/session/ServerReplication.h"

CNetTask::CNetTask() : net(new CNet()) { installPumpPropertySync(); }

CNetTask::~CNetTask()
{
    uninstallPumpPropertySync();
    delete net;
}

void CNetTask::Stop()
{
    stopping = true;
    uninstallPumpPropertySync();
    delete net;
    net = nullptr;
}

void CNetTask::Update()
{
    if (!net)
        return;
    // The server's events, the join and the replication to the peers in game,
    // then the client's connection.
    net->client_Update();
    if (net && net->isServer()) {
        const CTaskScheduler* scheduler = getTaskScheduler();
        net->server_UpdateTcpr(getGameTicks(), scheduler ? scheduler->ticksPerSecond : 30);
    }
}
