#pragma once
// Frames compared with committed golden images (tests/data-files/golden/).
//
// A frame matches when every pixel's red, green and blue lie within 2 of the
// golden's, or, at colour edges, of a golden pixel at most one pixel away
// (rasterisers may put an edge a pixel off). Alpha is ignored: the software
// renderer writes blend alpha into the back buffer.
//
// ORV_REGEN_GOLDENS=1 in the environment writes the frame as the new golden
// instead (scripts/regen-goldens). On a mismatch the frame and a diff image
// (mismatching pixels red over a dimmed frame) are written to the temporary
// folder's orv-goldens/ as <name>.actual.png and <name>.diff.png.
#include <string>

namespace irr::video { class IImage; }

namespace orvtest {

struct GoldenResult
{
    bool matched = false;
    // What went wrong (size, pixel count, missing golden) and where the
    // actual and diff images were written.
    std::string report;
};

GoldenResult compareWithGolden(irr::video::IImage& frame, const std::string& name);

} // namespace orvtest
