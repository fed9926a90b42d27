/*
 * Chooses which menu window to show, builds the button windows in code, answers whether a menu is
 * open and translates GUI texts in place. ShowMenu is the entry: in game state 1 it leads to the
 * main, terms or login window, otherwise to the in-game menu. ShowWindow clears the GUI for a new
 * window, builds it and then translates it; CloseMenu saves the key bindings, clears everything
 * and lifts the pause. Windows are mostly tracked by numeric id in the GUI tree, beside a few
 * pointers that ForgetDevice must reset before the GUI environment goes.
 */
#include "gfx/NoXmlReader.h"
#include "menus/MainMenu.h"

#include <IGUIButton.h>
#include <IGUIElement.h>
#include <IGUIEnvironment.h>
#include <IGUISpriteBank.h>
#include <IGUIStaticText.h>
#include <IGUIWindow.h>
#include <ITexture.h>

#include <chrono>
#include <iterator>
#include <unordered_set>
#include <vector>

#include "app/ApplicationState.h"
#include "app/TextUtils.h"
#include "data/FileMatcher.h"
#include "effects/Controls.h"
#include "gfx/Graphics.h"
#include "gui/ContextMenu.h"
#include "gui/Hud.h"
#include "menus/MainMenuGui.h"
#include "menus/MenuAreaOperations.h"
#include "net/session/Net.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"

namespace {

// Elements whose texts were translated since the GUI was last cleared.
std::unordered_set<const irr::gui::IGUIElement*>& translatedElements()
{
    // The pointers are only compared, never followed. The set must be emptied when the elements
    // are destroyed, since a new element at a reused address would count as translated and keep
    // its untranslated text.
    static std::unordered_set<const irr::gui::IGUIElement*> set;
    return set;
}

// The locale's translation of a UTF-8 text (the text itself without one).
std::string translateMenuText(const std::string& text)
{
    const MainMenuEnvironment& env = mainMenuEnvironment();
    return env.translate ? env.translate(text) : text;
}

void runMenuHook(bool show)
{
    CWorldState* world = getWorldState();
    if (!world || !world->rules)
        return;
    if (show)
        world->rules->OnShowMenu();
    else
        world->rules->OnCloseMenu();
}

// A window of the main menu built here: a titled window with a column of
// buttons (ids and labels).
struct ButtonRow
{
    s32 id;
    const wchar_t* label;
};

// The height follows the number of buttons: three give 30 + 3 * 28 + 8 = 122, which on an 800x600
// screen puts the default 220-wide window at (290, 239). Returns null without a GUI environment, a
// graphics object or a window.
irr::gui::IGUIWindow* buildButtonWindow(s32 id, const wchar_t* title, std::initializer_list<ButtonRow> buttons,
                                        s32 width = 220)
{
    irr::gui::IGUIEnvironment* gui = menugui::environment();
    CGraphics* graphics = getGraphics();
    if (!gui || !graphics)
        return nullptr;
    const s32 rowHeight = 24;
    const s32 height = 30 + s32(buttons.size()) * (rowHeight + 4) + 8;
    const s32 x = graphics->getScreenWidth() / 2 - width / 2;
    const s32 y = graphics->getScreenHeight() / 2 - height / 2;
    irr::gui::IGUIWindow* window =
        gui->addWindow(core::rect<s32>(x, y, x + width, y + height), false, title, nullptr, id);
    if (!window)
        return nullptr;
    s32 top = 30;
    for (const ButtonRow& row : buttons) {
        gui->addButton(core::rect<s32>(10, top, width - 10, top + rowHeight), window, row.id, row.label);
        top += rowHeight + 4;
    }
    return window;
}

void buildMainMenuWindow()
{
    irr::gui::IGUIEnvironment* gui = menugui::environment();
    irr::gui::IGUIWindow* window = buildButtonWindow(12000, L"Main Menu",
                                                     {{12010, L"Solo"},
                                                      {12011, L"Play Online"},
                                                      {12012, L"Settings"},
                                                      {12013, L"Quit"}},
                                                     300);
    if (!gui || !window)
        return;
    // The quick-join choices: game sizes and modes, each a small button,
    // with a frame around the chosen one of each row.
    const s32 base = window->getRelativePosition().getHeight();
    core::rect<s32> grown = window->getRelativePosition();
    // The extra controls go below the old bottom edge, base. Four buttons make base 150, the
    // second row of links ends at 150 + 84 + 22 + 18 = 274, and the window grows to 280. It has
    // grown downwards only, hence the new centring.
    grown.LowerRightCorner.Y += 84 + 46;
    window->setRelativePosition(grown);
    menugui::centre(window, menugui::Centring::Middle);
    const ButtonRow sizes[] = {{21013, L"Any"}, {21010, L"<8"}, {21011, L"8-20"}, {21012, L">20"}};
    const ButtonRow modes[] = {{21026, L"All"}, {21020, L"CTF"}, {21021, L"TTH"}, {21022, L"TDM"},
                               {21023, L"SBX"}, {21024, L"CHL"}, {21025, L"MOD"}};
    s32 left = 14;
    for (const ButtonRow& row : sizes) {
        gui->addButton(core::rect<s32>(left, base, left + 60, base + 18), window, row.id, row.label);
        left += 68;
    }
    left = 14;
    for (const ButtonRow& row : modes) {
        gui->addButton(core::rect<s32>(left, base + 28, left + 34, base + 46), window, row.id, row.label);
        left += 39;
    }
    gui->addButton(core::rect<s32>(14, base + 54, 286, base + 76), window, 21030, L"Quick Join");
    // The link buttons: each asks before a page opens (the manual is the
    // local one).
    const ButtonRow links[] = {{12014, L"Wiki"},     {12015, L"Manual"}, {12016, L"Supporters"}, {12017, L"Account"},
                               {12018, L"Chat"},     {12019, L"News"},   {12020, L"Forum"},      {12021, L"Rules"},
                               {12022, L"Game code"}, {12023, L"Stats"}};
    // Five links to a row: index 7 falls in column 2 of row 1, at x = 124 and y = base + 106.
    for (size_t i = 0; i < std::size(links); ++i) {
        const s32 column = s32(i % 5), row = s32(i / 5);
        const s32 x = 14 + column * 55, y = base + 84 + row * 22;
        gui->addButton(core::rect<s32>(x, y, x + 52, y + 18), window, links[i].id, links[i].label);
    }
    // The frames start as small empty boxes in the corner; ShowWindow calls UpdateQuickJoinFrames
    // right after this window is built. They are exempt from clipping to the parent's area.
    for (s32 frame : {21080, 21081}) {
        irr::gui::IGUIStaticText* box = gui->addStaticText(L"", core::rect<s32>(0, 0, 10, 10), true, false, window,
                                                           frame, false);
        if (box)
            box->setNotClipped(true);
    }
}

} // namespace

