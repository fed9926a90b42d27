#pragma once
// The graphics object: a per-frame task that exists on a dedicated server
// too, with the null video driver. Its server duties: it holds the settings
// of the script host (the time-out and the handling of old scripts) and runs
// the script time-out watchdog, prints the console lines other threads
// queued, and runs the change watch of the hot reload every frame.
//
// The device comes from a factory. The program's own always makes Irrlicht's
// null driver (v_driver is written back as 0, on a server and in a joining
// client alike); a test may hand in one that makes a drawing device, e.g. the
// console device with the software renderer, and then has the whole object,
// GUI environment included, on a driver that renders.
//
// Textures load (Textures.cpp, TeamTexture.h) and 2D drawing goes through
// render2d when a device draws; the frame is drawn by the drawing pass
// (DrawingPass.h) only then. The post-process shaders are the table of
// PostProcessShaders.h, used only on a driver with shader support.
#include <EDriverFeatures.h>
#include <IEventReceiver.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include <rect.h>
#include <vector3d.h>

#include "app/CoreTypes.h"
#include "app/Task.h"
#include "gfx/InputReceiver.h"
#include "script/ScriptLibraryMemory.h"

class CHangWatchdog;
class CWindowListOverlay;
class CScreenTextOverlay;
class CScreenElement;
class CFrontEndObject;
class CTeamTextureTable;
class TeamTexture;
struct PixelOffset;

namespace irr {
class IrrlichtDevice;
struct SIrrlichtCreationParameters;
namespace video { class IVideoDriver; class ITexture; }
namespace scene { class ISceneManager; }
namespace gui { class IGUIEnvironment; class IGUIFont; }
} // namespace irr

// Makes the graphics object's device from the creation parameters the object
// fills in (null driver, this object as the event receiver); null on failure.
using GraphicsDeviceFactory = std::function<irr::IrrlichtDevice*(const irr::SIrrlichtCreationParameters&)>;
// The program's factory: Irrlicht's createDeviceEx with the parameters as given.
irr::IrrlichtDevice* createGraphicsDevice(const irr::SIrrlichtCreationParameters& parameters);

// The device start's check of a drawing driver's features (has answers for
// one): pixel shaders, then vertex shaders, then rendering to textures; the
// first one missing prints its console line and ends the check. True when
// all three are there: the post-process shaders can run.
bool checkShaderFeatures(const std::function<bool(irr::video::E_VIDEO_DRIVER_FEATURE)>& has);

class CCamera;
// The font files the GUI configuration names, in the order of the fixed
// font slots (gui, console, intro, hud, menu, menutext, menuoption), with
// each one's TrueType size and antialias flag.
struct GuiConfigFonts
{
    std::string files[7];
    u32 trueTypeSize[7] = {};
    bool antialias[7] = {};
    // The chat console's font entries (its size lays the chat out).
    std::string chatConsoleFile;
    u32 chatConsoleSize = 0;
    bool chatConsoleAntialias = false;
};

class CChatConsole;
class CPostProcessShader;
class CPostProcessShaderTable;

class CGraphics : public CTask, public irr::IEventReceiver
{
public:
    // Registers the graphics properties (g_debugdialogs back to 0, v_drawhud
    // to 1), hands the script host its settings and starts the watchdog when
    // g_timeoutscripts is above 0.
    CGraphics();
    // Stops the watchdog; frees what Shutdown has not.
    ~CGraphics() override;

