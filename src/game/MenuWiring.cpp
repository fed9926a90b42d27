#include "gfx/NoXmlReader.h"
#include "game/MenuWiring.h"

#include <arpa/inet.h>

#include <fstream>

#include <IGUIEnvironment.h>

#include "app/ApplicationState.h"
#include "app/GameSettings.h"
#include "console/Console.h"
#include "effects/Controls.h"
#include "game/Application.h"
#include "game/ClientDisconnectCleanup.h"
#include "game/GameModule.h"
#include "game/WorldTask.h"
#include "gfx/AvatarCache.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "gfx/InputReceiver.h"
#include "gui/ContextMenu.h"
#include "map/Map.h"
#include "menus/LoginResult.h"
#include "menus/MainMenu.h"
#include "menus/MainMenuGui.h"
#include "menus/MenuAreaOperations.h"
#include "menus/MenuSeams.h"
#include "menus/ServerBrowser.h"
#include "menus/WebLinks.h"
#include "app/TextUtils.h"
#include "gfx/PopupMessage.h"
#include "net/session/Net.h"
#include "net/session/NetNotices.h"
#include "rules/WorldState.h"
#include "rules/Player.h"
#include "rules/PlayerAvatar.h"
#include "rules/Rules.h"
#include "web/LegacyAPIClient.h"
#include "web/WebServices.h"
#include "web/SteamAccountFlows.h"

