/*
 * Turns a rendered frame into an opaque pixel array, then either stores it as the golden image or
 * compares it with the stored one. compareWithGolden drives the rest: imageOf converts the frame,
 * the environment decides between writing and reading the golden, and countMismatches judges the
 * two images and paints the diff. Outside regeneration only a count of zero sets matched; the
 * failing paths leave it false and explain themselves in report.
 */
#include "support/GoldenFrame.h"

#include <IImage.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "data/ImageReader.h"
#include "support/TestPaths.h"

namespace orvtest {

namespace {

ArgbImage imageOf(irr::video::IImage& frame)
{
    ArgbImage out;
    out.width = frame.getDimension().Width;
    out.height = frame.getDimension().Height;
    out.pixels.resize(size_t(out.width) * out.height);
    // Alpha is forced to 255, so the saved images are opaque whatever the renderer left there:
    // 0x40102030 becomes 0xFF102030.
    for (u32 y = 0; y < out.height; ++y)
        for (u32 x = 0; x < out.width; ++x)
            out.pixels[size_t(y) * out.width + x] = frame.getPixel(x, y).color | 0xFF000000u;
    return out;
}

bool close(u32 a, u32 b)
{
    // Shift 24 is left out, so alpha does not count. The channels become int before the
    // subtraction, because an unsigned 3 - 5 would wrap: 0x10 against 0x12 passes, against 0x13
    // fails.
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2)
            return false;
    return true;
}

bool writePng(const ArgbImage& image, const std::string& path)
{
    std::vector<u8> bytes;
    std::string error;
    if (!encodePngImage(image, false, bytes, error))
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

size_t countMismatches(const ArgbImage& actual, const ArgbImage& golden, ArgbImage* diff)
{
    // One more than the pixel count keeps the result above zero even for an empty frame. diff is
    // left untouched here.
    if (actual.width != golden.width || actual.height != golden.height)
        return size_t(actual.width) * actual.height + 1;
    // Every pixel is held to its own: the software renderer draws the same
    // frame every time, so an edge a pixel off is a fault (a fill a pixel too
    // wide, a frame moved) and is counted.
    if (diff)
        *diff = actual;
    size_t mismatches = 0;
    for (size_t i = 0; i < actual.pixels.size(); ++i) {
        const bool ok = close(actual.pixels[i], golden.pixels[i]);
        mismatches += ok ? 0 : 1;
        if (!diff)
            continue;
        u32& d = diff->pixels[i];
        // Shifting by two quarters each channel, and the mask drops the bits that slid in from the
        // channel above: 0xFF804020 becomes 0xFF201008.
        d = ok ? 0xFF000000u | ((d >> 2) & 0x003F3F3Fu) : 0xFFFF0000u;
    }
    return mismatches;
}

GoldenResult compareWithGolden(irr::video::IImage& frame, const std::string& name)
{
    GoldenResult result;
    const ArgbImage actual = imageOf(frame);
    const std::string goldenPath = dataFile("golden/" + name + ".png");
    const char* regen = std::getenv("ORV_REGEN_GOLDENS");
    // Only the exact value "1" regenerates. This comes before the golden is read, so a golden that
    // does not exist yet can be made.
    if (regen && std::string(regen) == "1") {
        std::filesystem::create_directories(std::filesystem::path(goldenPath).parent_path());
        result.matched = writePng(actual, goldenPath);
        result.report = "golden written: " + goldenPath;
        return result;
    }
    ArgbImage golden;
    std::string error;
    if (!readImageFile(goldenPath, golden, error)) {
        result.report = "no golden " + goldenPath + " (" + error + "); run scripts/regen-goldens";
        return result;
    }
    if (golden.width != actual.width || golden.height != actual.height) {
        result.report = "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
                        ", golden " + std::to_string(golden.width) + "x" + std::to_string(golden.height);
        return result;
    }
    ArgbImage diff;
    const size_t mismatches = countMismatches(actual, golden, &diff);
    if (mismatches == 0) {
        result.matched = true;
        return result;
    }
    // The file names hold only the golden's name, so a later mismatch under the same name
    // overwrites these images.
    const std::filesystem::path out = std::filesystem::temp_directory_path() / "orv-goldens";
    std::filesystem::create_directories(out);
    const std::string actualPath = (out / (name + ".actual.png")).string();
    const std::string diffPath = (out / (name + ".diff.png")).string();
    writePng(actual, actualPath);
    writePng(diff, diffPath);
    result.report = std::to_string(mismatches) + " pixels differ from " + goldenPath + "; frame " + actualPath +
                    ", diff " + diffPath;
    return result;
}

} // namespace orvtest