    // The task's start and stop.
    bool Start() override { return Init(); }
    void Stop() override { Shutdown(); }
    // The device start: makes the device through the factory (the null
    // driver unless a test handed in another; v_driver is written back as
    // 0), writes "../Logs/system.txt" (left empty under the null driver),
    // checks a drawing driver's features for the shaders, builds the
    // overlays and the front end's objects, sets up the application console
    // and the chat console with its log, and registers the properties of
    // both (the file reloader's two set back to 0). Always true: without a device the
    // object runs on as with the null driver.
    bool Init();
    // Once a frame: the console lines queued by other threads, the
    // remembered login, input playback, TickDevice, then DrawFrame.
    void Update() override;
    // Drops the runtime textures, the overlays, the front end's objects, the
    // chat console and the device.
    void Shutdown();
    // The device's messages (a device that reports it has closed asks the
    // game module to shut down), then the file reloader's schedule while a
    // server is hosted.
    void TickDevice();
    // The frame's drawing (DrawingPass.cpp), run by Update with a drawing
    // driver only: begins the scene in the sky colour, draws the world and
    // the screen, and presents the frame unless presentFrames is off.
    void DrawFrame();
    // A driver that draws: a device whose driver is not the null driver, and
    // v_driver not 0.
    bool hasDrawingDriver();
    // Off: DrawFrame leaves the frame in the back buffer (tests read it there).
    bool presentFrames = true;

    // The machine's identifier from what the device reports: the operating
    // system's version text, the driver's vendor text, the low bytes of the
    // processor speed and of the memory, the driver's feature report and the
    // machine's own value (readMachineValue), hashed whole. 0 without a
    // device or without its OS operator.
    static u32 computeHWID(irr::IrrlichtDevice* device);

    // The device's events (InputReceiver.cpp). The engine's log lines are
    // printed in the console (never on standard output).
    bool OnEvent(const irr::SEvent& event) override;
    bool OnMouseEvent(const irr::SEvent& event);
    void OnJoystickEvent(const irr::SEvent& event);
    // Cursor, mouse buttons, mouse over the GUI, joysticks.
    GraphicsInputState input;

    // Used by the next Start() (tests hand in a device that renders).
    void setDeviceFactory(GraphicsDeviceFactory factory) { deviceFactory = std::move(factory); }
    // Null until Start() and after Stop(); the driver, scene manager and GUI
    // environment are the device's.
    irr::IrrlichtDevice* getDevice() const { return device; }
    irr::scene::ISceneManager* getSceneManager() const { return sceneManager; }
    irr::gui::IGUIEnvironment* getGUIEnvironment() const { return guiEnvironment; }

