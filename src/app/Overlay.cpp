/*
 * Keeps the list of living overlays, draws them in priority order and records timed samples into
 * strip charts. An overlay enters the list in its constructor and leaves it in its destructor. For
 * a chart, beginSample stores the names and the start time, and endSample measures the duration,
 * looks the graph up by name and appends a coloured value that draw later turns into lines. One
 * open sample is shared by all graphs, so timings cannot nest.
 */
#include "app/Overlay.h"

#include <algorithm>
#include <memory>
#include <sys/time.h>

#include <fmt/printf.h>

#include "app/DebugDraw.h"

namespace {
// A function-local static is built on first use, so overlays created by static initialisers in
// other files find a ready list.
std::vector<COverlay*>& overlayList()
{
    static std::vector<COverlay*> list;
    return list;
}

// Graphs by name. The graphs live to the end of the process; the store frees
// them at exit.
struct GraphStore
{
    std::unordered_map<std::string, CTimeGraphOverlay*> byName;
    std::vector<std::unique_ptr<CTimeGraphOverlay>> owned;
};
GraphStore& graphStore()
{
    // The overlay list must outlive the store, whose graphs leave the list at exit.
    overlayList();
    static GraphStore store;
    return store;
}
std::unordered_map<std::string, CTimeGraphOverlay*>& graphRegistry() { return graphStore().byName; }

struct OpenSample
{
    bool open = false;
    std::string graphName;
    std::string sampleName;
    u64 startMicros = 0;
};
OpenSample g_sample;

u64 wallMicros()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<u64>(now.tv_sec) * 1000000u + static_cast<u64>(now.tv_usec);
}

constexpr double kTickSeconds = 1.0 / 30.0;
} // namespace

const std::vector<COverlay*>& getOverlays() { return overlayList(); }

void drawOverlays()
{
    // Iterates over a copy, because a draw may add or remove overlays and so invalidate iterators
    // into the live list. Each pointer is looked up in the live list before it is dereferenced,
    // since its overlay may be gone by then.
    const std::vector<COverlay*> pass = overlayList();
    for (COverlay* overlay : pass) {
        const std::vector<COverlay*>& now = overlayList();
        if (std::find(now.begin(), now.end(), overlay) != now.end() && overlay->visible)
            overlay->draw();
    }
}

COverlay::COverlay(s32 priority_) : priority(priority_)
{
    std::vector<COverlay*>& list = overlayList();
    // Finds the first strictly greater priority, so an equal one goes behind its peers: a new 100
    // in 50, 100, 200 lands just before the 200. With none greater, it is appended.
    auto it = std::find_if(list.begin(), list.end(), [this](const COverlay* o) { return o->priority > priority; });
    list.insert(it, this);
}

COverlay::~COverlay()
{
    std::vector<COverlay*>& list = overlayList();
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end())
        list.erase(it);
}

CTimeGraphOverlay::CTimeGraphOverlay(const std::string& name_, Rect rect_, float pixelsPerSecond_)
    : COverlay(100), name(name_), rect(rect_), pixelsPerSecond(pixelsPerSecond_)
{
}

// Creating a second graph under a name redirects find() to the new one; the earlier graph stays
// owned and in the overlay list, so it keeps drawing.
CTimeGraphOverlay* CTimeGraphOverlay::create(const std::string& name, Rect rect, float pixelsPerSecond)
{
    GraphStore& store = graphStore();
    store.owned.emplace_back(new CTimeGraphOverlay(name, rect, pixelsPerSecond));
    CTimeGraphOverlay* graph = store.owned.back().get();
    store.byName[name] = graph;
    return graph;
}

CTimeGraphOverlay* CTimeGraphOverlay::find(const std::string& name)
{
    auto it = graphRegistry().find(name);
    return it == graphRegistry().end() ? nullptr : it->second;
}

void CTimeGraphOverlay::beginSample(const std::string& graphName, const std::string& sampleName)
{
    if (isNullVideoDriver())
        return;
    // Only the graph's name is kept, so the graph need not exist until endSample looks it up.
    g_sample.open = true;
    g_sample.graphName = graphName;
    g_sample.sampleName = sampleName;
    g_sample.startMicros = wallMicros();
}