CMainMenu* getMainMenu()
{
    CControls* controls = CControls::localControls(0);
    return controls ? controls->menu : nullptr;
}

CMainMenu::CMainMenu() = default;

// The server browser is the one object the menu owns; its other pointers belong to the GUI
// environment, the graphics object or the caller.
CMainMenu::~CMainMenu() { DestroyServerBrowser(); }

// The controls are stored first because CloseMenu later saves the key bindings through them. The
// rules' show hook runs before any window is built, whichever branch follows.
void CMainMenu::ShowMenu(CControls* controlsIn)
{
    controls = controlsIn;
    runMenuHook(true);
    if (!menuIcons)
        LoadMenuIcons();
    CGraphics* graphics = getGraphics();
    if (graphics && graphics->gameState == 1) {
        // State 0 is signed in and 1 is offline, and both may use the main window. The last branch
        // catches 2, the initial value, so a fresh menu starts at the login window.
        if (menuState == 0 || menuState == 1)
            ShowWindow(12000);
        else if (menuState == 3)
            ShowTermsWindow();
        else
            ShowLoginWindow(true);
        return;
    }
    CNet* net = getNet();
    CWorldState* world = getWorldState();
    // Pauses only when this process runs both server and client and fewer than two players are
    // admitted, so nobody else's game is stopped. CloseMenu resumes the world.
    if (net && world && net->serverHost && net->clientHost && net->admittedCount() < 2)
        world->paused = true;
    const s32 H = graphics ? graphics->getScreenHeight() : 0;
    BuildInGameMenu(35, H / 3 - 100);
}

