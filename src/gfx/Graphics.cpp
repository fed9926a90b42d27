#include "gfx/Graphics.h"

#include "console/PrintQueue.h"

namespace {
CGraphics* g_graphics = nullptr;
} // namespace

CGraphics* getGraphics() { return g_graphics; }

CGraphics::CGraphics()
{
    g_graphics = this;
    priority = 100;
    perTick = false;
}

CGraphics::~CGraphics()
{
    if (g_graphics == this)
        g_graphics = nullptr;
}

void CGraphics::Update() { flushQueuedConsolePrints(); }
