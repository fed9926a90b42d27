#pragma once
// Hands the frame's drawing pass and the script drawing functions the
// camera, the scripts' layer callbacks and the overlays' drawing.
void installDrawingPassHooks();