void CMainMenu::ShowWindow(s32 windowId)
{
    // A web address still waiting for the player's answer is dropped, so it cannot carry over to
    // the next window.
    pendingWebAddress.clear();
    pendingIsLocalManual = false;
    CApplicationState* app = getApplicationState();
    // With scripted menus the main window is left to the script: the game state becomes 0 and the
    // function returns before touching the GUI. Other window ids are still built here.
    if (windowId == 12000 && app && app->scriptedMenus) {
        if (CGraphics* graphics = getGraphics())
            graphics->setGameState(0);
        if (mainMenuEnvironment().startScriptedMenu)
            mainMenuEnvironment().startScriptedMenu();
        return;
    }
    if (CHUD* hud = getHUD())
        hud->cursorShown = true;
    // The settings window (13000) opens over whatever is shown, such as the in-game menu; every
    // other window replaces all that is open.
    if (windowId != 13000) {
        menugui::clearAll();
        // The in-game menu may be running the action that got here: its
        // close waits until the menu's call returns.
        closeInGameMenu();
    }
    menugui::setGuiActive(true);
    switch (windowId) {
    case 11000:
        buildButtonWindow(11000, L"Solo",
                          {{11010, L"Builder Tutorial"},
                           {11011, L"Knight Tutorial"},
                           {11012, L"Archer Tutorial"},
                           {11013, L"Sandbox"},
                           {11014, L"Save the Princess"},
                           {11016, L"Challenges"},
                           {10101, L"Back"}});
        break;
    case 12000:
        buildMainMenuWindow();
        UpdateQuickJoinFrames();
        break;
    case 13000:
        BuildSettingsWindow();
        break;
    case 14000:
        buildButtonWindow(14000, L"Play Online",
                          {{14011, L"Browse Servers"}, {14012, L"Connect by Address"}, {10101, L"Back"}});
        break;
    // An unknown id builds nothing, but by now the open windows are cleared and the GUI is active.
    default:
        return;
    }
    // Translation comes after building because the built-in labels are themselves the lookup
    // texts. A window that was already translated keeps its texts.
    if (irr::gui::IGUIElement* window = menugui::find(windowId))
        TranslateGUIElementTree(window);
}

// The browser goes first, since destroying it saves its favourites, and the GUI is cleared only
// afterwards. The rules' close hook runs once the world is unpaused. The pause is lifted whether
// or not ShowMenu set it.
void CMainMenu::CloseMenu()
{
    DestroyServerBrowser();
    closeInGameMenu();
    if (controls)
        controls->SaveBindingsToFile(controls->bindingsFile);
    menugui::clearAll();
    menugui::setGuiActive(false);
    if (CWorldState* world = getWorldState())
        world->paused = false;
    runMenuHook(false);
    menuOpen = false;
}

bool CMainMenu::isMenuOpen() const
{
    CGraphics* graphics = getGraphics();
    // Without a video driver no menu can be open, so the GUI tree is not searched.
    if (!graphics || graphics->v_driver == 0)
        return false;
    for (s32 id : {10600, 10500, 10700, 13000, 12000, 11000})
        if (menugui::exists(id))
            return true;
    if (menuOpen || serverBrowser)
        return true;
    // These windows count only while visible, whereas the ids tested by existence count even when
    // hidden.
    for (s32 id : {17000, 18000, 18500})
        if (irr::gui::IGUIElement* element = menugui::find(id); element && element->isVisible())
            return true;
    if (menugui::exists(14000) || menugui::exists(15000))
        return true;
    return currentMenuWindow && currentMenuWindow->isVisible();
}

bool CMainMenu::isBlockingWindowOpen() const
{
    // A set currentMenuWindow makes this false even if that window is hidden; isMenuOpen asks for
    // its visibility instead.
    return (menugui::exists(12000) || serverBrowser || inGameMenu) && currentMenuWindow == nullptr;
}

void CMainMenu::LoadMenuIcons()
{
    irr::gui::IGUIEnvironment* gui = menugui::environment();
    CGraphics* graphics = getGraphics();
    if (!gui || !graphics)
        return;
    // The bank is looked up by name first, so one already in the environment is reused. The
    // pointer stays set even when the picture is missing, and ShowMenu then does not try again.
    menuIcons = gui->getSpriteBank("icons bank");
    if (!menuIcons)
        menuIcons = gui->addEmptySpriteBank("icons bank");
    if (!menuIcons)
        return;
    // Only the picture itself: the default texture the graphics object
    // answers for a missing file is no sheet of icons.
    CFileMatcher matcher;
    matcher.search("GUI/MenuItems.png");
    if (matcher.getFirst().empty())
        return;
    irr::video::ITexture* texture = graphics->LoadTexture("GUI/MenuItems.png", 0);
    if (!texture)
        return;
    menuIcons->addTexture(texture);
    // Texture and rectangle numbers count from what the bank already holds, so frames stay correct
    // in a bank that is not empty.
    const u32 t = menuIcons->getTextureCount() - 1;
    const u32 r0 = menuIcons->getPositions().size();
    const core::dimension2d<u32> size = texture->getOriginalSize();
    // Whole 32-pixel cells only; a partial row or column is dropped. A 256x128 sheet gives 4 rows
    // of 8, and the cell at row 1, column 2 has the corners (64, 32) and (96, 64) and rectangle r0
    // + 10.
    const u32 rows = size.Height / 32, columns = size.Width / 32;
    if (rows == 0 || columns == 0)
        return;
    for (u32 row = 0; row < rows; ++row)
        for (u32 column = 0; column < columns; ++column) {
            menuIcons->getPositions().push_back(
                core::rect<s32>(s32(32 * column), s32(32 * row), s32(32 * column + 32), s32(32 * row + 32)));
            irr::gui::SGUISpriteFrame frame;
            frame.textureNumber = t;
            frame.rectNumber = r0 + row * columns + column;
            irr::gui::SGUISprite sprite;
            sprite.Frames.push_back(frame);
            sprite.frameTime = 0;
            menuIcons->getSprites().push_back(sprite);
        }
}