namespace {

// Made with the graphics object's device and gone with it: the main menu
// then forgets everything it held in the device's GUI environment.
class MainMenuDeviceLink final : public CFrontEndObject
{
public:
    ~MainMenuDeviceLink() override
    {
        if (CMainMenu* menu = getMainMenu())
            menu->ForgetDevice();
    }
};

CMainMenu* makeMenu() { return new CMainMenu(); }
void destroyMenu(CMainMenu* menu) { delete menu; }

// The first local player's controls get their menu when they were made
// before the maker was installed.
CMainMenu* ensureMainMenu()
{
    CControls* controls = CControls::localControls(0);
    if (!controls)
        return nullptr;
    if (!controls->menu)
        controls->menu = makeMenu();
    return controls->menu;
}

bool drawing()
{
    const CGraphics* graphics = getGraphics();
    return graphics && graphics->v_driver != 0;
}

// The start-up join of a client with a drawing driver, else the menu that
// fits the game state. True when the join ran (the frame's draw ends).
bool autoJoinStep(u64 /*tick*/)
{
    CMainMenu* menu = getMainMenu();
    CGameSettings* game = getGameSettings();
    CNet* net = getNet();
    if (!menu)
        return false;
    if (game && !game->joinAddress.empty() && game->autojoinAttempts == 0 && net) {
        ++game->autojoinAttempts;
        net->cl_joinaddress = game->joinAddress;
        net->cl_password = game->joinExtra;
        net->accountLoggedIn = true;
        if (game->auth_remember && !game->auth_login.empty()) {
            CMainMenu::JoinAddress();
            game->joinAddress.clear();
        }
        return true;
    }
    menu->ShowMenu(CControls::localControls(0));
    return false;
}

void resetLocalState()
{
    if (CWorldTask* world = getWorldTask())
        resetSessionLocalState(*world);
}

std::string findDataFile(const std::string& path)
{
    std::string found = path;
    if (CApplication* app = getApplication())
        found = app->resolveDataFile(path.c_str()).c_str();
    return std::ifstream(found, std::ios::binary) ? found : std::string();
}

// A local game of a solo script: a fresh server and client, the script's
// map, the client joined to it. The failure text, or "" on success.
std::string startLocalGame(const std::string& path)
{
    CNet* net = getNet();
    CWorldTask* world = getWorldTask();
    if (!net || !world)
        return "Could not start script. Restart/reinstall the game. \n";
    if (!net->CreateServer()) {
        // The map keeps no scripts of a game that did not start.
        if (world->map)
            world->map->scripts.clear();
        return "Could not start script. Restart/reinstall the game. \n";
    }
    world->mapCycle.clear();
    world->mapCycleIndex = 0;
    if (!world->LoadMap(path, true))
        return "Script error (reinstall the game?)\n";
    net->client_Connect(htonl(INADDR_LOOPBACK), u16(net->sv_port));
    return std::string();
}

// The session's notices: popups of translated texts, and the failed
// connection's hooks or question, for a client with a drawing driver.
void showNetPopup(const std::string& text, const std::string& ip)
{
    if (!drawing())
        return;
    std::wstring shown = TranslateGUIText(fromUtf8(text).c_str());
    if (const size_t at = shown.find(L"{IP}"); at != std::wstring::npos)
        shown.replace(at, 4, fromUtf8(ip).c_str());
    showPopupMessage(core::stringw(shown.c_str()), false);
}

void connectionFailed()
{
    if (!drawing())
        return;
    CWorldState* world = getWorldState();
    const bool scripted = world && world->rules && world->rules->OnConnectFail();
    CGraphics* graphics = getGraphics();
    irr::gui::IGUIEnvironment* gui = graphics ? graphics->getGUIEnvironment() : nullptr;
    if (!scripted && gui)
        gui->addMessageBox(
            TranslateGUIText(L"Connection failed").c_str(),
            TranslateGUIText(L"Please check the address again and make sure the server is running.").c_str(), true,
            irr::gui::EMBF_OK, nullptr, -1, nullptr);
    if (CGameSettings* game = getGameSettings())
        game->joinAddress.clear();
}

// The server's mods need downloads: the player is asked first while
// cl_ask_to_download is on (box 16000; the main menu's handler answers).
bool askToDownload(size_t downloads)
{
    CNet* net = getNet();
    CGraphics* graphics = getGraphics();
    irr::gui::IGUIEnvironment* gui = graphics ? graphics->getGUIEnvironment() : nullptr;
    if (!drawing() || !net || !net->cl_ask_to_download || !gui)
        return false;
    const std::string caption = "Download " + std::to_string(downloads) +
                                (downloads < 2 ? " additional file?" : " additional files?");
    const wchar_t* text =
        L"The server you want to join uses a mod which requires some files to be downloaded to your computer.\n"
        L"If you understand and agree to continue with downloads when joining servers click \"Yes\" otherwise "
        L"disconnect by clicking \"No\".";
    return gui->addMessageBox(fromUtf8(caption).c_str(), text, true, irr::gui::EMBF_YES | irr::gui::EMBF_NO,
                              nullptr, 16000, nullptr) != nullptr;
}

// Players' account pictures: downloaded with the web service's legacy
// client (one download at a time, under its lock), drawn with a driver.
void installAvatars()
{
    avatarCache().fetch = [](const std::string& userName, std::vector<u8>& bytes) {
        std::lock_guard<std::mutex> lock(legacyAPIClientMutex());
        CWebServices* web = getWebServices();
        return web && web->legacy && !web->legacy->getPlayerAvatarURL(userName, bytes);
    };
    // Closed, the client ends the request in progress and every later one at
    // once (the web services' own teardown closes it again, harmlessly).
    avatarCache().stopFetches = [] {
        if (CWebServices* web = getWebServices(); web && web->legacy)
            web->legacy->close();
    };
    playerAvatarDrawer() = [](CPlayer& player, const Vec2f& position, f32 scale) {
        if (!drawing())
            return;
        CAvatarCache& cache = avatarCache();
        // The entry of the name the player has at its first draw, for good.
        if (!player.avatarEntry)
            player.avatarEntry = cache.getEntry(player.getUsername());
        cache.draw(player.avatarEntry, position, scale);
    };
}

void installNetNotices()
{
    netNotices().popup = &showNetPopup;
    netNotices().connectFailed = &connectionFailed;
    netNotices().askToDownload = &askToDownload;
}

void startScriptedMenu()
{
    CNet* net = getNet();
    CWorldTask* world = getWorldTask();
    if (!net || !world)
        return;
    net->CreateServer();
    world->LoadRules("Rules/Main/gamemode.cfg");
    u32 address = 0;
    if (!CNet::StringToAddress("localhost", address))
        return;
    net->client_Connect(address, u16(net->sv_port));
    world->LoadMap("duel.png", true);
}

} // namespace

