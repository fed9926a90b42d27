#pragma once
// What the graphics object's device start builds beside the device: the
// window-list overlay (the front end's windows and the menu backdrop
// textures), the screen-text overlay, and the front end's own objects (the
// help text, the HUD and the main menu), which live in the layers above and
// are made through the makers those layers hand in.
#include <functional>
#include <memory>

#include <irrArray.h>

#include "app/CoreTypes.h"
#include "app/Overlay.h"

namespace irr::video { class ITexture; }
namespace irr::gui { class IGUIEnvironment; }

// A window of the front end (a menu window, the in-game context menu's
// root). The window list owns its windows: removing one destroys it.
class CScreenElement
{
public:
    virtual ~CScreenElement() = default;
};

// Priority 51. Holds the windows, the menu backdrop textures and the
// variables of u_showtutorial, u_shownames and u_agreedterms.
//
// NOTE: draws nothing yet; the overlays' drawing belongs to the drawing
// pass, which needs a real driver.
class CWindowListOverlay : public COverlay
{
public:
    CWindowListOverlay();
    // Destroys the windows still listed.
    ~CWindowListOverlay() override;
    void draw() override {}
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
};

// Priority 100: texts that scripts place on the screen.
//
// NOTE: holds and draws nothing yet (no drawing pass).
class CScreenTextOverlay : public COverlay
{
public:
    CScreenTextOverlay() : COverlay(100) {}
    void draw() override {}
};

// An object of the front end that the graphics object owns.
class CFrontEndObject
{
public:
    virtual ~CFrontEndObject() = default;
};

class CGraphics;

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
    std::function<void()> closePopups;
    // Writes the remembered login (the game module's mark, once a frame).
    std::function<void()> saveLoginCache;
    // Marks the game's start-up as failed (its shutdown then writes neither
    // the autoconfig file nor the precache list); the device could not be made.
    std::function<void()> failStartup;
};
GraphicsServices& graphicsServices();
