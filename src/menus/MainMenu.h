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

#include <irrString.h>

#include "app/CoreTypes.h"

namespace irr { namespace gui {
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
    // (WebLinks.cpp, InGameMenu.cpp, AdminMenu.cpp)
    // Asks the player whether to open the address (box 19500), or lets a
    // rules script ask (OnURLAsk); one question at a time.
    void ConfirmOpenWebsite(const char* address);
    // Builds the in-game context menu at the screen position.
    void BuildInGameMenu(s32 x, s32 y);
    // The in-game menu's actions (each returns true).
    bool OnShowTeamMenu();
    bool OnChooseTeam();
    bool OnSuicide();
    bool OnServers();
    bool OnSettings();
    bool ExitToMenu();
    bool OnNextMap();
    bool OnRestartMap();
    bool OnSaveMap();
    // The admin and ignore branches of one team (a team index or 200).
    void AddAdminTeamMenu(s32 team, CContextMenu* parent, bool kick, bool ban, bool freeze, bool unfreeze, bool swap,
                          bool mute, bool assign);
    void AddIgnoreTeamMenu(s32 team, CContextMenu* parent);
    bool OnKickPlayer();
    bool OnBanPlayer();
    bool OnMutePlayer();
    bool OnUnmutePlayer();
    bool OnHidePlayerName();
    bool OnShowPlayerName();
    bool OnFreezePlayer();
    bool OnUnfreezePlayer();
    bool OnSwapPlayerTeam();
    bool OnAssignSeclev();
    bool OnIgnorePlayer();
    bool OnUnignorePlayer();
    // The in-game menu while it is still shown; the field is forgotten once
    // the menu is gone (a script may close every menu).
    CContextMenu* liveInGameMenu();
    // Closes the in-game menu (deferred while a menu call runs).
    void closeInGameMenu();

    // ---- The server browser and quick join ----
    // (declared by their files' owner)

    // Fields (public: the menu's areas and the graphics object's wiring read
    // and write them directly).
    irr::gui::IGUIElement* currentMenuWindow = nullptr;   // not owned
    std::string pendingWebAddress;                         // UTF-8
    CContextMenu* inGameMenu = nullptr;                    // owned by the graphics object's window list
    bool menuOpen = false;
    CControls* controls = nullptr;                         // not owned
    core::stringw mapFileName = L"Maps/editor.png";   // the in-game menu's "Map Filename"
    s32 gameSizePreference = 0;     // 0 any, 1 < 8 players, 2 8..20, 3 > 20
    s32 quickJoinMode = 1;          // 1 any mode .. 7 modded only
    CServerBrowser* serverBrowser = nullptr;               // owned
    irr::gui::IGUISpriteBank* menuIcons = nullptr;         // owned by the GUI environment
    u32 menuState = 2;              // 0 signed in, 1 offline, 2 login needed, 3 terms needed
    bool profileChanged = false;
    std::wstring accountMessageText;
    std::wstring accountMessageCaption;
};
