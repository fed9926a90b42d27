// Frame time of 32-pixel sprites at 800x600 on the software renderer: the
// sprites as render2d draws them (sprite quads in the world queue, merged by
// key into one indexed triangle list per texture), beside one draw2DImage
// per sprite (the engine's 2D blit) for comparison. The frame is read, never
// presented (the console device would print it).
#include <benchmark/benchmark.h>

#include <IVideoDriver.h>
#include <ITexture.h>

#include <memory>
#include <vector>

#include "components/SpriteQuad.h"
#include "data/ImageReader.h"
#include "gfx/Graphics.h"
#include "gfx/TeamTexture.h"
#include "gfx/render2d/Render2D.h"
#include "support/SoftwareDevice.h"

namespace {

// The state both benchmarks draw with: a started CGraphics on the software device, its driver, and
// one 32 by 32 texture made in code, so no image file is read. The driver and texture pointers are
// borrowed, and only graphics is held by an owning pointer.
struct Scene
{
    Scene()
    {
        graphics = std::make_unique<CGraphics>();
        graphics->setDeviceFactory(software.factory());
        graphics->Start();
        graphics->v_driver = 1;
        driver = graphics->getVideoDriver();
        ArgbImage image;
        image.width = image.height = 32;
        image.pixels.resize(32 * 32);
        for (u32 y = 0; y < 32; ++y)
            for (u32 x = 0; x < 32; ++x) {
                // A transparent frame three pixels wide (0 to 2 and 29 to 31) surrounds an opaque
                // gradient. Pixel (10, 20) gets red 80, green 160 and blue 0x40, so 0xFF50A040;
                // the largest inner coordinate, 28, gives 224 and still fits its byte.
                const bool edge = x < 3 || y < 3 || x > 28 || y > 28;
                image.pixels[y * 32 + x] = edge ? 0x00000000u : 0xFF000000u | (x * 8) << 16 | (y * 8) << 8 | 0x40;
            }
        texture = makeTextureFromImage(driver, image, "bench-sprite");
    }
    ~Scene() { graphics.reset(); }

    // Declared before graphics, so it is built first and destroyed last; the factory given to
    // graphics comes from it.
    orvtest::SoftwareDevice software{800, 600};
    std::unique_ptr<CGraphics> graphics;
    irr::video::IVideoDriver* driver = nullptr;
    irr::video::ITexture* texture = nullptr;
};

Scene& scene()
{
    // Built on first use, shared by every run and never deleted, so no teardown happens at program
    // exit.
    static Scene* one = new Scene();
    return *one;
}

// Sprite centres, the same for both benchmarks. The remainders keep x in 16 to 783 and y in 16 to
// 583, so a 32-pixel sprite never crosses the 800x600 edge; sprite 21 has x = 16 + 777 % 768 = 25.
f32 spriteX(int i) { return f32(16 + (i * 37) % 768); }
f32 spriteY(int i) { return f32(16 + (i * 53) % 568); }

void spritesThroughRender2D(benchmark::State& state)
{
    Scene& s = scene();
    const int count = int(state.range(0));
    std::vector<std::unique_ptr<CSpriteQuad>> quads;
    // The quads are made before the timed loop, so allocation and setup stay out of the frame
    // time.
    for (int i = 0; i < count; ++i) {
        auto quad = std::make_unique<CSpriteQuad>();
        quad->Reset();
        quad->SetTextureObject(s.texture, 32, 32, 1.0f);
        quad->matrix = SpriteMatrix::translation(spriteX(i), spriteY(i), 0);
        quads.push_back(std::move(quad));
    }
    for (auto _ : state) {
        s.driver->beginScene(true, true, irr::video::SColor(0xFF203040));
        render2d::beginFrame();
        for (auto& quad : quads)
            quad->Render();
        // The quads above only queue themselves; the triangles are drawn here, so this call must
        // stay inside the timed loop.
        render2d::render(render2d::worldQueue, true);
        benchmark::ClobberMemory();
    }
}

void spritesThroughDraw2DImage(benchmark::State& state)
{
    Scene& s = scene();
    const int count = int(state.range(0));
    for (auto _ : state) {
        s.driver->beginScene(true, true, irr::video::SColor(0xFF203040));
        // The blit takes the top-left corner, hence the 16 taken off each centre: sprite 0,
        // centred at (16, 16), lands at (0, 0). The final true turns on the texture's alpha, so
        // the clear frame is blended here too.
        for (int i = 0; i < count; ++i)
            s.driver->draw2DImage(s.texture, irr::core::position2d<irr::s32>(irr::s32(spriteX(i)) - 16, irr::s32(spriteY(i)) - 16),
                                  irr::core::rect<irr::s32>(0, 0, 32, 32), nullptr, irr::video::SColor(0xFFFFFFFF), true);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(spritesThroughRender2D)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(spritesThroughDraw2DImage)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