    // Game state, windows and message boxes (GraphicsWindows.cpp).
    // 0 game, 1 menu. Under the null driver the state is only recorded;
    // with a real one leaving the game disconnects the session, leaving the
    // menu closes the main menu and entering the menu closes the chat.
    void setGameState(int state);
    // Clears the GUI environment, forgets the menu's window and the pointer
    // over the GUI, and asks every popup to close.
    void ClearGUI();
    // The window list (owned: removeWindow destroys the window). A window
    // not in the list is left alone; without the window-list overlay (no
    // device) or when listed already, addWindow leaves it with the caller.
    void addWindow(CScreenElement* window);
    void removeWindow(CScreenElement* window);
    bool isWindowListed(CScreenElement* window) const;
    // Each listed window's Update, once a frame (the drawing pass, before
    // the overlays draw); a window an update removes is skipped after.
    void updateWindows();
    // Each listed window's OnKey with a device input code, until one takes it.
    void keyWindows(u32 character, s32 key, bool shift, bool control);
    // Builds the text (cut at 1023 bytes) and shows nothing.
    void ShowMessageBox(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Drops the texture from a real driver's cache; nothing under the null driver.
    void removeTexture(irr::video::ITexture* texture);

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
    // Post-process shaders by name (GraphicsShaders.cpp); under the null
    // driver none is ever stored.
    virtual bool AddShader(const char* name, float order = 1.0f);
    virtual bool RemoveShader(const char* name);
    virtual CPostProcessShader* findShader(const char* name);
    // The shader table, made on first use.
    CPostProcessShaderTable& shaders();
    // Shaders apply: a real driver, shaders usable and switched on.
    bool CanUseShaders() const { return v_driver != 0 && shadersUsable && shadersOn; }

    // Screen transforms (ScreenTransforms.cpp). World point to screen pixels
    // through the scene manager's active camera, scaled from the render
    // target to the screen width ((-1000, -1000) without an active camera,
    // (0, 0) without a scene manager).
    core::vector2di getScreenPosFromWorldPos(Vec2f pos);
    // Screen pixels to the world point under them through the current
    // camera's node ((0, 0, 0) without a camera or node); the float form
    // truncates toward zero first.
    core::vector3df getWorldPosFromScreenPos(s32 x, s32 y);
    core::vector3df getWorldPosFromScreenPos(Vec2f pos);
    // The per-tick cursor steps the world task runs while a camera exists:
    // the mouse, then the joystick, into the camera's controls.
    void UpdateMouseCursor(CCamera* camera);
    void UpdateJoystickCursor(CCamera* camera);
    // Set while the joystick steers the cursor.
    bool joystickCursorActive = false;

    // Colour the console's standard output with 24-bit ANSI colour.
    bool g_ansiconsole = true;
    // Report texts that have no translation (once each).
    bool g_locale_warnings = false;
    // Rendering driver; 0 is the null driver. The program only ever makes
    // the null driver: a saved value is read and set back to 0 at once (and
    // again by Init), so no path that needs a real driver runs before or
    // after the device start, and the file gets 0 back.
    int v_driver = 0;
    // Video settings kept for the client and the drawing pass.
    bool v_fastfb = false;
    bool v_fasttex = false;
    bool v_vsync = true;
    s32 v_interpolationmode = 1;
    bool v_fullscreen = true;
    s32 v_showfps = 0;
    bool v_showminimap = true;
    bool v_postprocess = false;
    bool v_fastrender = false;
    bool v_smoothsprites = false;
    bool v_smoothmap = false;
    s32 v_screenshotquality = 100;
    bool v_drawhud = true;
    bool v_deltatime_diag = false;
    bool v_dynamicrenderscale = false;
    f32 v_maxrenderscale = 8.0f;
    f32 v_minrenderscale = 0.0f;
    bool v_bilinearscaling = false;
    bool g_fixedcamera = true;
    bool g_kidssafe = false;
    bool g_noswears = false;
    bool cl_chatbubbles = true;
    // Transparency of the game interface (0-255).
    s32 u_transparency = 255;
    // The debug dialogs start hidden at every start; F5 (116) toggles them.
    bool g_debugdialogs = false;
    s16 debugDialogKey = 116;
    // Frame-rate limit of the main loop (raised to 30 when lower, 0: none).
    float v_fpslimit = 200.0f;
    // Limit frames to about 30 a second.
    bool v_capped = false;
    // Shaders switched on (v_postprocess at a join, the menu, scripts).
    bool shadersOn = false;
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
    // GameState::State: 0 game, 1 menu; -1 from Init until the first switch.
    int gameState = -1;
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
    // The chat console, made by Init() (owned).
    CChatConsole* getChatConsoleOwned() const { return chatConsole.get(); }

    // The shared view state.
    s32 getScreenWidth() const { return screenWidth; }
    s32 getScreenHeight() const { return screenHeight; }
    f32 getInterpolationFactor() const { return interpolationFactor; }
    f32 getRenderCorrectionFactor() const { return frameDeltaTime[1] * 30.0f; }
    // A move between two positions is drawn interpolated unless the factor
    // is 0 or it jumps 128 pixels or more.
    bool canInterpolate(const Vec2f& a, const Vec2f& b) const
    {
        return interpolationFactor != 0 && (a - b).getLengthSQ() < 16384.0f;
    }
    // Near the screen: every position under the null driver, or while no
    // camera exists; else within a circle around the camera's position whose
    // squared radius is 0.75 x factor x the squared screen diagonal scaled
    // by the camera's targetDistance (ScreenTransforms.cpp).
    bool isNearScreen(const Vec2f& position, f32 factor) const;
    s32 screenWidth = 0, screenHeight = 0;
    s32 defaultWindowWidth = 1280, defaultWindowHeight = 720;
    core::vector2di cursorPosition{0, 0};
    Vec2f cursorWorldPosition;
    bool mouseLeft = false, mouseRight = false, mouseMiddle = false;
    f32 interpolationFactor = 0;
    f32 frameDeltaTime[2] = {1.0f / 30, 1.0f / 30};
    f32 renderScale = 1, targetRenderScale = 1;
    f32 screenScaleX = 1, screenScaleY = 1;
    // A front-end window holds the input.
    bool windowOpen = false;
    bool fixedRenderSize = false;
    // Whether the driver can run the post-process shaders: the device start's
    // feature check passed (never under the null driver).
    bool shadersUsable = false;
    SColor skyColour{0xffffffff};
    bool mouseOverGUI = false;
    core::rect<s32> viewports[2];

    // The frame's render targets, made by Init on a driver that renders to
    // textures (GraphicsStart.cpp): the lightmap at a fifth of the screen,
    // the back and front screen textures and the depth texture at the
    // screen size over the render scale. They belong to the driver and go
    // with it. A target pairs a colour texture with its depth texture.
    struct RenderTarget
    {
        irr::video::ITexture* colour = nullptr;
        irr::video::ITexture* depth = nullptr;
    };
    irr::video::ITexture* getLightmapTexture() const { return lightmapTexture; }
    irr::video::ITexture* getBackTexture() const { return backTexture; }
    irr::video::ITexture* getFrontTexture() const { return frontTexture; }
    irr::video::ITexture* getDepthTexture() const { return depthTexture; }
    const RenderTarget& getRenderTarget(int index) const { return renderTargets[index & 1]; }
    // Set to have the next build remake every render target.
    bool rebuildRenderTargets = false;

    // Fonts and text (GraphicsFonts.cpp; the API the GUI drawing uses).
    //
    // Fonts are the GUI environment's: a handle is never deleted here. Under
    // the null driver (a dedicated server) no font file is ever loaded: every
    // slot stays null, getFont answers null for every name but "irrlicht"
    // (the environment's built-in font, made from the engine's own data),
    // and measureText answers (-1, -1) without a font.
    //
    // The font of a name: "irrlicht" the built-in font; "gui", "console",
    // "intro", "hud", "menu", "menutext", "menuoption" that slot; any other
    // name the script-loaded font of that name, else the menu text font.
    // Names compare exactly (case-sensitive). Null when there is none.
    irr::gui::IGUIFont* getFont(const std::string& name) const;
    // Loads (or replaces) a named font from a file; nothing under the null
    // driver. A file that does not load leaves the name without a font. A
    // file name containing "TTF" or "ttf" is a TrueType font, rendered at
    // the pixel size (0: the default; clamped, see TrueTypeFont.h).
    void LoadFont(const std::string& name, const std::string& fileName, u32 trueTypeSize = 0,
                  bool antialias = true);
    // One font file for the fixed fonts (the path through the locale's
    // translation first); the built-in font when it does not load.
    irr::gui::IGUIFont* LoadFontFile(const std::string& path, u32 trueTypeSize = 0, bool antialias = true);
    // Reloads the seven fixed fonts (and the spare) from the GUI
    // configuration's file names, measuring each. True at once under the
    // null driver; false when checkConfig is set and the configuration
    // cannot be read (the fonts stay).
    bool LoadGUIFonts(bool checkConfig);
    // One line of text. rect is moved 2 pixels right and down (the caller
    // sees it moved); a null font is the font of currentFontName; shadowMode
    // 1 always, 2 for bright colours (red+green+blue above 212), else none:
    // the text in black with the colour's alpha, one pixel further.
    void drawText(const core::stringw& text, core::rect<s32>& rect, SColor colour, bool hcenter, bool vcenter,
                  const core::rect<s32>* clip = nullptr, irr::gui::IGUIFont* font = nullptr, int shadowMode = 0);
    // Width and height of the text in the font (the font of currentFontName
    // when null); (-1, -1) without a font. The same numbers the font draws
    // with, on any driver (the null driver included).
    Vec2f measureText(const core::stringw& text, irr::gui::IGUIFont* font = nullptr) const;
    // Whether a script loaded a font of this name.
    bool isFontLoaded(const std::string& name) const { return namedFonts.count(name) != 0; }

    // The seven fixed fonts and the spare (a second font from the intro
    // font's file), and half the height of the measuring sample in each.
    enum FontSlot { GuiFont, ConsoleFont, IntroFont, HudFont, MenuFont, MenuTextFont, MenuOptionFont, SpareFont, FontSlotCount };
    irr::gui::IGUIFont* fonts[FontSlotCount] = {};
    u32 fontHalfHeights[FontSlotCount] = {};
    u32 guiFontHalfHeight() const { return fontHalfHeights[GuiFont]; }
    // The font of the script text functions (GUI::SetFont).
    std::string currentFontName;
    // Fonts scripts loaded under names of their own. Each name's entry
    // counts against the script memory budget while it is there (a new name
    // past the budget is refused).
    std::unordered_map<std::string, irr::gui::IGUIFont*> namedFonts;
    ScriptMemoryShare namedFontsShare;
    // The GUI configuration file (it names the fixed fonts' files).
    std::string guiConfigPath = "GUI/guiSkin.cfg";
    // The font entries of the configuration last read.
    GuiConfigFonts guiConfigFonts;

    // The frame's overlay pass: every visible overlay in ascending priority
    // (equal priorities in order of creation), then the 2D renderer's screen
    // queue; the debug painter draws on this driver from then on. Nothing
    // without a driver that draws (a dedicated server draws no overlay).
    void drawOverlays();

    // Made by Init when the device exists, deleted by Shutdown.
    CWindowListOverlay* getWindowListOverlay() const { return windowListOverlay.get(); }
    CScreenTextOverlay* getScreenTextOverlay() const { return screenTextOverlay.get(); }
    // The front end's objects (null where its layer handed in no maker).
    CFrontEndObject* getHelpText() const { return helpText.get(); }
    CFrontEndObject* getHud() const { return hud.get(); }
    CFrontEndObject* getMainMenu() const { return mainMenu.get(); }

private:
    void dropDevice();
    // Parts of Init (GraphicsStart.cpp).
    void writeSystemReport();
    void buildRenderTargets();
    void forgetRenderTargets();
    irr::video::ITexture* lightmapTexture = nullptr;
    irr::video::ITexture* backTexture = nullptr;
    irr::video::ITexture* frontTexture = nullptr;
    irr::video::ITexture* depthTexture = nullptr;
    // The colour format the back and front textures were asked for.
    irr::video::ECOLOR_FORMAT renderTargetFormat = irr::video::ECF_UNKNOWN;
    RenderTarget renderTargets[2];
    void buildOverlays();
    void setUpConsoles();
    // A console font file through the checked loaders (TrueType when its
    // name says so); null, with a line, when it cannot be read.
    irr::gui::IGUIFont* loadConsoleFont(const std::string& file, u32 size, bool antialias);
public:
    // The chat box and the console window, over the frame's pass.
    void drawConsoles(irr::video::IVideoDriver& video);
    // A key for the consoles (ConsoleInput.cpp): the console's key toggles
    // its window, the chat keys open the chat in the game, and an open
    // console or chat takes the typing. True when a console took the key.
    bool consoleKeyInput(const irr::SEvent::SKeyInput& key);
private:

    GraphicsDeviceFactory deviceFactory = createGraphicsDevice;
    irr::IrrlichtDevice* device = nullptr;
    irr::video::IVideoDriver* driver = nullptr;
    irr::scene::ISceneManager* sceneManager = nullptr;
    irr::gui::IGUIEnvironment* guiEnvironment = nullptr;
    std::unique_ptr<CChatConsole> chatConsole;
    std::unique_ptr<CHangWatchdog> watchdog;
    std::unique_ptr<CWindowListOverlay> windowListOverlay;
    std::unique_ptr<CScreenTextOverlay> screenTextOverlay;
    std::unique_ptr<CFrontEndObject> helpText;
    std::unique_ptr<CFrontEndObject> hud;
    std::unique_ptr<CFrontEndObject> mainMenu;
    std::unique_ptr<CPostProcessShaderTable> shaderTable;
    std::unique_ptr<CTeamTextureTable> teamTextures;
};

// The graphics object while it exists, else null.
CGraphics* getGraphics();