// The browser is destroyed while the device still exists; the other pointers are just forgotten,
// not released. A null menuIcons makes the next ShowMenu load the icons again.
void CMainMenu::ForgetDevice()
{
    DestroyServerBrowser();
    currentMenuWindow = nullptr;
    inGameMenu = nullptr;
    menuIcons = nullptr;
    menuOpen = false;
    ForgetTranslatedElements();
}

bool isLoginWindow()
{
    for (s32 id : {10500, 18000, 10600, 18500, 17000})
        if (menugui::exists(id))
            return true;
    return false;
}

std::wstring TranslateGUIText(const wchar_t* text)
{
    const std::string utf8 = menugui::toUtf8(text ? text : L"");
    return menugui::fromUtf8(translateMenuText(utf8));
}

void TranslateGUIElementTree(irr::gui::IGUIElement* element)
{
    if (!element)
        return;
    // Iterative: a hostile layout may nest deeply.
    std::vector<irr::gui::IGUIElement*> pending{element};
    while (!pending.empty()) {
        irr::gui::IGUIElement* at = pending.back();
        pending.pop_back();
        // Each element is translated once, because a second pass would look up text that is
        // already translated. Its children are visited either way, so elements added later below a
        // known window still get translated.
        if (translatedElements().insert(at).second) {
            at->setText(TranslateGUIText(at->getText()).c_str());
            const std::wstring tip(at->getToolTipText().c_str());
            const size_t n = tip.size();
            // A tooltip wrapped in line breaks is looked up without them and wrapped again:
            // "\nHelp\n" asks for "Help". At least three characters are needed so that something
            // remains inside.
            if (n >= 3 && tip.front() == L'\n' && tip.back() == L'\n') {
                const std::wstring inner = tip.substr(1, n - 2);
                at->setToolTipText((L"\n" + TranslateGUIText(inner.c_str()) + L"\n").c_str());
            } else if (n > 0) {
                at->setToolTipText(TranslateGUIText(tip.c_str()).c_str());
            }
        }
        const core::list<irr::gui::IGUIElement*>& children = at->getChildren();
        std::vector<irr::gui::IGUIElement*> inOrder;
        for (auto it = children.begin(); it != children.end(); ++it)
            inOrder.push_back(*it);
        // Pushed in reverse so that the stack yields the first child first, giving
        // parent-before-child order.
        for (auto it = inOrder.rbegin(); it != inOrder.rend(); ++it)
            pending.push_back(*it);
    }
}

// Marks this element alone; its children are still translated when the tree is walked.
void MarkTranslated(irr::gui::IGUIElement* element)
{
    if (element)
        translatedElements().insert(element);
}

void ForgetTranslatedElements() { translatedElements().clear(); }

void ShowLoginWindowFromScript()
{
    CGraphics* graphics = getGraphics();
    if (!graphics || graphics->v_driver == 0) {
        // A script may call it every tick: a few lines a minute at most.
        using Clock = std::chrono::steady_clock;
        static Clock::time_point windowStart{};
        static int printed = 0;
        const Clock::time_point now = Clock::now();
        // A new window opens at the first call more than 60 seconds after the last one began.
        // Within a window the sixth and later calls print nothing.
        if (now - windowStart > std::chrono::seconds(60)) {
            windowStart = now;
            printed = 0;
        }
        if (printed++ < 5)
            menugui::print("ShowLoginWindow: no login window without a video driver");
        return;
    }
    if (CMainMenu* menu = getMainMenu())
        menu->ShowLoginWindow(true);
}
