// The golden comparison itself: a frame or a block moved by one pixel fails,
// a colour within the tolerance passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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

// Every committed golden, moved by one pixel in x, in y and diagonally, fails:
// its plain blocks as much as its detail.
TEST(GoldenCompare, AFrameMovedByOnePixelFails)
{
    struct Shift
    {
        int dx, dy;
    };
    const Shift shifts[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    std::vector<std::filesystem::path> goldens;
    for (const auto& entry : std::filesystem::directory_iterator(orvtest::dataFile("golden")))
        if (entry.path().extension() == ".png")
            goldens.push_back(entry.path());
    std::sort(goldens.begin(), goldens.end());
    ASSERT_GE(goldens.size(), 40u);
    for (const std::filesystem::path& path : goldens) {
        SCOPED_TRACE(path.filename().string());
        ArgbImage golden;
        std::string error;
        ASSERT_TRUE(readImageFile(path.string(), golden, error)) << error;
        for (u32& p : golden.pixels)
            p |= 0xFF000000u;
        EXPECT_EQ(orvtest::countMismatches(golden, golden), 0u);
        for (const Shift& s : shifts) {
            SCOPED_TRACE(std::to_string(s.dx) + "," + std::to_string(s.dy));
            EXPECT_GT(orvtest::countMismatches(shifted(golden, s.dx, s.dy), golden), 0u);
        }
    }
}

// A plain block one pixel wider or narrower on one side fails by that
// column; a line moved by a pixel fails; colours within 2 pass.
TEST(GoldenCompare, AnEdgeAPixelOffFails)
{
    const u32 black = 0xFF000000u, white = 0xFFFFFFFFu;
    // A step: left half black, right half white.
    ArgbImage step = filled(8, 4, black);
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 4; x < 8; ++x)
            set(step, x, y, white);
    ArgbImage wider = step;
    for (u32 y = 0; y < 4; ++y)
        set(wider, 3, y, white); // the white block a pixel wider
    EXPECT_EQ(orvtest::countMismatches(wider, step), 4u);
    ArgbImage edgeOff = step;
    set(edgeOff, 4, 1, black); // one row's edge a pixel to the right
    EXPECT_EQ(orvtest::countMismatches(edgeOff, step), 1u);
    ArgbImage diff;
    EXPECT_EQ(orvtest::countMismatches(edgeOff, step, &diff), 1u);
    EXPECT_EQ(diff.pixels[1 * 8 + 4], 0xFFFF0000u) << "the mismatch in red";
    EXPECT_EQ(diff.pixels[0], 0xFF000000u) << "black dimmed stays black";
    EXPECT_EQ(diff.pixels[7], 0xFF3F3F3Fu) << "white dimmed";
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
