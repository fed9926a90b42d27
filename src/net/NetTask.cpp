/*
 * Owns one CNet; Stop nulls the pointer so the destructor cannot delete it twice.
 */
#include "net/NetTask.h"

#include "net/Net.h"

CNetTask::CNetTask() : net(new CNet()) {}

CNetTask::~CNetTask() { delete net; }

void CNetTask::Stop()
{
    stopping = true;
    delete net;
    net = nullptr;
}
