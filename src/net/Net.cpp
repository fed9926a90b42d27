#include "net/Net.h"

namespace {
CNet* g_net = nullptr;
} // namespace

CNet* getNet() { return g_net; }

CNet::CNet() { g_net = this; }

CNet::~CNet()
{
    if (g_net == this)
        g_net = nullptr;
}
