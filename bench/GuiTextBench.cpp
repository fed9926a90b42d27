// GUI text on the software renderer: the draw of a 200-character rich text
// (icon and colour tokens, wrapped in its box) once its layout is cached
// (goal: under 0.1 ms a draw), and the memory of 10,000 frames that each
// draw texts that change every frame (goal: flat; the layout cache stays
// within its bounds). The frame is read, never presented.
#include <benchmark/benchmark.h>

#include <IVideoDriver.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "QuickMode.h"
#include "game/GuiDrawingWiring.h"
#include "gfx/Graphics.h"
#include "gfx/GuiDrawing.h"
#include "gfx/render2d/Render2D.h"
#include "gui/Banner.h"
#include "support/SoftwareDevice.h"

namespace {

struct Scene
{
    Scene()
    {
        // The graphics object writes its reports to ../Logs: a scratch folder's.
        namespace fs = std::filesystem;
        static const fs::path root = fs::temp_directory_path() / ("orv-bench-guitext-" + std::to_string(::getpid()));
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        });
        fs::create_directories(root / "Logs");
        fs::create_directories(root / "work");
        fs::current_path(root / "work");
        installGuiDrawingHooks();
        graphics = software.startGraphics();
        if (graphics)
            graphics->v_showfps = 0;
    }
    orvtest::SoftwareDevice software{800, 600};
    std::unique_ptr<CGraphics> graphics;
};

Scene& scene()
{
    static Scene* one = new Scene();
    return *one;
}

// Resident memory in kilobytes (0 when it cannot be read).
double residentKb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

std::string richText200()
{
    std::string text = "$RED$Warning:$RED$ the $BLUE$north gate$BLUE$ is under attack, bring wood and stone "
                       "to the walls and keep the archers on the towers until the sun comes up again ";
    while (text.size() < 200)
        text += "and hold ";
    return text.substr(0, 200);
}

void cachedRichTextDraw(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.graphics) {
        state.SkipWithError("the software device did not start");
        return;
    }
    irr::video::IVideoDriver* driver = s.graphics->getVideoDriver();
    const std::string text = richText200();
    if (guidraw::textDimensions("A").X <= 0) {
        state.SkipWithError("no font to draw with");
        return;
    }
    driver->beginScene(true, true, irr::video::SColor(0xFF203040));
    render2d::beginFrame();
    // The first draw lays the text out; the rest reuse it.
    guidraw::drawTextBox(text, Vec2f(20, 20), Vec2f(420, 300), 0xFFFFFFFF, false, false, false, 2, false);
    const size_t cached = cachedBannerLayouts();
    double seconds = 0;
    long draws = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        guidraw::drawTextBox(text, Vec2f(20, 20), Vec2f(420, 300), 0xFFFFFFFF, false, false, false, 2, false);
        render2d::render(render2d::screenQueue, true);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++draws;
    }
    if (cachedBannerLayouts() != cached)
        state.SkipWithError("the layout was not reused");
    const double ms = draws ? seconds * 1000.0 / double(draws) : 0;
    state.counters["ms_per_cached_draw"] = ms;
    state.counters["goal_under_0.1ms"] = ms < 0.1 ? 1 : 0;
}

void changingTextsOverFrames(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.graphics) {
        state.SkipWithError("the software device did not start");
        return;
    }
    irr::video::IVideoDriver* driver = s.graphics->getVideoDriver();
    // Quick mode (QuickMode.h): 20 frames to warm, 40 in all.
    const int kFrames = orvbench::quickOr(10000, 40);
    const int kWarm = orvbench::quickOr(1000, 20);
    auto oneFrame = [&](int i) {
        driver->beginScene(true, true, irr::video::SColor(0xFF203040));
        render2d::beginFrame();
        guidraw::drawTextBox("Score: " + std::to_string(i) + " $GREEN$kills$GREEN$ " + std::to_string(i * 7),
                             Vec2f(10, 10), Vec2f(300, 60), 0xFFFFFFFF, false, false, false, 2, false);
        guidraw::drawTextBox("Time left " + std::to_string(kFrames - i), Vec2f(10, 70), Vec2f(300, 120),
                             0xFFFFFF00, true, true, false, 2, false);
        render2d::render(render2d::screenQueue, true);
    };
    for (auto _ : state) {
        // Warm up past the cache's first fill, then compare.
        for (int i = 0; i < kWarm; ++i)
            oneFrame(i);
        const double before = residentKb();
        size_t mostCached = 0;
        for (int i = kWarm; i < kFrames; ++i) {
            oneFrame(i);
            mostCached = std::max(mostCached, cachedBannerLayouts());
        }
        const double after = residentKb();
        state.counters["rss_growth_kb"] = after - before;
        state.counters["most_cached_layouts"] = double(mostCached);
        state.counters["frames"] = kFrames;
    }
}

} // namespace

BENCHMARK(cachedRichTextDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(changingTextsOverFrames)->Unit(benchmark::kMillisecond)->Iterations(1);
