/*
 * Checks the overlay list, the time graph and the draw pass. Overlays enter a global list when
 * constructed and leave it when destroyed, and drawOverlays() walks that list by priority. Graphs
 * are created and found by name, collect samples only while a real video driver is set, and draw
 * through a painter interface, which a recording painter stands in for here. Other overlays may be
 * alive in the same process, so the list test filters for its own and compares sizes against a
 * starting count.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Overlay.h"
#include "app/DebugDraw.h"

namespace {

class Plain : public COverlay
{
public:
    explicit Plain(s32 priority) : COverlay(priority) {}
    void draw() override {}
};

// Records what a graph draws.
class RecordingPainter : public CDebugPainter
{
public:
    // Only counted: the tests need to know whether a background was drawn, not where.
    void fillRect(s32, s32, s32, s32, SColor) override { ++fills; }
    void drawText(const core::stringw& text, s32 x, s32 y, s32, s32, SColor colour, bool) override
    {
        texts.push_back({core::stringc(text).c_str(), x, y, colour.color});
    }
    void drawLine(s32 x1, s32 y1, s32 x2, s32 y2, SColor colour) override
    {
        lines.push_back({x1, y1, x2, y2, colour.color});
    }
    struct Text
    {
        std::string text;
        s32 x, y;
        u32 colour;
    };
    struct Line
    {
        s32 x1, y1, x2, y2;
        u32 colour;
    };
    int fills = 0;
    std::vector<Text> texts;
    std::vector<Line> lines;
};

// Runs a test with a real (not null) video driver and restores the null one.
struct RealDriver
{
    // The null driver is the state the other tests expect, so the destructor sets it outright
    // instead of restoring an earlier value.
    RealDriver() { setNullVideoDriver(false); }
    ~RealDriver() { setNullVideoDriver(true); }
};

TEST(OverlayTest, ListIsKeptInPriorityOrder)
{
    const size_t before = getOverlays().size();
    std::vector<const COverlay*> mine;
    // Captures mine by reference, so it follows later changes to that vector. Overlays that belong
    // to others are left out, with the list's order kept.
    auto ours = [&] {
        std::vector<const COverlay*> result;
        for (const COverlay* o : getOverlays())
            if (std::find(mine.begin(), mine.end(), o) != mine.end())
                result.push_back(o);
        return result;
    };
    Plain a(100), b(50), c(100), d(51);
    mine = {&a, &b, &c, &d};
    // Sorted by 50, 51, 100, 100; a precedes c because it was made first.
    EXPECT_EQ(ours(), (std::vector<const COverlay*>{&b, &d, &a, &c}));
    {
        Plain e(100);
        mine.push_back(&e);
        EXPECT_EQ(getOverlays().size(), before + 5);
    }
    // e is already destroyed here, so its address must leave the vector before ours() is used
    // again.
    mine.pop_back();
    EXPECT_EQ(getOverlays().size(), before + 4);
    EXPECT_EQ(ours(), (std::vector<const COverlay*>{&b, &d, &a, &c}));
    EXPECT_TRUE(a.visible);
}

TEST(OverlayTest, SampleColourRunsFromGreenToRed)
{
    struct Case
    {
        double seconds;
        u32 colour;
    };
    // Red rises and green falls until 1/30 s, then the colour stays red. For 0.02 s the share is
    // 0.02 * 30 = 0.6, so red is 153 (0x99) and green 102 (0x66).
    for (const Case& c : {Case{0.02, 0xff996600u}, Case{0.04, 0xffff0000u}, Case{0.0, 0xff00ff00u},
                          Case{1.0 / 30.0, 0xffff0000u}})
        EXPECT_EQ(CTimeGraphOverlay::sampleColour(c.seconds), c.colour) << c.seconds;
}

TEST(OverlayTest, SeriesKeepsTheRectWidthAndNullDriverChangesNothing)
{
    CTimeGraphOverlay* graph = CTimeGraphOverlay::create("Physics", {10, 185, 200, 225}, 2000.0f);
    EXPECT_EQ(CTimeGraphOverlay::find("Physics"), graph);
    EXPECT_EQ(graph->priority, 100);

    // The null driver is still set, so neither a direct sample nor a timed one may create a
    // series.
    graph->addSample("ms", 0xff00ff00u, 0.001f);
    CTimeGraphOverlay::beginSample("Physics", "ms");
    CTimeGraphOverlay::endSample();
    EXPECT_TRUE(graph->getSeries().empty());

    RealDriver real;
    // The rect is 200 - 10 = 190 wide, so the values 0 to 190 are one sample too many and 0 is
    // dropped.
    for (int i = 0; i < 191; ++i)
        graph->addSample("ms", 0xff00ff00u, static_cast<float>(i));
    const auto& series = graph->getSeries().at("ms");
    ASSERT_EQ(series.seconds.size(), 190u);
    EXPECT_EQ(series.seconds.front(), 1.0f); // the 191st sample dropped the first

    CTimeGraphOverlay::beginSample("Physics", "step");
    CTimeGraphOverlay::endSample();
    ASSERT_EQ(graph->getSeries().count("step"), 1u);
    EXPECT_EQ(graph->getSeries().at("step").seconds.size(), 1u);
    // No open sample, or an unknown graph: nothing.
    CTimeGraphOverlay::endSample();
    CTimeGraphOverlay::beginSample("nothing", "step");
    CTimeGraphOverlay::endSample();
    EXPECT_EQ(graph->getSeries().at("step").seconds.size(), 1u);
}

TEST(OverlayTest, DrawingLabelsThePeakAndSkipsFlatSeries)
{
    RealDriver real;
    CTimeGraphOverlay* graph = CTimeGraphOverlay::create("Graph", {0, 0, 10, 100}, 2000.0f);
    // 0.0009 s at 2000 pixels a second is 1.8 pixels.
    graph->addSample("flat", 0xff00ff00u, 0.0009f); // peak under 2 pixels: not drawn
    graph->addSample("busy", 0xff000001u, 0.002f);
    graph->addSample("busy", 0xff000002u, 0.010f);
    graph->addSample("busy", 0xff000003u, 0.004f);

    RecordingPainter painter;
    graph->drawOn(painter);
    EXPECT_EQ(painter.fills, 1);
    ASSERT_EQ(painter.texts.size(), 2u);
    EXPECT_EQ(painter.texts[0].text, "Graph");
    EXPECT_EQ(painter.texts[0].x, 1);
    // The label shows the latest sample, then the peak.
    EXPECT_EQ(painter.texts[1].text, "busy 0.004000/0.010000");
    EXPECT_EQ(painter.texts[1].x, 1);        // x1 + the peak's index
    // The peak is 0.010 * 2000 = 20 pixels high; the label sits 10 above it, at 70.
    EXPECT_EQ(painter.texts[1].y, 100 - 10 - 20);
    // The label takes the colour of the peak's sample, not of the latest.
    EXPECT_EQ(painter.texts[1].colour, 0xff000002u);
    ASSERT_EQ(painter.lines.size(), 3u);
    EXPECT_EQ(painter.lines[0].y1, painter.lines[0].y2); // the first segment is flat
    EXPECT_EQ(painter.lines[1].x1, 1);
    // Heights are measured up from the bottom at 100: 0.002 s is 4 pixels, giving 96, and 0.010 s
    // is 20, giving 80.
    EXPECT_EQ(painter.lines[1].y1, 96);
    EXPECT_EQ(painter.lines[1].y2, 80);

    graph->enabled = false;
    RecordingPainter none;
    graph->drawOn(none);
    EXPECT_EQ(none.fills, 0);
}

} // namespace

namespace {
// Notes its draws in a shared log; may destroy another overlay or make one while drawing.
class Logging : public COverlay
{
public:
    Logging(s32 priority, std::vector<int>& log, int id) : COverlay(priority), log(log), id(id) {}
    void draw() override
    {
        log.push_back(id);
        if (victim) {
            delete victim;
            // Cleared so that a second pass does not delete the same overlay again.
            victim = nullptr;
        }
        if (spawn)
            spawned = new Logging(0, log, 99);
    }
    std::vector<int>& log;
    int id;
    COverlay* victim = nullptr;
    bool spawn = false;
    Logging* spawned = nullptr;
};
} // namespace

// The pass draws the visible overlays by priority (equal ones in order of
// creation); an overlay destroyed by an earlier draw is skipped, one made
// during the pass waits for the next.
TEST(OverlayTest, DrawPassFollowsPriorityAndSurvivesChangesDuringIt)
{
    std::vector<int> log;
    // The ids of the visible ones follow the expected drawing order, not the order of
    // construction: late (3) is made first but has priority 100, and sameLate (5) ties with it and
    // comes after.
    Logging late(100, log, 3), early(50, log, 1), middle(51, log, 2), hidden(60, log, 4), sameLate(100, log, 5);
    hidden.visible = false;
    // On the heap because middle deletes it. Its priority of 70 places it after middle's 51, so it
    // is destroyed before its turn.
    auto* doomed = new Logging(70, log, 6);
    middle.victim = doomed;
    early.spawn = true;
    drawOverlays();
    // 99 is missing although its priority of 0 would put it first: it was made while the pass was
    // running.
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 5}));
    ASSERT_NE(early.spawned, nullptr);
    // Left on, the next pass would make another overlay and overwrite the only pointer to this
    // one.
    early.spawn = false;
    log.clear();
    drawOverlays();
    EXPECT_EQ(log, (std::vector<int>{99, 1, 2, 3, 5}));
    delete early.spawned;
}
