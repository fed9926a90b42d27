// The golden comparison itself: an edge a pixel off passes, a frame moved as
// a whole by one pixel does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "data/ImageReader.h"
#include "support/GoldenFrame.h"
#include "support/TestPaths.h"

namespace {

ArgbImage shifted(const ArgbImage& image, int dx, int dy)
{
    ArgbImage out = image;
    const int w = int(image.width), h = int(image.height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = std::clamp(x - dx, 0, w - 1), sy = std::clamp(y - dy, 0, h - 1);
            out.pixels[size_t(y) * size_t(w) + size_t(x)] = image.pixels[size_t(sy) * size_t(w) + size_t(sx)];
        }
    return out;
}

ArgbImage filled(u32 w, u32 h, u32 colour)
{
    ArgbImage image;
    image.width = w;
    image.height = h;
    image.pixels.assign(size_t(w) * h, colour);
    return image;
}

void set(ArgbImage& image, u32 x, u32 y, u32 colour) { image.pixels[size_t(y) * image.width + x] = colour; }

TEST(GoldenCompare, AFrameMovedByOnePixelFails)
{
    struct Shift
    {
        int dx, dy;
    };
    const Shift shifts[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}};
    for (const char* name : {"scene-world", "sprite-teams", "gui-panel"}) {
        SCOPED_TRACE(name);
        ArgbImage golden;
        std::string error;
        ASSERT_TRUE(readImageFile(orvtest::dataFile(std::string("golden/") + name + ".png"), golden, error)) << error;
        for (u32& p : golden.pixels)
            p |= 0xFF000000u;
        EXPECT_EQ(orvtest::countMismatches(golden, golden), 0u);
        for (const Shift& s : shifts) {
            SCOPED_TRACE(std::to_string(s.dx) + "," + std::to_string(s.dy));
            EXPECT_GT(orvtest::countMismatches(shifted(golden, s.dx, s.dy), golden), 0u);
        }
    }
}

TEST(GoldenCompare, AStepEdgeMayLieAPixelOffButALineMayNot)
{
    const u32 black = 0xFF000000u, white = 0xFFFFFFFFu;
    // A step: left half black, right half white.
    ArgbImage step = filled(8, 4, black);
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 4; x < 8; ++x)
            set(step, x, y, white);
    ArgbImage edgeOff = step;
    set(edgeOff, 4, 1, black); // one row's edge a pixel to the right
    set(edgeOff, 3, 2, white); // another's a pixel to the left
    EXPECT_EQ(orvtest::countMismatches(edgeOff, step), 0u);
    ArgbImage offByThree = step;
    set(offByThree, 6, 1, black); // two pixels beyond the edge
    EXPECT_EQ(orvtest::countMismatches(offByThree, step), 1u);

    // A one-pixel line moved by a pixel.
    ArgbImage line = filled(8, 4, black);
    for (u32 y = 0; y < 4; ++y)
        set(line, 3, y, white);
    EXPECT_GT(orvtest::countMismatches(shifted(line, 1, 0), line), 0u);
    // A slight colour change is within the tolerance, a larger one is not.
    ArgbImage tinted = line;
    set(tinted, 0, 0, 0xFF020202u);
    EXPECT_EQ(orvtest::countMismatches(tinted, line), 0u);
    set(tinted, 0, 0, 0xFF030000u);
    EXPECT_EQ(orvtest::countMismatches(tinted, line), 1u);
    // Sizes that differ never match.
    EXPECT_GT(orvtest::countMismatches(filled(8, 3, black), line), 0u);
}

} // namespace
