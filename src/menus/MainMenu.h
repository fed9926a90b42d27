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

#include <IEventReceiver.h>
#include <irrString.h>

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
    // MainMenuWindows.cpp
    void ShowLoginWindow(bool autoJoin);
    void Authenticate(const std::string& userName, const std::string& password);
    void ShowTermsWindow();
    void SendTermsAnswer(u8 agreed);
    void ShowConnectWindow();
    void ShowSteamMenu();
    void ShowSupporterWindow();
    // SettingsWindow.cpp: the settings window and its panels, each control
    // showing its setting (nothing when the window is open already).
    void BuildSettingsWindow();
    void ResetSettingsTabs();
    void BuildHeadPicker(irr::gui::IGUIElement* placeholder);
    void SelectQuickJoinOption(s32 id);
    void UpdateQuickJoinFrames();
    // MainMenuEvents.cpp: the handler of every GUI event of an element whose
    // id is 10000 or more, and the actions it has no other home for.
    static bool OnEvent(s32 callerId, const irr::SEvent::SGUIEvent& event);
    int StartSoloScript(const std::string& path);
    bool OpenChatInvitePage();
    bool OpenAnnouncementsPage();
    bool OpenForumPage();
    bool OpenWikiPage();
    bool OpenManual();
    // MainMenuAccount.cpp
    void OnLoginResult();
    bool RebuildAfterAuthentication(bool termsNeeded, bool linkSteam);
    // JoinAddress.cpp
    static bool JoinAddress();
    // The device goes: forget every pointer into its GUI environment.
    void ForgetDevice();

    // ---- Web links, the in-game menu, the admin and ignore menus ----
    // (WebLinks.cpp, InGameMenu.cpp, AdminMenu.cpp)
    // Asks the player whether to open the address (box 19500), or lets a
    // rules script ask (OnURLAsk); one question at a time.
    void ConfirmOpenWebsite(const char* address);
    // Asks about a cleaned address: the question box, or the rules' own.
    void askToOpenWebPage(const std::string& cleaned, bool localManual);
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
    // The pending address is the local manual's, asked for by the program.
    bool pendingIsLocalManual = false;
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

// The main menu of the first local player's controls (the one the program
// uses), or null.
CMainMenu* getMainMenu();

// Whether a login, terms or platform account window is in the GUI tree
// (Engine::isLoginWindow).
bool isLoginWindow();
// The translation of one GUI text (a null text counts as empty).
std::wstring TranslateGUIText(const wchar_t* text);
// Translates the texts and tooltips of an element and of all below it,
// each element once until the GUI is cleared.
void TranslateGUIElementTree(irr::gui::IGUIElement* element);
// Counts the element as translated (its texts are never translated).
void MarkTranslated(irr::gui::IGUIElement* element);
// Forgets which elements were translated (the GUI was cleared).
void ForgetTranslatedElements();
// Engine::ShowLoginWindow: the login window of the main menu, or one line
// and nothing else where no video driver runs.
void ShowLoginWindowFromScript();
