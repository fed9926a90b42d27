// The image reader's decode time for one 2048x2048 PNG (the size of a large
// sprite sheet or minimap), RGBA and RGB, with smooth content that deflate
// compresses about as real art does; and the refusal of a file that lies
// about its size, which must cost next to nothing.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "data/ImageReader.h"

namespace {

std::vector<u8> makePng(bool withAlpha)
{
    ArgbImage image;
    image.width = image.height = 2048;
    image.pixels.resize(size_t(2048) * 2048);
    for (u32 y = 0; y < 2048; ++y)
        for (u32 x = 0; x < 2048; ++x)
            image.pixels[size_t(y) * 2048 + x] =
                (u32((x ^ y) & 0xff) << 24) | (u32(x & 0xff) << 16) | (u32(y & 0xff) << 8) | u32((x + y) >> 4 & 0xff);
    std::vector<u8> bytes;
    std::string error;
    encodePngImage(image, withAlpha, bytes, error);
    return bytes;
}

void decode2048(benchmark::State& state)
{
    const std::vector<u8> png = makePng(state.range(0) != 0);
    for (auto _ : state) {
        ArgbImage image;
        std::string error;
        if (!decodePngImage(png.data(), png.size(), image, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.counters["file_KB"] = double(png.size()) / 1024.0;
}
BENCHMARK(decode2048)->Arg(1)->Arg(0)->ArgName("alpha")->Unit(benchmark::kMillisecond);

void refuseLyingHeader(benchmark::State& state)
{
    // A valid 16x16 file whose header is patched to 8192x8192.
    std::vector<u8> png;
    {
        ArgbImage small;
        small.width = small.height = 16;
        small.pixels.assign(256, 0xff000000u);
        std::string error;
        encodePngImage(small, true, png, error);
        png[16] = 0; png[17] = 0; png[18] = 0x20; png[19] = 0;
        png[20] = 0; png[21] = 0; png[22] = 0x20; png[23] = 0;
    }
    for (auto _ : state) {
        ArgbImage image;
        std::string error;
        benchmark::DoNotOptimize(decodePngImage(png.data(), png.size(), image, error));
    }
}
BENCHMARK(refuseLyingHeader)->Unit(benchmark::kMicrosecond);

} // namespace
