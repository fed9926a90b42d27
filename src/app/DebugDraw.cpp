#include "app/DebugDraw.h"

namespace {
CDebugPainter* g_painter = nullptr;
bool g_nullDriver = true;
} // namespace

CDebugPainter* getDebugPainter() { return g_painter; }
void setDebugPainter(CDebugPainter* painter) { g_painter = painter; }

bool isNullVideoDriver() { return g_nullDriver; }
void setNullVideoDriver(bool isNull) { g_nullDriver = isNull; }
