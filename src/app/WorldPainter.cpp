#include "app/WorldPainter.h"

namespace {
CWorldPainter* g_worldPainter = nullptr;
} // namespace

CWorldPainter* getWorldPainter() { return g_worldPainter; }
void setWorldPainter(CWorldPainter* painter) { g_worldPainter = painter; }
