#include "net/session/NetTask.h"

#include "app/TaskScheduler.h"
#include "net/session/Net.h"
#include "net/NetPump.h"
#include "net/session/ServerReplication.h"
#include "rules/PlayerManager.h"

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
    // The server's per-tick replication to the peers in game.
    if (net && net->isServer()) {
        if (CPlayerManager* players = getPlayerManager())
            players->CheckPingKick();
        server_Replicate(serverPumps(), false);
        const CTaskScheduler* scheduler = getTaskScheduler();
        net->server_UpdateTcpr(getGameTicks(), scheduler ? scheduler->ticksPerSecond : 30);
    }
}
