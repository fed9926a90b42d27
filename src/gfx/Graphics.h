#pragma once
// The graphics object.
//
// NOTE: a stand-in until the graphics device is built: a once-a-frame task
// that prints the console lines other threads queued, with the video
// settings the main loop reads and the null video driver of a dedicated
// server, and what the content cache asks of textures and shaders.
#include "app/CoreTypes.h"
#include "app/Task.h"

namespace irr::video { class IVideoDriver; class ITexture; }

// A post-process shader as the hot reload sees it.
struct ShaderRecord
{
    bool on = false;
    int programId = -1; // -1: the program failed to compile
    float parameter = 1.0f;
};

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

    // The video driver, or null (always null until the device is built).
    virtual irr::video::IVideoDriver* getVideoDriver() { return nullptr; }
    // Loads a texture by name through the file index; null under the null driver.
    virtual irr::video::ITexture* LoadTexture(const char* name, int flag) { return nullptr; }
    // Reloads a changed texture file in place.
    virtual void ReloadTexture(const char* path) {}
    // Post-process shaders by name ("Shaders/" + name + ".vert"/".frag").
    virtual bool AddShader(const char* name, float parameter) { return false; }
    virtual bool RemoveShader(const char* name) { return false; }
    virtual ShaderRecord* findShader(const char* name) { return nullptr; }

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
    bool shadersEnabled = false;
    // The change watch of the hot reload: files examined per run, and ticks between runs.
    s32 g_reloadfiles_count = 0;
    s32 g_reloadfiles_wait = 0;
    int gameState = 0;
};

// The graphics object while it exists, else null.
CGraphics* getGraphics();
