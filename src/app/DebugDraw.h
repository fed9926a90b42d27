#pragma once
// The 2D drawing that the engine's debug drawing (entity labels, overlays,
// blob shapes) uses, and whether the video driver is the null driver. It
// sits in the base so that every layer can draw; the graphics object sets
// the painter and the driver flag.
//
// The graphics object puts its video driver behind the painter while a real
// driver draws (gfx/GraphicsOverlays.cpp). A dedicated server runs the null
// driver, so no painter is set and nothing is drawn.
#include "app/CoreTypes.h"

class CDebugPainter
{
public:
    virtual ~CDebugPainter() = default;
    virtual void fillRect(s32 x1, s32 y1, s32 x2, s32 y2, SColor colour) = 0;
    // Text in the rectangle, centred in both directions or from its top-left corner.
    virtual void drawText(const core::stringw& text, s32 x1, s32 y1, s32 x2, s32 y2, SColor colour,
                          bool centred) = 0;
    virtual void drawLine(s32 x1, s32 y1, s32 x2, s32 y2, SColor colour) = 0;
};

// The painter while a real video driver draws, else null.
CDebugPainter* getDebugPainter();
void setDebugPainter(CDebugPainter* painter);

// True while the video driver is the null driver (always on a dedicated server).
// The graphics object installs the query of its own driver; without it (or
// while it reports no drawing driver) the driver counts as the null driver,
// unless setNullVideoDriver(false) forced a drawing one.
bool isNullVideoDriver();
void setNullVideoDriver(bool isNull);
void setDrawingDriverQuery(bool (*hasDrawingDriver)());
