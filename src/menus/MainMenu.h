#pragma once
// CMainMenu: the hub of the client's front end. It picks the menu window that
// fits the game state, builds the windows from the GUI files, remembers what
// is open (the in-game menu, the server browser, a pending web address, the
// account messages) and tears it all down again. The controls object of the
// local player owns the one that the program uses; a dedicated server (the
// null driver) shows none of its windows.
//
// The operations are spread over several files by area: the manager itself
// (MainMenu.cpp), the login and setup windows and their events, web links,
// the in-game and admin menus, and the server browser.
#include <string>

#include "app/CoreTypes.h"

namespace irr { struct SEvent; namespace gui {
class IGUIElement;
class IGUISpriteBank;
} }

class CControls;
class CContextMenu;
class CServerBrowser;

class CMainMenu
{
public:
    CMainMenu();
    ~CMainMenu();
    CMainMenu(const CMainMenu&) = delete;
    CMainMenu& operator=(const CMainMenu&) = delete;

    // ---- The manager: windows, open state, closing ----
    void ShowMenu(CControls* controls);
    void ShowWindow(s32 windowId);
    void CloseMenu();
    bool isMenuOpen() const;
    bool isBlockingWindowOpen() const;
    void LoadMenuIcons();

    // ---- Login, terms, connect and setup windows; events; account results;
    //      joining by address ----
    // (declared by their files' owner)

    // ---- Web links, the in-game menu, the admin and ignore menus ----
    // (declared by their files' owner)

    // ---- The server browser and quick join ----
    // Replaces the open server browser by a new one with the game-size
    // preference and quick-join mode (0: the plain browser); false when the
    // player is not signed in (the login window shows instead).
    bool OpenServerBrowser(s32 sizePreference, s32 joinMode);
    // Saves the browser's favourites and destroys it (none: nothing).
    void DestroyServerBrowser();
    // A GUI event of the browser's elements; true when the browser took it.
    bool OnServerBrowserEvent(const irr::SEvent& event);

    // Fields (public: the menu's areas and the graphics object's wiring read
    // and write them directly).
    irr::gui::IGUIElement* currentMenuWindow = nullptr;   // not owned
    std::string pendingWebAddress;                         // UTF-8
    CContextMenu* inGameMenu = nullptr;                    // owned by the graphics object's window list
    bool menuOpen = false;
    CControls* controls = nullptr;                         // not owned
    std::wstring mapFileName = L"Maps/editor.png";
    s32 gameSizePreference = 0;     // 0 any, 1 < 8 players, 2 8..20, 3 > 20
    s32 quickJoinMode = 1;          // 1 any mode .. 7 modded only
    CServerBrowser* serverBrowser = nullptr;               // owned
    irr::gui::IGUISpriteBank* menuIcons = nullptr;         // owned by the GUI environment
    u32 menuState = 2;              // 0 signed in, 1 offline, 2 login needed, 3 terms needed
    bool profileChanged = false;
    std::wstring accountMessageText;
    std::wstring accountMessageCaption;
};
