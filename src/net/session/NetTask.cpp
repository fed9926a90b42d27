#include "net/session/NetTask.h"

#include "app/TaskScheduler.h"
#include "net/session/Net.h"
#include "net/session/NetGraph.h"
#include "net/session/ServerReplication.h"

CNetTask::CNetTask() : net(new CNet()), graph(new CNetGraph()) { installPumpPropertySync(); }

CNetTask::~CNetTask()
{
    uninstallPumpPropertySync();
    delete net;
    delete graph;
}

void CNetTask::Stop()
{
    stopping = true;
    uninstallPumpPropertySync();
    delete net;
    net = nullptr;
    delete graph;
    graph = nullptr;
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
    if (perTickServices)
        perTickServices();
    // The net graph samples the tick's traffic.
    if (net && graph) {
        const CTaskScheduler* scheduler = getTaskScheduler();
        graph->sample(getGameTicks(), scheduler ? scheduler->ticksPerSecond : 30, net->trafficSent,
                      net->trafficReceived, net->trafficBad);
    }
}