void installMenuServices()
{
    ControlsServices& controls = controlsServices();
    controls.makeMenu = &makeMenu;
    controls.destroyMenu = &destroyMenu;
    controls.isMenuOpen = [](const CControls*) {
        CMainMenu* menu = getMainMenu();
        return menu && menu->isMenuOpen();
    };
    ensureMainMenu();

    GraphicsServices& graphics = graphicsServices();
    graphics.makeMainMenu = [](CGraphics&) -> std::unique_ptr<CFrontEndObject> {
        ensureMainMenu();
        return std::make_unique<MainMenuDeviceLink>();
    };
    graphics.closeMainMenu = [] {
        if (CMainMenu* menu = getMainMenu())
            menu->CloseMenu();
    };
    graphics.clearGUIEnvironment = [](irr::gui::IGUIEnvironment* gui) {
        if (gui)
            gui->clear();
    };
    graphics.forgetMenuWindow = [] {
        if (CMainMenu* menu = getMainMenu())
            menu->currentMenuWindow = nullptr;
    };
    graphics.isMenuOpen = [] {
        CMainMenu* menu = getMainMenu();
        return menu && menu->isMenuOpen();
    };
    graphics.isBlockingWindowOpen = [] {
        CMainMenu* menu = getMainMenu();
        return menu && menu->isBlockingWindowOpen();
    };
    graphics.autoJoinStep = &autoJoinStep;
    // The current menu window is an element of the GUI environment, drawn
    // with it: no screen element of the window list stands for it.
    graphics.currentMenuWindow = []() -> CScreenElement* { return nullptr; };
    graphics.isJoining = [] {
        const CNet* net = getNet();
        return net && net->clientHost && net->serverPeer && !net->clientInGame;
    };

    InputReceiverServices& input = inputReceiverServices();
    // Without a drawing driver (a server, a joining client without a
    // window) the menu key opens nothing.
    input.mainMenuPresent = [] { return getMainMenu() != nullptr && drawing(); };
    input.menuGuiEvent = [](s32 id, const irr::SEvent& event) { return CMainMenu::OnEvent(id, event.GUIEvent); };
    input.isMenuOpen = [] {
        CMainMenu* menu = getMainMenu();
        return menu && menu->isMenuOpen();
    };
    input.menuHasWindow = [] {
        CMainMenu* menu = getMainMenu();
        return menu && (menu->inGameMenu || menu->currentMenuWindow);
    };
    input.menuWindowClosing = [] {
        CMainMenu* menu = getMainMenu();
        return menu && menu->inGameMenu && !menu->inGameMenu->open;
    };
    input.showMenu = [](CControls* controls) {
        if (CMainMenu* menu = getMainMenu())
            menu->ShowMenu(controls);
    };
    input.closeMenu = [] {
        if (CMainMenu* menu = getMainMenu())
            menu->CloseMenu();
    };

    accountFrontEnd().rebuildAfterAuthentication = [](bool termsToAccept, bool linkRequest) {
        if (CMainMenu* menu = getMainMenu(); menu && drawing())
            menu->RebuildAfterAuthentication(termsToAccept, linkRequest);
    };
    // The account and platform errors: the GUI's own message box, not modal,
    // one OK button, no parent (nothing without a drawing driver).
    accountFrontEnd().showMessageBox = [](const std::string& caption, const std::string& text) {
        menugui::messageBox(menugui::fromUtf8(caption), menugui::fromUtf8(text), false, nullptr, nullptr);
    };

    installNetNotices();
    installAvatars();

    MainMenuEnvironment& env = mainMenuEnvironment();
    env.shutdown = [] {
        if (CGameModule* game = getGameModule())
            game->Shutdown();
    };
    env.startLocalGame = &startLocalGame;
    env.findDataFile = &findDataFile;
    env.resetLocalState = &resetLocalState;
    env.startScriptedMenu = &startScriptedMenu;
    env.selectLocale = [](s32 index) -> std::string {
        CGameModule* game = getGameModule();
        CApplicationState* app = getApplicationState();
        if (!game || index < 0 || size_t(index) >= game->locales.getLocales().size())
            return std::string();
        const LocaleInfo locale = game->locales.getLocales()[size_t(index)];
        if (app)
            app->g_locale = locale.code;
        game->locales.LoadLocaleFile(locale);
        return locale.name.empty() ? locale.code : locale.name;
    };
    env.localeNames = []() -> LocaleChoices {
        LocaleChoices choices;
        CGameModule* game = getGameModule();
        CApplicationState* app = getApplicationState();
        if (!game)
            return choices;
        const std::vector<LocaleInfo>& locales = game->locales.getLocales();
        for (size_t i = 0; i < locales.size(); ++i) {
            choices.names.push_back(locales[i].name.empty() ? locales[i].code : locales[i].name);
            if (app && locales[i].code == app->g_locale)
                choices.current = s32(i);
        }
        return choices;
    };
    env.translate = [](const std::string& text) {
        CGameModule* game = getGameModule();
        return game ? game->locales.translate(text) : text;
    };

    // The front-end windows and the in-game menu, web links and popups
    // reach each other through these.
    MainMenuSeams& seams = mainMenuSeams();
    seams.closeMenu = [](CMainMenu& menu) { menu.CloseMenu(); };
    seams.showWindow = [](CMainMenu& menu, s32 windowId) { menu.ShowWindow(windowId); };
    seams.isMenuOpen = [](const CMainMenu& menu) { return menu.isMenuOpen(); };
    seams.openServerBrowser = [](CMainMenu& menu, s32 sizePreference, s32 mode) {
        menu.OpenServerBrowser(sizePreference, mode);
    };
    seams.destroyServerBrowser = [](CMainMenu& menu) { menu.DestroyServerBrowser(); };
    // Joining from the server browser leaves the menus as the in-game
    // menu's "Quit to Main Menu" does (which destroys the browser).
    ServerBrowserHooks& browser = serverBrowserHooks();
    browser.leaveMenus = [] {
        if (CMainMenu* menu = getMainMenu())
            menu->ExitToMenu();
    };
    browser.showPopup = [](const std::string& text) { showPopupMessage(fromUtf8(text), false); };
    // Play and Spectate say how the next join joins.
    browser.setSpectator = [](bool spectator) {
        if (CNet* net = getNet())
            net->joinAsSpectator = spectator;
    };
    seams.translate = [](const std::string& text) {
        const std::wstring wide = TranslateGUIText(fromUtf8(text).c_str());
        return toUtf8(core::stringw(wide.c_str()));
    };
}

void menuNetworkTick() { loginResultTick(); }

void removeMenuServices()
{
    graphicsServices().makeMainMenu = nullptr;
    mainMenuEnvironment() = MainMenuEnvironment();
    MainMenuSeams& seams = mainMenuSeams();
    seams.closeMenu = nullptr;
    seams.showWindow = nullptr;
    seams.isMenuOpen = nullptr;
    seams.openServerBrowser = nullptr;
    seams.destroyServerBrowser = nullptr;
    serverBrowserHooks().leaveMenus = nullptr;
    serverBrowserHooks().showPopup = nullptr;
    serverBrowserHooks().setSpectator = nullptr;
    seams.translate = nullptr;
    netNotices() = NetNotices();
    playerAvatarDrawer() = nullptr;
    avatarCache().fetch = nullptr;
    avatarCache().stopFetches = nullptr;
    accountFrontEnd().rebuildAfterAuthentication = nullptr;
    accountFrontEnd().showMessageBox = nullptr;
}
