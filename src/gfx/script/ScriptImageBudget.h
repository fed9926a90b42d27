#pragma once
// The pixels that scripts may work on in one tick. A PNG of a few hundred
// kilobytes can declare 8192 x 8192 pixels, whose decoding holds the tick for
// seconds: a script's image load (CFileImage from a file,
// Texture::createFromFile) takes its pixels from this budget, and a load of
// more than is left in the tick is refused with a line. Making, converting
// and saving images take theirs from budgets of the same kind, one for each
// kind of work, so that no script holds the main loop with them either.
#include <string>

#include "app/CoreTypes.h"

enum class ScriptImageWork
{
    // Reading and decoding an image file.
    Decode,
    // Filling a new image or copying one into another (ImageData,
    // CFileImage of a size, Texture::createBySize/createFromData/
    // createFromCopy/data/update).
    Fill,
    // Encoding and writing an image file (CFileImage::Save).
    Encode,
};

// 1024 x 1024: a large sprite sheet, read and decoded in about 25 ms in a
// release build on a loaded machine (2048 x 2048 took close to 100 ms; see
// bench/ImageReaderBench).
inline constexpr u64 kScriptImagePixelsPerTick = u64(1024) * 1024;
// 4096 x 4096 (64 MiB of pixels): filling or copying them is a few
// milliseconds of memory traffic.
inline constexpr u64 kScriptImageFillPixelsPerTick = u64(4096) * 4096;
// 1024 x 1024: encoding is slower than decoding (an 8192 x 8192 save held
// the loop for about 5 s).
inline constexpr u64 kScriptImageEncodePixelsPerTick = u64(1024) * 1024;

u64 scriptImagePixelsPerTick(ScriptImageWork work);
// The pixels left in the current tick (the scheduler's tick count; the
// start-up before the first tick counts as one).
u64 scriptImagePixelsLeft(ScriptImageWork work = ScriptImageWork::Decode);
// Takes pixels from the current tick's budget.
void spendScriptImagePixels(u64 pixels, ScriptImageWork work = ScriptImageWork::Decode);
// Takes the pixels of work about to be done when they fit what is left in
// the tick; otherwise nothing is taken and a rate-bounded line says that
// `what` (e.g. "CFileImage(8192, 8192)") was refused.
bool takeScriptImagePixels(u64 pixels, ScriptImageWork work, const std::string& what);
// A fresh budget (tests).
void resetScriptImageBudget();
