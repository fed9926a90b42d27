/*
 * Keeps the painter, the driver flag and the driver query as process-wide state.
 */
#include "app/DebugDraw.h"

namespace {
CDebugPainter* g_painter = nullptr;
bool g_nullDriver = true;
bool (*g_drawingQuery)() = nullptr;
} // namespace

CDebugPainter* getDebugPainter() { return g_painter; }
void setDebugPainter(CDebugPainter* painter) { g_painter = painter; }

// A false flag decides alone; while it is true, the query is asked afresh on each call.
bool isNullVideoDriver() { return g_nullDriver && !(g_drawingQuery && g_drawingQuery()); }
void setDrawingDriverQuery(bool (*hasDrawingDriver)()) { g_drawingQuery = hasDrawingDriver; }
void setNullVideoDriver(bool isNull) { g_nullDriver = isNull; }