u32 CTimeGraphOverlay::sampleColour(double seconds)
{
    if (seconds >= kTickSeconds)
        return 0xffff0000u;
    // Half a tick, 1/60 s, gives d = 127 and thus red 127, green 128.
    const int d = static_cast<int>(seconds / kTickSeconds * 255.0);
    return SColor(255, d, 255 - d, 0).color;
}

void CTimeGraphOverlay::endSample()
{
    if (isNullVideoDriver() || !g_sample.open)
        return;
    const u64 endMicros = wallMicros();
    const double seconds = static_cast<double>(endMicros - g_sample.startMicros) * 0.000001;
    // A sample whose graph is not registered is dropped.
    if (CTimeGraphOverlay* graph = find(g_sample.graphName))
        graph->addSample(g_sample.sampleName, sampleColour(seconds), static_cast<float>(seconds));
    // The reset clears the open flag, so another endSample without a new beginSample does nothing.
    g_sample = OpenSample{};
}

void CTimeGraphOverlay::addSample(const std::string& sampleName, u32 colour, float seconds)
{
    if (isNullVideoDriver())
        return;
    Series& s = series[sampleName];
    s.seconds.push_back(seconds);
    s.colours.push_back(colour);
    // Each sample takes one pixel column: x1 = 10 and x2 = 110 keep 100 samples. An empty or
    // inverted rect gives 0, and the new sample is removed again at once.
    const size_t width = static_cast<size_t>(std::max(0, rect.x2 - rect.x1));
    while (s.seconds.size() > width) {
        // Both vectors lose the same element, because a duration and its colour are paired by
        // index.
        s.seconds.erase(s.seconds.begin());
        s.colours.erase(s.colours.begin());
    }
}

void CTimeGraphOverlay::draw()
{
    CDebugPainter* painter = getDebugPainter();
    if (enabled && painter)
        drawOn(*painter);
}

void CTimeGraphOverlay::drawOn(CDebugPainter& painter) const
{
    if (!enabled)
        return;
    painter.fillRect(rect.x1, rect.y1, rect.x2, rect.y2, SColor(0xbe000000));
    painter.drawText(core::stringw(name.c_str()), rect.x1 + 1, rect.y1 + 1, rect.x2, rect.y2, SColor(0xffffffff),
                     false);
    for (const auto& [sampleName, s] : series) {
        if (s.seconds.empty())
            continue;
        // The peak, searched from the newest sample; an earlier one replaces
        // it only when strictly larger.
        size_t peakIndex = s.seconds.size() - 1;
        // The decrement sits in the condition, so the loop starts at the second newest sample,
        // includes index 0 and ends without wrapping the unsigned index.
        for (size_t i = s.seconds.size() - 1; i-- > 0;) {
            if (s.seconds[i] > s.seconds[peakIndex])
                peakIndex = i;
        }
        const float peak = s.seconds[peakIndex];
        // The peak's height in pixels decides what is drawn. At 1000 pixels per second, a peak of
        // 0.0205 s gives 20 and gets label and lines, 0.0055 s gives 5 and gets lines only, and
        // 0.0015 s gives 1 and gets neither.
        const int peakHeight = static_cast<int>(pixelsPerSecond * peak);
        if (peakHeight >= 11) {
            const std::string label =
                fmt::sprintf("%s %0.6f/%0.6f", sampleName, s.seconds.back(), peak);
            // The label shows the newest value, then the peak, and starts at the peak's column, 10
            // pixels above its height.
            painter.drawText(core::stringw(label.c_str()), rect.x1 + static_cast<s32>(peakIndex),
                             rect.y2 - 10 - peakHeight, rect.x2, rect.y2, SColor(s.colours[peakIndex]), false);
        }
        if (peakHeight >= 2) {
            int previousY = 0;
            for (size_t i = 0; i < s.seconds.size(); ++i) {
                const int y = static_cast<int>(rect.y2 - s.seconds[i] * pixelsPerSecond);
                // The first sample has no predecessor, so its segment starts at its own height and
                // is flat.
                if (i == 0)
                    previousY = y;
                const s32 x = rect.x1 + static_cast<s32>(i);
                painter.drawLine(x, previousY, x + 1, y, SColor(s.colours[i]));
                previousY = y;
            }
        }
    }
}
