#pragma once
// The pixels that scripts may have decoded from image files in one tick. A
// PNG of a few hundred kilobytes can declare 8192 x 8192 pixels, whose
// decoding holds the tick for seconds: a script's image load (CFileImage
// from a file, Texture::createFromFile) takes its pixels from this budget,
// and a load of more than is left in the tick is refused with a line.
#include "app/CoreTypes.h"

// 1024 x 1024: a large sprite sheet, read and decoded in about 25 ms in a
// release build on a loaded machine (2048 x 2048 took close to 100 ms; see
// bench/ImageReaderBench).
inline constexpr u64 kScriptImagePixelsPerTick = u64(1024) * 1024;

// The pixels left in the current tick (the scheduler's tick count; the
// start-up before the first tick counts as one).
u64 scriptImagePixelsLeft();
// Takes a decoded image's pixels from the current tick's budget.
void spendScriptImagePixels(u64 pixels);
// A fresh budget (tests).
void resetScriptImageBudget();
