#pragma once
// What the graphics object's device start builds beside the device: the
// window-list overlay (the front end's windows and the menu backdrop
// textures), the screen-text overlay, and the front end's own objects (the
// help text, the HUD and the main menu), which live in the layers above and
// are made through the makers those layers hand in.
#include <functional>
#include <memory>
#include <string>

#include <irrArray.h>
#include <rect.h>

#include "app/CoreTypes.h"
#include "app/Overlay.h"

namespace irr::video { class ITexture; }
namespace irr::gui { class IGUIEnvironment; }
namespace irr { class IrrlichtDevice; }

// A window of the front end (a menu window, the in-game context menu's
// root). The window list owns its windows: removing one destroys it.
class CScreenElement
{
public:
    virtual ~CScreenElement() = default;
    // Draws the window (the window list's draw).
    virtual void Draw() {}
    // Once a frame before the overlays draw (CGraphics::updateWindows);
    // false when the window consumed the input.
    virtual bool Update() { return true; }
    // A key or button code of the device's input (character 0 for none);
    // true when the window took it.
    virtual bool OnKey(u32 /*character*/, s32 /*key*/, bool /*shift*/, bool /*control*/,
                       irr::IrrlichtDevice* /*device*/)
    {
        return false;
    }
    // True once the window has finished (a popup's time is up): the window
    // list's update then removes and destroys it.
    virtual bool finished() const { return false; }
    // The mouse is over the window (written by the window's Update).
    bool mouseOver = false;
};

// Priority 51. Holds the windows, the menu backdrop textures and the
// variables of u_showtutorial, u_shownames and u_agreedterms. Its draw (a
// real driver only): in the menu the title backdrop cut to the screen's
// aspect, the title at twice its size and the automatic join's step; in the
// game the scoreboard while requested; the dimming backdrop and controls
// help under a blocking menu window; the GUI environment's elements; the
// windows.
class CWindowListOverlay : public COverlay
{
public:
    CWindowListOverlay();
    // Destroys the windows still listed.
    ~CWindowListOverlay() override;
    void draw() override;
    // Destroys every listed window.
    void destroyWindows();

    // Kept sorted by pointer value while `sorted` is set (removeWindow sorts).
    core::array<CScreenElement*> windows;
    bool sorted = true;

    bool u_showtutorial = true;
    bool u_shownames = true;
    bool u_agreedterms = false;

    irr::video::ITexture* cursor = nullptr;
    irr::video::ITexture* titleBackground = nullptr;
    irr::video::ITexture* title = nullptr;
    irr::video::ITexture* menuHelp = nullptr;
    s32 backdropWidth = 0;
    s32 backdropHeight = 0;
    u16 state = 0;
    // The scoreboard is requested (isPlayerListShowing).
    bool playerListShowing = false;
};

// The source rectangle of a backdrop of texSize on a screen of screenSize:
// the whole picture when the aspects agree within 0.02, else cut to the
// screen's aspect (full width and middle rows, or full height and middle
// columns), never stretched out of shape.
core::rect<s32> backdropSource(core::dimension2d<u32> texSize, core::dimension2d<u32> screenSize);
// Which of the three network indicators (joining, hosting, connected) show
// at a tick: each blinks 20 ticks on, 20 off, the three out of step.
bool indicatorVisible(int which, u64 tick);

// Priority 100: the build number and frame rate (v_showfps), the help
// hint in the game, and three blinking network indicators, all in the
// built-in font (a real driver only).
class CScreenTextOverlay : public COverlay
{
public:
    CScreenTextOverlay() : COverlay(100) {}
    void draw() override;
};

// An object of the front end that the graphics object owns.
class CFrontEndObject
{
public:
    virtual ~CFrontEndObject() = default;
};

class CGraphics;

struct GuiConfigFonts;

// What the graphics object asks of the layers above it (the GUI, the menus
// and the game module), handed in at start-up. Unset entries make and do
// nothing: a dedicated server has no help text, HUD or main menu.
struct GraphicsServices
{
    std::function<std::unique_ptr<CFrontEndObject>(CGraphics&)> makeHelpText;
    std::function<std::unique_ptr<CFrontEndObject>(CGraphics&)> makeHud;
    std::function<std::unique_ptr<CFrontEndObject>(CGraphics&)> makeMainMenu;
    // Closes the main menu (leaving the menu state with a real driver).
    std::function<void()> closeMainMenu;
    // Removes every element of the device's GUI environment (the GUI's
    // header is the GUI layer's to include).
    std::function<void(irr::gui::IGUIEnvironment*)> clearGUIEnvironment;
    // Forgets the main menu's current window and asks every popup to close (ClearGUI).
    std::function<void()> forgetMenuWindow;
    // Asks every popup message to close (CloseAllPopups).
    std::function<void()> closePopups;
    // Writes the remembered login (the game module's mark, once a frame).
    std::function<void()> saveLoginCache;
    // Marks the game's start-up as failed (its shutdown then writes neither
    // the autoconfig file nor the precache list); the device could not be made.
    std::function<void()> failStartup;
    // Reads the GUI configuration file (its font entries); false when it
    // cannot be read.
    std::function<bool(const std::string& path, GuiConfigFonts& fonts)> loadGUIConfig;
    // The locale's translation of a text (a font path), without reporting a
    // missing translation; unset: the text itself.
    std::function<std::string(const std::string& text)> translateQuietly;
    // Offered each frame while the scoreboard is requested in the game: true
    // when the step is done, because a rules script drew the scoreboard
    // ("void onRenderScoreboard(CRules@ this)") or because none is drawn now
    // (the console is open, the world has not started); else the built-in
    // player list is drawn when the rules allow it.
    std::function<bool()> renderScoreboardHook;
    std::function<void()> renderPlayerList;
    // The front end's part of the window list's draw: whether a menu window
    // is open / a blocking one, the automatic join's step (from the sixth
    // tick on, with no menu window open; true: the draw ends there), and
    // the main menu's current window (drawn last, on top).
    std::function<bool()> isMenuOpen;
    std::function<bool()> isBlockingWindowOpen;
    std::function<bool(u64 tick)> autoJoinStep;
    std::function<CScreenElement*()> currentMenuWindow;
    // The screen-text overlay's network state: the session is joining, a
    // server host with peers exists, a client host with its server's pump.
    std::function<bool()> isJoining;
    std::function<bool()> isHostingWithPeers;
    std::function<bool()> isConnectedClient;
    // The display name of a key code (the controls').
    std::function<std::string(s32 key)> keyName;
    // The build number shown beside the frame rate.
    std::function<u32()> buildNumber;
};
GraphicsServices& graphicsServices();

// Takes the video driver's debug painter away again (the device's stop).
void releaseDriverDebugPainter();
