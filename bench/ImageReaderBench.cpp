// The image reader's decode time for one 2048x2048 PNG (the size of a large
// sprite sheet or minimap), RGBA and RGB, with smooth content that deflate
// compresses about as real art does; the refusal of a file that lies about
// its size, which must cost next to nothing; and a script's load of the
// largest image scripts may decode in one tick (CFileImage from a file, the
// whole of the tick's pixel budget), which must stay well inside a tick's
// 100 ms; and its refusal of an 8192x8192 file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "data/ImageReader.h"
#include "gfx/script/FileImage.h"
#include "gfx/script/ScriptImageBudget.h"

namespace {

std::vector<u8> makePng(bool withAlpha, u32 side = 2048)
{
    ArgbImage image;
    image.width = image.height = side;
    image.pixels.resize(size_t(side) * side);
    for (u32 y = 0; y < side; ++y)
        for (u32 x = 0; x < side; ++x)
            image.pixels[size_t(y) * side + x] =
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

// A scratch folder made the working folder, with the files a script loads
// by a save path ("../Cache/...", read straight from its place).
class ScratchImages
{
public:
    ScratchImages()
        : previous(std::filesystem::current_path()),
          root(std::filesystem::temp_directory_path() / ("orv-bench-images-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(root / "data");
        std::filesystem::create_directories(root / "Cache/bench");
        std::filesystem::current_path(root / "data");
    }
    ~ScratchImages()
    {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(root);
    }
    void write(const std::string& name, const std::vector<u8>& bytes)
    {
        FILE* f = std::fopen((root / "Cache/bench" / name).c_str(), "wb");
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }

private:
    std::filesystem::path previous;
    std::filesystem::path root;
};

void scriptLoadOfATicksPixels(benchmark::State& state)
{
    static_assert(kScriptImagePixelsPerTick == u64(1024) * 1024, "the bench's image is the budget's size");
    ScratchImages scratch;
    scratch.write("sheet.png", makePng(true, 1024));
    CFileImage::silentErrors = true;
    for (auto _ : state) {
        resetScriptImageBudget(); // a new tick
        CFileImage* image = new CFileImage("../Cache/bench/sheet.png");
        if (!image->isLoaded())
            state.SkipWithError("the budget's own size was refused");
        benchmark::DoNotOptimize(image);
        image->Release();
    }
    CFileImage::silentErrors = false;
    state.counters["pixels"] = double(kScriptImagePixelsPerTick);
}
BENCHMARK(scriptLoadOfATicksPixels)->Unit(benchmark::kMillisecond);

void scriptLoadOf8192Refused(benchmark::State& state)
{
    ScratchImages scratch;
    // All one colour: a small file that declares 8192x8192.
    ArgbImage flat;
    flat.width = flat.height = 8192;
    flat.pixels.assign(size_t(8192) * 8192, 0xff000000u);
    std::vector<u8> png;
    std::string error;
    encodePngImage(flat, false, png, error);
    flat = ArgbImage{};
    scratch.write("big.png", png);
    CFileImage::silentErrors = true;
    for (auto _ : state) {
        resetScriptImageBudget();
        CFileImage* image = new CFileImage("../Cache/bench/big.png");
        if (image->isLoaded())
            state.SkipWithError("an 8192x8192 image was decoded");
        image->Release();
    }
    CFileImage::silentErrors = false;
    state.counters["file_KB"] = double(png.size()) / 1024.0;
}
BENCHMARK(scriptLoadOf8192Refused)->Unit(benchmark::kMicrosecond);

} // namespace
