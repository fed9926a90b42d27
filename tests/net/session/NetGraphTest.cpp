// The net graph's sample keeping: nothing while hidden, one sample a tick,
// the rates of each whole second, histories that stay empty until a draw
// sets their length (so on a server without a video driver), and keep their
// length when the mode shortens it.
#include <gtest/gtest.h>

#include <algorithm>

#include "net/session/NetGraph.h"

namespace {

TEST(NetGraph, IsAnOverlayOfPriority100ReachedThroughItsPointer)
{
    EXPECT_EQ(getNetGraph(), nullptr);
    {
        CNetGraph graph;
        EXPECT_EQ(getNetGraph(), &graph);
        EXPECT_EQ(graph.priority, 100);
        const auto& overlays = getOverlays();
        EXPECT_NE(std::find(overlays.begin(), overlays.end(), &graph), overlays.end());
    }
    EXPECT_EQ(getNetGraph(), nullptr);
}

TEST(NetGraph, HiddenItTakesNoSample)
{
    CNetGraph graph;
    graph.draw();
    for (u64 tick = 1; tick <= 60; ++tick)
        graph.sample(tick, 30, 500, 700, 1);
    EXPECT_EQ(graph.sampleCount, 0);
    EXPECT_EQ(graph.sentRate, 0);
    EXPECT_TRUE(graph.sentHistory.empty());
}

TEST(NetGraph, WithoutADrawTheRatesAreKeptAndTheHistoriesStayEmpty)
{
    s16 n_graph = 1;
    CNetGraph graph;
    graph.showVariable = &n_graph;
    for (u64 tick = 1; tick <= 60; ++tick)
        graph.sample(tick, 30, 100, 40, 0);
    // The same tick again is not a new sample.
    graph.sample(60, 30, 100, 40, 0);
    EXPECT_EQ(graph.sampleCount, 60);
    EXPECT_EQ(graph.sentRate, 3000);
    EXPECT_EQ(graph.receivedRate, 1200);
    // The second rates added once a sample: 30 samples of the first second's
    // rate (from tick 30 on) and 1 of the second's.
    EXPECT_EQ(graph.sentRateSum, 31 * 3000);
    EXPECT_TRUE(graph.sentHistory.empty());
    EXPECT_TRUE(graph.receivedHistory.empty());
    EXPECT_TRUE(graph.badHistory.empty());
}

TEST(NetGraph, ADrawSetsTheLengthAndAShorterModeKeepsIt)
{
    s16 n_graph = 1;
    CNetGraph graph;
    graph.showVariable = &n_graph;
    graph.draw();
    EXPECT_EQ(graph.maxSamples, 180u);
    u64 tick = 0;
    for (int i = 0; i < 200; ++i)
        graph.sample(++tick, 30, u32(i), u32(2 * i), u32(i % 3));
    ASSERT_EQ(graph.sentHistory.size(), 180u);
    EXPECT_EQ(graph.sentHistory.front(), 20);
    EXPECT_EQ(graph.sentHistory.back(), 199);
    EXPECT_EQ(graph.receivedHistory.back(), 398);

    n_graph = 2;
    graph.draw();
    EXPECT_EQ(graph.maxSamples, 15u);
    graph.sample(++tick, 30, 7, 7, 7);
    // One in, one out.
    EXPECT_EQ(graph.sentHistory.size(), 180u);
    EXPECT_EQ(graph.sentHistory.back(), 7);
    EXPECT_EQ(graph.sentHistory.front(), 21);

    // Another value draws nothing and leaves the length as it is.
    n_graph = 3;
    graph.draw();
    EXPECT_EQ(graph.maxSamples, 15u);
}

} // namespace
