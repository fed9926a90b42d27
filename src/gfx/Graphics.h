#pragma once
// The graphics object: a once-a-frame task that exists on a dedicated server
// too, with the null video driver. Its server duties: it holds the settings
// of the script host (the time-out and the handling of old scripts) and runs
// the script time-out watchdog, prints the console lines other threads
// queued, and runs the change watch of the hot reload once a frame.
//
// The device comes from a factory. The program's own always makes Irrlicht's
// null driver (v_driver is written back as 0, on a server and in a joining
// client alike); a test may hand in one that makes a drawing device, e.g. the
// console device with the software renderer, and then has the whole object,
// GUI environment included, on a driver that renders.
//
// Textures load (Textures.cpp, TeamTexture.h) and 2D drawing goes through
// render2d when a device draws. NOTE: no shaders yet; the video settings the
// main loop reads are kept.
#include <IEventReceiver.h>

#include <functional>
#include <memory>

#include "app/CoreTypes.h"
#include "app/Task.h"

class CHangWatchdog;
class CTeamTextureTable;
class TeamTexture;
struct PixelOffset;

namespace irr {
class IrrlichtDevice;
struct SIrrlichtCreationParameters;
namespace video { class IVideoDriver; class ITexture; }
namespace scene { class ISceneManager; }
namespace gui { class IGUIEnvironment; }
} // namespace irr

// Makes the graphics object's device from the creation parameters the object
// fills in (null driver, this object as the event receiver); null on failure.
using GraphicsDeviceFactory = std::function<irr::IrrlichtDevice*(const irr::SIrrlichtCreationParameters&)>;
// The program's factory: Irrlicht's createDeviceEx with the parameters as given.
irr::IrrlichtDevice* createGraphicsDevice(const irr::SIrrlichtCreationParameters& parameters);

// A post-process shader as the hot reload sees it.
struct ShaderRecord
{
    bool on = false;
    int programId = -1; // -1: the program failed to compile
    float parameter = 1.0f;
};

class CChatConsole;

class CGraphics : public CTask, public irr::IEventReceiver
{
public:
    // Registers the graphics properties, hands the script host its settings
    // and starts the watchdog when g_timeoutscripts is above 0.
    CGraphics();
    // Stops the watchdog.
    ~CGraphics() override;

    // The device start: makes the device through the factory (the null
    // driver unless a test handed in another); registers g_reloadfiles_count
    // and g_reloadfiles_wait, both 0. Always true: without a device the
    // object runs on as with the null driver.
    bool Start() override;
    // Once a frame: the console lines queued by other threads, the change
    // watch's schedule, then the device's messages (TickDevice).
    void Update() override;
    // Drops the runtime textures and the device.
    void Stop() override;
    // The device's messages: a device that reports it has closed asks the
    // game module to shut down.
    void TickDevice();

    // The machine's identifier from what the device reports: the operating
    // system's version text, the driver's vendor text, the low bytes of the
    // processor speed and of the memory, the driver's feature report and the
    // machine's own value (readMachineValue), hashed whole. 0 without a
    // device or without its OS operator.
    static u32 computeHWID(irr::IrrlichtDevice* device);

    // The device's events. The engine's log lines are printed in the console
    // (never on standard output); other events are not consumed.
    bool OnEvent(const irr::SEvent& event) override;

    // Used by the next Start() (tests hand in a device that renders).
    void setDeviceFactory(GraphicsDeviceFactory factory) { deviceFactory = std::move(factory); }
    // Null until Start() and after Stop(); the driver, scene manager and GUI
    // environment are the device's.
    irr::IrrlichtDevice* getDevice() const { return device; }
    irr::scene::ISceneManager* getSceneManager() const { return sceneManager; }
    irr::gui::IGUIEnvironment* getGUIEnvironment() const { return guiEnvironment; }

    // 0 game, 1 menu.
    void setGameState(int state) { gameState = state; }

    // The device's video driver, or null without a device.
    virtual irr::video::IVideoDriver* getVideoDriver() { return driver; }
    // Loads a texture by name (".png" added without a dot) through the file
    // index and the image reader; the driver's cache keeps it by path.
    // "Sprites/default.png" when nothing is found; null under the null driver.
    // allow16Bit: may be made 16-bit.
    virtual irr::video::ITexture* LoadTexture(const char* name, int allow16Bit);
    // Reloads every texture made from a changed file in place, team
    // textures included (names match whole, by path).
    virtual void ReloadTexture(const char* path);
    // Replaces a texture's pixels with the file's when size and format agree.
    void ReloadTextureFromFile(const char* path, irr::video::ITexture* texture);
    // Draws part of a texture at (x, y), scaled (render2d, screen queue).
    void DrawTexture(irr::video::ITexture* texture, s32 x, s32 y, s32 sx0, s32 sy0, s32 sx1, s32 sy1, Vec2f scale,
                     u8 flag, u32 colour);
    // Team textures (see TeamTexture.h): the record of a sheet, made or found.
    TeamTexture* AddTeamTexture(const char* name, Vec2f frameDimension);
    TeamTexture* getTeamTexture(const char* name);
    PixelOffset* getPixelOffset(const char* name, s32 index);
    irr::video::ITexture* getTextureForTeam(const char* name, s32 teamColour, s32 skinColour);
    void ApplyTeamPalette(irr::video::ITexture* texture, s32 teamColour);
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
    void dropDevice();

    GraphicsDeviceFactory deviceFactory = createGraphicsDevice;
    irr::IrrlichtDevice* device = nullptr;
    irr::video::IVideoDriver* driver = nullptr;
    irr::scene::ISceneManager* sceneManager = nullptr;
    irr::gui::IGUIEnvironment* guiEnvironment = nullptr;
    std::unique_ptr<CChatConsole> chatConsole;
    std::unique_ptr<CHangWatchdog> watchdog;
    std::unique_ptr<CTeamTextureTable> teamTextures;
};

// The graphics object while it exists, else null.
CGraphics* getGraphics();
