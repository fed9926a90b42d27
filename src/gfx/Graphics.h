#pragma once
// The graphics object: a once-a-frame task that exists on a dedicated server
// too, with the null video driver. Its server duties: it holds the settings
// of the script host (the time-out and the handling of old scripts) and runs
// the script time-out watchdog, prints the console lines other threads
// queued, and runs the change watch of the hot reload once a frame.
//
// NOTE: drawing is a stand-in until the graphics device is built: no device,
// no textures, no shaders; the video settings the main loop reads are kept.
#include <memory>

#include "app/CoreTypes.h"
#include "app/Task.h"

class CHangWatchdog;

namespace irr::video { class IVideoDriver; class ITexture; }

// A post-process shader as the hot reload sees it.
struct ShaderRecord
{
    bool on = false;
    int programId = -1; // -1: the program failed to compile
    float parameter = 1.0f;
};

class CChatConsole;

class CGraphics : public CTask
{
public:
    // Registers the graphics properties, hands the script host its settings
    // and starts the watchdog when g_timeoutscripts is above 0.
    CGraphics();
    // Stops the watchdog.
    ~CGraphics() override;

    // The device start: the null driver; registers g_reloadfiles_count and
    // g_reloadfiles_wait, both 0.
    bool Start() override;
    // Once a frame: the console lines queued by other threads, then the
    // change watch's schedule.
    void Update() override;
    // Drops the runtime textures.
    void Stop() override;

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
    // Keys that show the players list and the help.
    s16 g_playerlistkey = 9;
    s16 g_tutorialkey = 112;
    // Script time-out in seconds (0: none); read by every script call, and
    // by the constructor for the watchdog's period.
    f32 g_timeoutscripts = 0;
    // Behaviour kept for older scripts: allowed (else a hard error), and
    // warned about.
    bool g_allowdeprecated = true;
    bool g_warndeprecated = false;
    int gameState = 0;
    // The screen flash scripts set (0xAARRGGBB, its alpha, its length in
    // seconds and its start in wall-clock milliseconds); the renderer fades it.
    u32 screenFlashColour = 0;
    u8 screenFlashAlpha = 0;
    f32 screenFlashTime = 0.75f;
    u64 screenFlashStart = 0;

    // The watchdog, or null when g_timeoutscripts was 0 at construction.
    const CHangWatchdog* getWatchdog() const { return watchdog.get(); }

    // Whether the console log and the chat log keep their files.
    bool c_write_console_to_disk = true;
    bool c_write_chat_to_disk = true;
    // The chat console, made by Start() (owned).
    CChatConsole* getChatConsoleOwned() const { return chatConsole.get(); }

private:
    std::unique_ptr<CChatConsole> chatConsole;
    std::unique_ptr<CHangWatchdog> watchdog;
};

// The graphics object while it exists, else null.
CGraphics* getGraphics();
