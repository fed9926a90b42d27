// The graphics object's game state, window list, message box and texture removal.
#include <cstdarg>
#include <cstdio>

#include <IVideoDriver.h>
#include <SMaterial.h>

#include "console/ChatConsole.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "gfx/PopupMessage.h"
#include "net/session/Net.h"

void CGraphics::setGameState(int state)
{
    if (state == gameState)
        return;
    // The null driver (every process this program makes) only records it.
    if (v_driver == 0) {
        gameState = state;
        return;
    }
    if (gameState == 0) {
        if (CNet* net = getNet()) {
            net->DisconnectServer();
            net->DisconnectClient();
        }
    } else if (gameState == 1) {
        if (graphicsServices().closeMainMenu)
            graphicsServices().closeMainMenu();
    }
    gameState = state;
    if (state == 0) {
        skyColour = SColor(0xffa5bdc8);
    } else if (state == 1) {
        skyColour = SColor(0xffa5bdc8);
        // No mixer is made without sound: nothing plays to stop.
        if (chatConsole) {
            chatConsole->open = false;
            chatConsole->visible = false;
        }
    }
}

void CGraphics::ClearGUI()
{
    GraphicsServices& services = graphicsServices();
    if (guiEnvironment && services.clearGUIEnvironment)
        services.clearGUIEnvironment(guiEnvironment);
    if (services.forgetMenuWindow)
        services.forgetMenuWindow();
    mouseOverGUI = false;
    if (services.closePopups)
        services.closePopups();
}

void CGraphics::addWindow(CScreenElement* window)
{
    // Without the overlay (no device) the caller keeps the window; a window
    // is listed once (the list destroys each entry once).
    if (!windowListOverlay || !window || windowListOverlay->windows.linear_search(window) >= 0)
        return;
    windowListOverlay->windows.push_back(window);
    windowListOverlay->sorted = false;
}

void CGraphics::removeWindow(CScreenElement* window)
{
    if (!windowListOverlay)
        return;
    core::array<CScreenElement*>& windows = windowListOverlay->windows;
    if (!windowListOverlay->sorted) {
        windows.sort();
        windowListOverlay->sorted = true;
    }
    const s32 at = windows.binary_search(window);
    if (at < 0)
        return;
    // Out of the list first: a window's destructor may ask for its own removal.
    CScreenElement* removed = windows[u32(at)];
    windows.erase(u32(at));
    delete removed;
}

bool CGraphics::isWindowListed(CScreenElement* window) const
{
    return windowListOverlay && window && windowListOverlay->windows.linear_search(window) >= 0;
}

void CGraphics::updateWindows()
{
    if (!windowListOverlay)
        return;
    // An update may add or remove windows: walk a copy, updating those still listed.
    const core::array<CScreenElement*> listed = windowListOverlay->windows;
    for (u32 i = 0; i < listed.size(); ++i)
        if (isWindowListed(listed[i]))
            listed[i]->Update();
    // Finished windows leave the list here, outside every window's own call.
    const core::array<CScreenElement*> after = windowListOverlay->windows;
    for (u32 i = 0; i < after.size(); ++i)
        if (after[i]->finished())
            removeWindow(after[i]);
}

void CGraphics::keyWindows(u32 character, s32 key, bool shift, bool control)
{
    if (!windowListOverlay)
        return;
    const core::array<CScreenElement*> listed = windowListOverlay->windows;
    for (u32 i = 0; i < listed.size(); ++i)
        if (isWindowListed(listed[i]) && listed[i]->OnKey(character, key, shift, control, device))
            return;
}

void CGraphics::ShowMessageBox(const char* format, ...)
{
    char buffer[1024] = "";
    if (format) {
        std::va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof(buffer), format, args);
        va_end(args);
    }
    core::stringw text;
    for (const char* c = buffer; *c; ++c)
        text.append(wchar_t(static_cast<unsigned char>(*c)));
    // A client with a drawing driver and its GUI font shows it as a popup
    // message; the server (the null driver) shows nothing.
    showPopupMessage(text, false);
}

void CGraphics::removeTexture(irr::video::ITexture* texture)
{
    if (!texture || !driver || v_driver == 0)
        return;
    driver->removeTexture(texture);
    // The driver keeps no reference to the removed texture.
    driver->setMaterial(irr::video::SMaterial());
}
