#pragma once
// The graphics object.
//
// NOTE: a stand-in until the graphics device is built: a once-a-frame task
// that prints the console lines other threads queued, with the video
// settings the main loop reads and the null video driver of a dedicated
// server.
#include "app/Task.h"

class CGraphics : public CTask
{
public:
    CGraphics();
    ~CGraphics() override;

    bool Start() override { return true; }
    // Once a frame: the console lines queued by other threads.
    void Update() override;
    void Stop() override {}

    // 0 game, 1 menu.
    void setGameState(int state) { gameState = state; }

    // Colour the console's standard output with 24-bit ANSI colour.
    bool g_ansiconsole = true;
    // Report texts that have no translation (once each).
    bool g_locale_warnings = false;
    // Rendering driver; 0 is the null driver, always so on a dedicated server.
    int v_driver = 0;
    // Frame-rate limit of the main loop (raised to 30 when lower, 0: none).
    float v_fpslimit = 200.0f;
    // Limit frames to about 30 a second.
    bool v_capped = false;
    int gameState = 0;
};

// The graphics object while it exists, else null.
CGraphics* getGraphics();
