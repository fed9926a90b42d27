#pragma once
// What a blob's render draws with: lines, filled rectangles and text in
// screen space. The start-up hands in the debug painter's drawing; "active"
// answers whether anything is drawn now (never under the null video driver,
// which a dedicated server runs). Null: nothing is drawn.
#include "app/CoreTypes.h"

struct BlobDebugDrawing
{
    bool (*active)() = nullptr;
    void (*line)(s32 x1, s32 y1, s32 x2, s32 y2, SColor colour) = nullptr;
    void (*fillRect)(s32 x1, s32 y1, s32 x2, s32 y2, SColor colour) = nullptr;
    // Text in the rectangle, centred in both directions or from its top-left corner.
    void (*text)(const core::stringw& text, s32 x1, s32 y1, s32 x2, s32 y2, SColor colour, bool centred) = nullptr;
};

BlobDebugDrawing& blobDebugDrawing();
