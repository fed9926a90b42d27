#include "gfx/Graphics.h"

namespace {
CGraphics* g_graphics = nullptr;
} // namespace

CGraphics* getGraphics() { return g_graphics; }

CGraphics::CGraphics() { g_graphics = this; }

CGraphics::~CGraphics()
{
    if (g_graphics == this)
        g_graphics = nullptr;
}
