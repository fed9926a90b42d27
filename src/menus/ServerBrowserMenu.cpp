// The main menu's share of the server browser: opening it (replacing an
// older one), destroying it with its favourites saved, and handing it the
// events of its elements.
#include "gfx/NoXmlReader.h"
#include <IGUIEnvironment.h>
#include <IrrlichtDevice.h>
#include <IVideoDriver.h>
#include <IGUIElement.h>
#include <IGUISpriteBank.h>
#include <IGUIButton.h>
#include <IGUIEditBox.h>
#include <IGUIStaticText.h>
#include <IGUIWindow.h>
#include <IGUIComboBox.h>
#include <IGUICheckBox.h>
#include <IGUITabControl.h>
#include <ITexture.h>
#include <IImage.h>

#include "gfx/Graphics.h"
#include "gfx/GuiEventType.h"
#include "menus/MainMenu.h"
#include "menus/ServerBrowser.h"
#include "menus/MainMenuGui.h"
#include "net/session/Net.h"

bool CMainMenu::OpenServerBrowser(s32 sizePreference, s32 joinMode)
{
    CNet* net = getNet();
    if (!net || !net->accountLoggedIn) {
        if (serverBrowser) {
            DestroyServerBrowser();
            CloseMenu();
        }
        ShowLoginWindow(true);
        return false;
    }
    DestroyServerBrowser();
    CGraphics* graphics = getGraphics();
    irr::gui::IGUIEnvironment* environment = graphics ? graphics->getGUIEnvironment() : nullptr;
    // The menu's windows go: the browser's window takes their place.
    menugui::clearAll();
    currentMenuWindow = nullptr;
    serverBrowser = new CServerBrowser(environment, sizePreference, joinMode);
    serverBrowser->owner = this;
    return true;
}

void CMainMenu::DestroyServerBrowser()
{
    if (!serverBrowser)
        return;
    CServerBrowser* browser = serverBrowser;
    serverBrowser = nullptr;
    browser->SaveFavorites();
    delete browser;
}

bool CMainMenu::OnServerBrowserEvent(const irr::SEvent& event)
{
    // The browser window's own close (element 10016) is the main menu's
    // event handler's: it destroys the browser and goes back to the menu's
    // window, or closes the menu during a game.
    if (!serverBrowser || event.EventType != irr::EET_GUI_EVENT || !event.GUIEvent.Caller)
        return false;
    return serverBrowser->OnEvent(event);
}
