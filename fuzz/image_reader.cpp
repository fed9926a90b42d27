// Fuzzes the image reader with whole files: whatever the bytes, it returns
// false with a reason or an image whose pixel count matches its sides, and
// an image it returns writes out and reads back the same.
//
// The side limit is lowered so that a run spends its time on the parser
// rather than on large allocations; the seeds are small valid files of each
// colour type.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "data/ImageReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr u32 maxSide = 256;
    ArgbImage image;
    std::string error;
    if (!decodePngImage(data, size, image, error, maxSide)) {
        if (error.empty() || !image.pixels.empty() || image.width != 0)
            std::abort();
        return 0;
    }
    if (image.width == 0 || image.height == 0 || image.width > maxSide || image.height > maxSide ||
        image.pixels.size() != size_t(image.width) * image.height)
        std::abort();
    std::vector<u8> written;
    if (!encodePngImage(image, true, written, error))
        std::abort();
    ArgbImage back;
    if (!decodePngImage(written.data(), written.size(), back, error, maxSide) || back.pixels != image.pixels)
        std::abort();
    return 0;
}
