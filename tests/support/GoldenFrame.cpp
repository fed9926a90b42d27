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
    for (u32 y = 0; y < out.height; ++y)
        for (u32 x = 0; x < out.width; ++x)
            out.pixels[size_t(y) * out.width + x] = frame.getPixel(x, y).color | 0xFF000000u;
    return out;
}

bool close(u32 a, u32 b)
{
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

GoldenResult compareWithGolden(irr::video::IImage& frame, const std::string& name)
{
    GoldenResult result;
    const ArgbImage actual = imageOf(frame);
    const std::string goldenPath = dataFile("golden/" + name + ".png");
    const char* regen = std::getenv("ORV_REGEN_GOLDENS");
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
    ArgbImage diff = actual;
    size_t mismatches = 0;
    const int w = int(actual.width), h = int(actual.height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const u32 got = actual.pixels[size_t(y) * size_t(w) + size_t(x)];
            bool ok = close(got, golden.pixels[size_t(y) * size_t(w) + size_t(x)]);
            for (int dy = -1; dy <= 1 && !ok; ++dy)
                for (int dx = -1; dx <= 1 && !ok; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h)
                        ok = close(got, golden.pixels[size_t(ny) * size_t(w) + size_t(nx)]);
                }
            u32& d = diff.pixels[size_t(y) * size_t(w) + size_t(x)];
            if (ok) {
                d = 0xFF000000u | ((d >> 2) & 0x003F3F3Fu);
            } else {
                d = 0xFFFF0000u;
                ++mismatches;
            }
        }
    if (mismatches == 0) {
        result.matched = true;
        return result;
    }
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
