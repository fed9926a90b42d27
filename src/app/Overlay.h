#pragma once
// Overlays draw on top of the screen; each registers itself in one
// process-wide list kept in ascending priority (the drawing order). The debug
// time graph is an overlay that shows strip charts of measured durations.
#include <string>
#include <unordered_map>
#include <vector>

#include "app/CoreTypes.h"

class CDebugPainter;

class COverlay
{
public:
    explicit COverlay(s32 priority);
    virtual ~COverlay();
    COverlay(const COverlay&) = delete;
    COverlay& operator=(const COverlay&) = delete;

    virtual void draw() = 0;

    s32 priority;
    bool visible = true;
};

// Every overlay alive, in ascending priority (equal priorities in order of creation).
const std::vector<COverlay*>& getOverlays();
// Draws every visible overlay once, in list order. An overlay that a draw
// destroys is not drawn afterwards; one that a draw creates waits for the
// next pass.
void drawOverlays();

class CTimeGraphOverlay : public COverlay
{
public:
    struct Series
    {
        std::vector<float> seconds;
        std::vector<u32> colours;
    };
    struct Rect
    {
        s32 x1, y1, x2, y2;
    };

    // Creates a graph (priority 100) and registers it under its name. The graph
    // lives until the process ends.
    static CTimeGraphOverlay* create(const std::string& name, Rect rect, float pixelsPerSecond);
    // The registered graph of that name, or null.
    static CTimeGraphOverlay* find(const std::string& name);

    // Opens a sample (replacing an open one). Nothing happens under the null driver.
    static void beginSample(const std::string& graphName, const std::string& sampleName);
    // Closes the open sample and adds it to its graph, coloured by its duration.
    static void endSample();
    // The colour of a sample that took this many seconds: green to red over one tick.
    static u32 sampleColour(double seconds);

    // Appends a sample to the named series; the oldest drops out past the rect's width.
    void addSample(const std::string& sampleName, u32 colour, float seconds);

    void draw() override;
    void drawOn(CDebugPainter& painter) const;

    const std::unordered_map<std::string, Series>& getSeries() const { return series; }

    // Whether the graph draws (bound to a game property by its owner).
    bool enabled = true;
    std::string name;
    Rect rect;
    float pixelsPerSecond;

private:
    CTimeGraphOverlay(const std::string& name, Rect rect, float pixelsPerSecond);

    std::unordered_map<std::string, Series> series;
};
