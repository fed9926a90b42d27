#pragma once
// Frames compared with committed golden images (tests/data-files/golden/).
//
// A frame matches when every pixel's red, green and blue lie within 2 of the
// golden's at the same place. The software renderer draws a frame the same
// way each time, so no edge may lie a pixel off: a block one pixel wider, or
// a frame moved by a pixel in any direction, fails. Alpha is ignored: the
// software renderer writes blend alpha into the back buffer.
//
// ORV_REGEN_GOLDENS=1 in the environment writes the frame as the new golden
// instead (scripts/regen-goldens). On a mismatch the frame and a diff image
// (mismatching pixels red over a dimmed frame) are written to the temporary
// folder's orv-goldens/ as <name>.actual.png and <name>.diff.png.
#include <cstddef>
#include <string>

#include "data/ImageReader.h"

namespace irr::video { class IImage; }

namespace orvtest {

// The pixels of actual that do not match golden's at the same place (every
// pixel counts when the sizes differ). With diff, it is
// set to the frame dimmed with the mismatches in red.
size_t countMismatches(const ArgbImage& actual, const ArgbImage& golden, ArgbImage* diff = nullptr);

struct GoldenResult
{
    bool matched = false;
    // What went wrong (size, pixel count, missing golden) and where the
    // actual and diff images were written.
    std::string report;
};

GoldenResult compareWithGolden(irr::video::IImage& frame, const std::string& name);

} // namespace orvtest
