/*
 * Forwards the blobs' debug drawing to the current debug painter through function pointers stored
 * in one shared table; the painter is looked up at each call, so installing needs none.
 */
#include "game/WorldLayerHooks.h"

#include "blob/BlobDebugDrawing.h"
#include "gfx/DebugDraw.h"

namespace {

bool painterActive() { return getDebugPainter() != nullptr; }

void paintLine(s32 x1, s32 y1, s32 x2, s32 y2, SColor colour)
{
    // Without a painter the line is dropped, even if the caller skipped the active check.
    if (CDebugPainter* painter = getDebugPainter())
        painter->drawLine(x1, y1, x2, y2, colour);
}

void paintRect(s32 x1, s32 y1, s32 x2, s32 y2, SColor colour)
{
    if (CDebugPainter* painter = getDebugPainter())
        painter->fillRect(x1, y1, x2, y2, colour);
}

void paintText(const core::stringw& text, s32 x1, s32 y1, s32 x2, s32 y2, SColor colour, bool centred)
{
    if (CDebugPainter* painter = getDebugPainter())
        painter->drawText(text, x1, y1, x2, y2, colour, centred);
}

} // namespace

void installWorldLayerHooks()
{
    // Bound by reference: a copy would leave the shared table unfilled.
    BlobDebugDrawing& drawing = blobDebugDrawing();
    drawing.active = &painterActive;
    drawing.line = &paintLine;
    drawing.fillRect = &paintRect;
    drawing.text = &paintText;
}
