#pragma once
// What the in-game menu, the admin menu and the web links need of the rest
// of the front end and of the world, handed in by the start-up root (the
// game module) and by the tests. Unset entries do the least: a window is not
// shown, a translation is the text itself, nothing of the world changes.
#include <functional>
#include <string>

#include "app/CoreTypes.h"

class CMainMenu;

struct MainMenuSeams
{
    // ---- The main-menu manager's own operations ----
    // Closes the open menu window and the in-game menu (CMainMenu::CloseMenu).
    // Unset: only the in-game menu is closed.
    std::function<void(CMainMenu&)> closeMenu;
    // Shows a main-menu window by id (12000 the main menu, 13000 settings).
    std::function<void(CMainMenu&, s32 windowId)> showWindow;
    // A main-menu window is open (CMainMenu::isMenuOpen). Unset: none.
    std::function<bool(const CMainMenu&)> isMenuOpen;
    // Opens the server browser (game-size preference, quick-join mode).
    std::function<void(CMainMenu&, s32 sizePreference, s32 quickJoinMode)> openServerBrowser;
    // Destroys the main menu's server browser and forgets it.
    std::function<void(CMainMenu&)> destroyServerBrowser;
    // The translation of a fixed GUI text (TranslateGUIText). Unset: the
    // context menus' translation.
    std::function<std::string(const std::string&)> translate;

    // ---- The world (the start-up root's world task) ----
    // The world task exists.
    std::function<bool()> worldTaskExists;
    // Leaving a game, what the world task and the layers beside the menus
    // do, each at its place in the order of ExitToMenu: every blob removed
    // (CWorldTask::RemoveAllBlobs), the particle system reset, and every
    // pending deferred deletion carried out at once.
    std::function<void()> removeAllBlobs;
    std::function<void()> resetParticles;
    std::function<void()> runDeferredDeletions;
    // Saves the current map under the path; false when it could not.
    std::function<bool(const std::string& path)> saveMap;
    // Runs a console line locally (ignoreid / unignoreid), as if typed:
    // recorded in the console's input history, then executed.
    std::function<void(const std::string& line)> runConsoleLine;
    // Sends a remote-console line to the server (CNet::client_SendRcon;
    // dropped without a connection). Unset: the network session's.
    std::function<void(const std::wstring& line)> sendRcon;
};
MainMenuSeams& mainMenuSeams();

// The program's main-menu manager (the controls object's), or null: none
// without a video driver. Set by whoever makes it; tests set their own.
CMainMenu* activeMainMenu();
void setActiveMainMenu(CMainMenu* menu);

// A fixed GUI text translated (the seam's translate, else the context menus').
std::string menuText(const std::string& text);
