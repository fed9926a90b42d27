/*
 * Runs the server browser window: it builds the window from a GUI layout, asks the web API for
 * servers, shows the filtered rows and joins the chosen one. Replies arrive in static functions
 * that know the browser only through a shared token; they update the shared server list under its
 * mutex and raise flags in the token. Update, on the main thread, takes those flags and refreshes
 * the rows or the map preview. Rows keep address keys instead of pointers, because the shared list
 * may be sorted or replaced between two clicks.
 */
#include "gfx/NoXmlReader.h"
#include "menus/ServerBrowser.h"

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
#include <IFileSystem.h>
#include <IReadFile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <tuple>

#include "app/GameSettings.h"
#include "app/TextUtils.h"
#include "console/PrintQueue.h"
#include "data/FileMatcher.h"
#include "data/ImageReader.h"
#include "gfx/Graphics.h"
#include "gfx/GuiEventType.h"
#include "gfx/TeamTexture.h"
#include "gfx/render2d/DriverTexture.h"
#include "gui/GuiElementFactory.h"
#include "gui/ImageElement.h"
#include "gui/ListBoxElement.h"
#include "gui/RangeScrollBar.h"
#include "menus/MainMenu.h"
#include "menus/MainMenuGui.h"
#include "menus/MenuAreaOperations.h"
#include "net/session/Net.h"
#include "web/APIClient.h"
#include "web/ServerBrowserSupport.h"

using namespace irr;

namespace {

// The browser that updateServerBrowser and the pinger's hooks reach. It owns nothing: the
// constructor sets it, and the destructor clears it only if it still points to that browser, so
// destroying an older browser leaves a newer one active.
CServerBrowser* g_active = nullptr;

const char* const kDestroyedEarly = "Browser was destroyed early: Server List thread quitting.";
const char* const kWaiting = "Waiting...";
// A server's name in a console line: its first bytes at most.
constexpr size_t kMostNameBytesShown = 96;

u64 wallClockMs()
{
    return static_cast<u64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count());
}

// Prefers the output of the browser support object and falls back to the print queue. The web
// reply handlers call this too, so it must not touch GUI elements.
void say(const std::string& text)
{
    ServerBrowserSupport* support = getServerBrowserSupport();
    if (support && support->output)
        support->output(text.c_str());
    else
        queueConsolePrint(text.c_str());
}

// Replaces one occurrence at most and returns the text unchanged when the token is missing, so a
// translation that drops a placeholder merely loses that value. Calls are nested to fill several
// tokens, the innermost first.
std::string replaceFirst(std::string text, const std::string& token, const std::string& value)
{
    const size_t at = text.find(token);
    if (at != std::string::npos)
        text.replace(at, token.size(), value);
    return text;
}

std::string translated(const std::string& text)
{
    const ServerBrowserHooks& hooks = serverBrowserHooks();
    return hooks.translate ? hooks.translate(text) : text;
}

// The cast is not checked. Callers here ask for the base element type only; for a concrete type
// use findTyped, which compares the element's own type before casting.
template <typename T>
T* findElement(gui::IGUIElement* root, s32 id)
{
    return root ? static_cast<T*>(root->getElementFromId(id, true)) : nullptr;
}

// Element types the browser expects for an id; anything else is treated as missing.
template <typename T>
T* findTyped(gui::IGUIElement* root, s32 id, gui::EGUI_ELEMENT_TYPE type)
{
    gui::IGUIElement* element = findElement<gui::IGUIElement>(root, id);
    return element && element->getType() == type ? static_cast<T*>(element) : nullptr;
}

const core::rect<s32> kRefreshIcon(32, 160, 64, 192);
// Indexed by the filter state 0 to 2 of the modded and password buttons, so the order of the
// rectangles must follow the states. All are cut from GUI/MenuItems.png.
const core::rect<s32> kFilterIcons[3] = {core::rect<s32>(0, 176, 16, 192), core::rect<s32>(16, 176, 32, 192),
                                         core::rect<s32>(16, 160, 32, 176)};

// Looks the name up through the file matcher and uses the resolved path as the texture's name, so
// that later calls find the loaded texture in the driver instead of reading the file again. Null
// without a driver or a matching file; callers have to check.
video::ITexture* guiTexture(video::IVideoDriver* driver, const std::string& name)
{
    if (!driver)
        return nullptr;
    CFileMatcher matcher;
    matcher.search(name);
    const std::string resolved = matcher.getFirst();
    if (resolved.empty())
        return nullptr;
    if (video::ITexture* cached = driver->findTexture(resolved.c_str()))
        return cached;
    return makeTextureFromFile(driver, resolved, resolved);
}

// The old pings of a list, by server (the first entry of a key wins).
std::map<u64, s16> pingsOf(const std::vector<APIServer>& servers)
{
    std::map<u64, s16> out;
    for (const APIServer& server : servers)
        out.emplace(serverAddressKey(server), server.ping);
    return out;
}

} // namespace

ServerBrowserHooks& serverBrowserHooks()
{
    static ServerBrowserHooks hooks;
    return hooks;
}

CServerBrowser* activeServerBrowser() { return g_active; }

void updateServerBrowser()
{
    if (g_active)
        g_active->Update();
}

// --- Minimap textures -------------------------------------------------------------

namespace {
// A driver texture that goes from the driver with the last entry copy that
// shows it (the copies share it); each has a name of its own, so that no
// other entry's texture is ever removed in its place.
struct DriverMinimapTexture : MinimapTexture
{
    // Runs when the last shared pointer to the texture goes, which can be after the graphics
    // object or its driver has gone; then there is nothing left to remove it from.
    ~DriverMinimapTexture() override
    {
        CGraphics* graphics = getGraphics();
        if (texture && graphics && graphics->getVideoDriver())
            graphics->getVideoDriver()->removeTexture(texture);
    }
    video::ITexture* texture = nullptr;
};
// Number appended to each driver texture name. Two uploads under the name "a" become "a#1" and
// "a#2", so removing one can not hit the other.
u64 g_minimapTextures = 0;

// The cast relies on the texture having been made by makeCheckedMinimapTexture, which installs
// this function as the draw callback. A texture of another MinimapTexture type must not be passed
// here.
void drawDriverMinimap(const MinimapTexture& texture, const MinimapRect& source, const MinimapRect& destination)
{
    CGraphics* graphics = getGraphics();
    auto* driverTexture = static_cast<const DriverMinimapTexture&>(texture).texture;
    if (!graphics || !graphics->getVideoDriver() || !driverTexture)
        return;
    graphics->getVideoDriver()->draw2DImage(
        driverTexture,
        core::rect<s32>(destination.left, destination.top, destination.right, destination.bottom),
        core::rect<s32>(source.left, source.top, source.right, source.bottom), nullptr, nullptr, true);
}
} // namespace

// Decodes a PNG and uploads it as a driver texture. The result is null when nothing can be drawn,
// the bytes do not decode or the upload fails. The returned pointer owns the driver texture, which
// is removed when the last copy of the pointer is dropped.
std::shared_ptr<MinimapTexture> makeCheckedMinimapTexture(const std::string& name, const u8* bytes, size_t size)
{
    // Decoded only where it can be drawn: a server's null driver draws nothing.
    CGraphics* graphics = getGraphics();
    video::IVideoDriver* driver = graphics && graphics->hasDrawingDriver() ? graphics->getVideoDriver() : nullptr;
    if (!driver)
        return nullptr;
    ArgbImage image;
    std::string error;
    if (!decodePngImage(bytes, size, image, error)) {
        // Scripts ask again every frame: each minimap is reported once.
        // The name holds the server's own name, of any length: the line
        // shows its first bytes, and only its hash is kept.
        static std::mutex reportedMutex;
        // At most 256 name hashes are kept; once the set is full, further failures are not
        // reported. That bounds both the memory and the console lines that bad pictures can cause.
        static std::set<size_t> reported;
        std::lock_guard<std::mutex> lock(reportedMutex);
        if (reported.size() < 256 && reported.insert(std::hash<std::string>()(name)).second)
            say("Minimap " + stripControlCharacters(cutUtf8(name, kMostNameBytesShown)) +
                (name.size() > kMostNameBytesShown ? "..." : "") + " not shown: " + error);
        return nullptr;
    }
    auto texture = std::make_shared<DriverMinimapTexture>();
    texture->texture = makeTextureFromImage(driver, image, name + "#" + std::to_string(++g_minimapTextures));
    if (!texture->texture)
        return nullptr;
    texture->width = static_cast<int>(image.width);
    texture->height = static_cast<int>(image.height);
    // Scripts draw through the driver of the graphics object.
    if (!minimapVideo().draw)
        minimapVideo().draw = drawDriverMinimap;
    return texture;
}

// --- Detail texts ---------------------------------------------------------------------

std::map<s32, std::string> serverDetailTexts(const APIServer& s)
{
    // The map's keys are the ids of the static texts in the details panel, so ShowServerDetails
    // can place each text without knowing its meaning. Tokens are filled after translation,
    // because the text with its tokens still in it is the translation key.
    std::map<s32, std::string> out;
    out[BrowserDetailMode] = s.gameMode.empty() ? std::string() : translated(s.gameMode);
    const bool full = s.currentPlayers >= s.maxPlayers;
    out[BrowserDetailPlayers] = replaceFirst(
        replaceFirst(translated(full ? "Players: {CURRENT} / {MAXIMUM} (FULL)" : "Players: {CURRENT} / {MAXIMUM}"),
                     "{CURRENT}", std::to_string(s.currentPlayers)),
        "{MAXIMUM}", std::to_string(s.maxPlayers));
    // Reserved slots count as used only once the normal ones are full. With 20 normal and 4
    // reserved slots, 18 players give 0 / 4, 22 players give 2 / 4, and 24 players give FULL. The
    // sum is made in 64 bits so that large listed numbers can not overflow.
    if (s.reservedPlayers < 1)
        out[BrowserDetailReserved] = translated("Reserved Slots: (NONE)");
    else if (s64(s.reservedPlayers) + s.maxPlayers <= s.currentPlayers)
        out[BrowserDetailReserved] = translated("Reserved Slots: (FULL)");
    else
        out[BrowserDetailReserved] =
            replaceFirst(replaceFirst(translated("Reserved Slots: {CURRENT} / {MAXIMUM}"), "{CURRENT}",
                                      std::to_string(std::max(s32(s.currentPlayers) - s32(s.maxPlayers), 0))),
                         "{MAXIMUM}", std::to_string(s.reservedPlayers));
    if (s.maxSpectatorPlayers > 0)
        out[BrowserDetailSpectators] = replaceFirst(
            replaceFirst(translated(s.maxSpectatorPlayers <= s.spectatorPlayers
                                        ? "Spectator Slots: {CURRENT} / {MAXIMUM} (FULL)"
                                        : "Spectator Slots: {CURRENT} / {MAXIMUM}"),
                         "{CURRENT}", std::to_string(s.spectatorPlayers)),
            "{MAXIMUM}", std::to_string(s.maxSpectatorPlayers));
    else if (s.spectatorPlayers >= 1)
        out[BrowserDetailSpectators] =
            replaceFirst(translated("Spectators: {COUNT}"), "{COUNT}", std::to_string(s.spectatorPlayers));
    // Only the width decides the word: 149 is SMALL, 150 to 319 is MEDIUM and 320 or more is
    // LARGE. The height appears in the dimensions but has no influence on the class.
    const char* size = s.mapW < 150 ? "SMALL" : s.mapW < 320 ? "MEDIUM" : "LARGE";
    out[BrowserDetailMapSize] =
        replaceFirst(replaceFirst(translated("Map size: {DIMENSIONS} ({SIZE})"), "{DIMENSIONS}",
                                  std::to_string(s.mapW) + "x" + std::to_string(s.mapH)),
                     "{SIZE}", translated(size));
    // Any negative ping reads as not responding, including the -2 of a server that is still to be
    // timed. Otherwise each limit belongs to the slower class: 99 is GREAT, 100 is OKAY, 200 is
    // LAGGY and 300 is BAD.
    if (s.ping < 0) {
        out[BrowserDetailPing] = translated("Ping: (Not Responding)");
    } else {
        const char* word = s.ping < 100 ? "GREAT" : s.ping < 200 ? "OKAY" : s.ping < 300 ? "LAGGY" : "BAD";
        out[BrowserDetailPing] =
            replaceFirst(replaceFirst(translated("Ping: {TIME}ms ({DESCRIPTION})"), "{TIME}", std::to_string(s.ping)),
                         "{DESCRIPTION}", translated(word));
    }
    // Only the values 2 and 0 have texts of their own. Any other state, unknown ones included, is
    // shown as a game in progress.
    const s16 state = static_cast<s16>(s.gameState);
    out[BrowserDetailState] =
        translated(state == 2 ? "GAME NOT STARTED" : state == 0 ? "BUILDING TIME" : "GAME IN PROGRESS");
    out[BrowserDetailDescription] = s.description;
    return out;
}

// --- Construction ------------------------------------------------------------------------

CServerBrowser::CServerBrowser(gui::IGUIEnvironment* env, s32 sizePreference_, s32 quickJoinMode_)
    : environment(env), quickJoinMode(quickJoinMode_), sizePreference(sizePreference_), nowMs(wallClockMs),
      token(std::make_shared<ServerBrowserToken>())
{
    // One browser at a time: an older one stops receiving here.
    g_active = this;
    // Settings, driver and environment may each be null, and an element that the layout lacks
    // leaves a null member. The methods below therefore test a pointer before using it, and new
    // code has to do the same.
    CGameSettings* settings = getGameSettings();
    video::IVideoDriver* driver = env ? env->getVideoDriver() : nullptr;
    if (env) {
        // The layout passes the checks every layout passes (no texture,
        // image, font or skin named, bounded size and nesting) before the
        // environment reads it, from memory.
        const char* const name = "GUI/guiBrowser.xml";
        CFileMatcher matcher;
        matcher.search(name);
        std::string text;
        if (matcher.getFirst().empty()) {
            say("Server browser: GUI/guiBrowser.xml could not be loaded");
        } else if (menugui::readLayoutFile(name, text)) {
            // The memory file reads straight from the text's buffer and does not free it (the last
            // argument is false). The text must therefore outlive the file, which is why the file
            // is dropped inside this block.
            io::IReadFile* file = env->getFileSystem()
                                      ? env->getFileSystem()->createMemoryReadFile(&text[0], s32(text.size()), name,
                                                                                   false)
                                      : nullptr;
            const bool loaded = file && env->loadGUI(file, nullptr);
            if (file)
                file->drop();
            if (!loaded)
                say("Server browser: GUI/guiBrowser.xml could not be loaded");
        }
        // This is the root of the whole GUI environment, not of the loaded layout, so every id
        // below is searched among all elements. It is set even when loading failed; the lookups
        // then simply find nothing of the layout.
        root = env->getRootGUIElement();
    }
    video::ITexture* menuItems = guiTexture(driver, "GUI/MenuItems.png");

    window = findElement<gui::IGUIElement>(root, BrowserWindow);
    if (window && driver) {
        // Centres the window on the screen and keeps its size. On a 1280 by 720 screen an 800 by
        // 600 window gets left 640 - 400 = 240 and top 360 - 300 = 60.
        const core::dimension2d<u32> screen = driver->getScreenSize();
        const core::rect<s32> rect = window->getRelativePosition();
        const s32 left = s32(screen.Width) / 2 - rect.getWidth() / 2;
        const s32 top = s32(screen.Height) / 2 - rect.getHeight() / 2;
        window->setRelativePosition(core::rect<s32>(left, top, left + rect.getWidth(), top + rect.getHeight()));
    }
    passwordWindow = findElement<gui::IGUIElement>(root, BrowserPasswordWindow);
    if (passwordWindow)
        passwordWindow->setText(fromUtf8(tr(toUtf8(passwordWindow->getText()))).c_str());

    // The layout's placeholders become the menus' own elements, with their
    // parent, id and rectangle.
    list = static_cast<CListBoxElement*>(replacePlaceholderElement(
        findElement<gui::IGUIElement>(root, BrowserList),
        [env](gui::IGUIElement* parent, const core::rect<s32>& rect, s32 id) {
            return addListBoxElement(env, parent, rect, id);
        }));
    if (list) {
        // Keeps the bar's left edge and makes it 35 pixels wide.
        core::rect<s32> bar = list->getScrollBarRect();
        bar.LowerRightCorner.X = bar.UpperLeftCorner.X + 35;
        list->setScrollBarRect(bar);
        list->setItemHeight(50);
        // While a quick join is pending the player can not pick a row by hand. QuickJoin enables
        // the list again as soon as it runs, whether it finds a server or not.
        if (quickJoinMode != 0)
            list->setEnabled(false);
        if (gui::IGUISpriteBank* bank = env->getSpriteBank("servers bank") ? env->getSpriteBank("servers bank")
                                                                             : env->addEmptySpriteBank("servers bank")) {
            // The bank belongs to the environment and is found by name, so it outlives this
            // browser. Filling it only while it has no texture keeps a second browser from adding
            // the same sprites again.
            if (bank->getTextureCount() == 0)
                if (video::ITexture* icons = guiTexture(driver, "GUI/server_icons.png")) {
                    const s32 w = s32(icons->getOriginalSize().Width);
                    // The picture is a column of square icons as wide as the picture itself: 16 by
                    // 96 pixels give 6 sprites. The test for a zero width guards the division.
                    // Sprite number j is the icon j squares from the top, so the order in the
                    // picture fixes the icon numbers that the rows use.
                    const s32 count = w > 0 ? s32(icons->getOriginalSize().Height) / w : 0;
                    bank->addTexture(icons);
                    for (s32 j = 0; j < count; ++j) {
                        bank->getPositions().push_back(core::rect<s32>(0, w * j, w, w * (j + 1)));
                        gui::SGUISprite sprite;
                        gui::SGUISpriteFrame frame;
                        frame.textureNumber = bank->getTextureCount() - 1;
                        frame.rectNumber = bank->getPositions().size() - 1;
                        sprite.Frames.push_back(frame);
                        bank->getSprites().push_back(sprite);
                    }
                }
            list->setSpriteBank(bank);
        }
    }

    refreshButton = findTyped<gui::IGUIButton>(root, BrowserRefresh, gui::EGUIET_BUTTON);
    setRefreshIcon();
    if (refreshButton) {
        refreshButton->setScaleImage(true);
        refreshButton->setUseAlphaChannel(true);
    }
    playButton = findTyped<gui::IGUIButton>(root, BrowserPlay, gui::EGUIET_BUTTON);
    spectateButton = findTyped<gui::IGUIButton>(root, BrowserSpectate, gui::EGUIET_BUTTON);
    // Both join buttons start disabled because no server is selected yet; ShowServerDetails is
    // what enables them.
    if (playButton) {
        playButton->setText(fromUtf8(tr("Play")).c_str());
        playButton->setEnabled(false);
    }
    if (spectateButton) {
        spectateButton->setText(fromUtf8(tr("Spectate")).c_str());
        spectateButton->setEnabled(false);
    }

    sortBox = findTyped<gui::IGUIComboBox>(root, BrowserSort, gui::EGUIET_COMBO_BOX);
    if (sortBox) {
        sortBox->setText(fromUtf8(tr(toUtf8(sortBox->getText()))).c_str());
        sortBox->clear();
        // An item's position is the sort index that is stored in g_filtersort and handed to the
        // sort functions. Reordering or inserting an entry changes the meaning of saved settings
        // and must be matched in the sort constants.
        for (const char* item : {"Ping", "Player Count", "Game Mode", "Map Size", "Server Name", "Favorites Only"})
            sortBox->addItem(fromUtf8(tr(item)).c_str());
        sortBox->setSelected(settings ? std::clamp(settings->g_filtersort, 0, ServerSortCount - 1) : 1);
        sortBox->setMaxSelectionRows(6);
    }

    detailsPanel = findElement<gui::IGUIElement>(root, BrowserDetails);
    if (detailsPanel)
        detailsPanel->setVisible(false);
    minimapImage = static_cast<CImageElement*>(replacePlaceholderElement(
        findElement<gui::IGUIElement>(root, BrowserMinimap),
        [env](gui::IGUIElement* parent, const core::rect<s32>& rect, s32 id) {
            return addImageElement(env, parent, rect, id);
        }));
    // Later children are drawn over earlier ones, so this element is raised only after the
    // placeholders above have been replaced.
    if (gui::IGUIElement* front = findElement<gui::IGUIElement>(root, 10024))
        if (front->getParent())
            front->getParent()->bringToFront(front);

    if (gui::IGUIStaticText* help = findTyped<gui::IGUIStaticText>(root, BrowserHelp, gui::EGUIET_STATIC_TEXT)) {
        const char* texts[] = {
            "YELLOW = official server", "WHITE = vanilla server", "BLUE = modded server",
            "Instant Search: searches for servers containing the query in the server name, description, game mode, "
            "IP address, or any player on the server (exact match only for players).",
            "e.g. type Juniper to find every server Juniper is playing on, or that has Juniper in its name or "
            "description.",
            "Players (%) slider: Use this to set the min and max percent full you want servers to be.",
            "e.g. set it to 1% min and 99% max to find servers that are not empty and not full, or set it to 50% to "
            "100% to find servers that are 'at least half full'.",
            "Map Preview can be dragged with the mouse."};
        // The first two colour lines are followed by a single line break, the later paragraphs by
        // an empty line, and the last one by nothing.
        std::string text = "\n";
        const size_t count = sizeof(texts) / sizeof(texts[0]);
        for (size_t i = 0; i < count; ++i) {
            text += tr(texts[i]);
            if (i < 2)
                text += "\n";
            else if (i + 1 < count)
                text += "\n\n";
        }
        help->setText(fromUtf8(text).c_str());
    }
    for (s32 id : {10033, 10030})
        if (gui::IGUIElement* element = findElement<gui::IGUIElement>(root, id))
            element->setText(fromUtf8(tr(toUtf8(element->getText()))).c_str());
    noSelectionPanel = findElement<gui::IGUIElement>(root, BrowserNoSelection);
    searchEdit = findTyped<gui::IGUIEditBox>(root, BrowserSearch, gui::EGUIET_EDIT_BOX);
    if (searchEdit) {
        // The translated layout text doubles as the mark of an unused search box: FillList takes a
        // box with exactly this text as an empty search, and the focus events remove it and put it
        // back. It must stay equal to what the box shows.
        searchPlaceholder = fromUtf8(tr(toUtf8(searchEdit->getText()))).c_str();
        searchEdit->setText(searchPlaceholder.c_str());
    }
    clearSearchButton = findElement<gui::IGUIElement>(root, BrowserClearSearch);
    if (clearSearchButton && clearSearchButton->getParent())
        clearSearchButton->getParent()->bringToFront(clearSearchButton);

    // The general entry has to stay first, because FillGameModeCombo falls back to index 0 when
    // the saved mode is not in the list.
    gameModes = {"All Gamemodes", "Challenge", "CTF", "Team Deathmatch", "TTH"};
    gameModeBox = findTyped<gui::IGUIComboBox>(root, BrowserGameMode, gui::EGUIET_COMBO_BOX);
    if (settings) {
        // The combo box finds the saved mode by its exact name, so an empty setting and "All" are
        // turned into the name of the first entry. Any other saved mode is offered to the list
        // now, so that it can be selected before a server with that mode has been seen.
        if (settings->g_filtermode.empty() || settings->g_filtermode == "All")
            settings->g_filtermode = "All Gamemodes";
        else
            AddGameMode(settings->g_filtermode);
    }
    FillGameModeCombo();
    if (gameModeBox)
        gameModeBox->setMaxSelectionRows(5);

    // Kept beside the bar's own values: currentFilters falls back to these two numbers when the
    // layout has no range bar.
    rangeLower = settings ? std::clamp(settings->g_filterplayerlower, 0, 100) : 0;
    rangeUpper = settings ? std::clamp(settings->g_filterplayerupper, 0, 100) : 100;
    playersRange = static_cast<CRangeScrollBar*>(replacePlaceholderElement(
        findElement<gui::IGUIElement>(root, BrowserRange),
        [env](gui::IGUIElement* parent, const core::rect<s32>& rect, s32 id) {
            return addRangeScrollBar(env, parent, rect, id, true);
        }));
    if (playersRange) {
        playersRange->setMin(0);
        playersRange->setMax(100);
        playersRange->setValue1(rangeLower);
        playersRange->setValue2(rangeUpper);
    }
    lowerText = findTyped<gui::IGUIStaticText>(root, BrowserLowerText, gui::EGUIET_STATIC_TEXT);
    upperText = findTyped<gui::IGUIStaticText>(root, BrowserUpperText, gui::EGUIET_STATIC_TEXT);
    if (lowerText)
        lowerText->setText(fromUtf8(std::to_string(rangeLower) + "%").c_str());
    if (upperText)
        upperText->setText(fromUtf8(std::to_string(rangeUpper) + "%").c_str());

    // The clamp matters because the state indexes the three filter icons directly a few lines
    // further down. A settings file may hold any number.
    moddedFilter = settings ? std::clamp(settings->g_filtergold, 0, 2) : 2;
    passwordFilter = settings ? std::clamp(settings->g_filterpass, 0, 2) : 2;
    moddedButton = findTyped<gui::IGUIButton>(root, BrowserModded, gui::EGUIET_BUTTON);
    passwordButton = findTyped<gui::IGUIButton>(root, BrowserPassword, gui::EGUIET_BUTTON);
    for (auto [button, text, state] : {std::make_tuple(moddedButton, "Modded", moddedFilter),
                                       std::make_tuple(passwordButton, "Password", passwordFilter)})
        if (button) {
            button->setText(fromUtf8(tr(text)).c_str());
            button->setScaleImage(false);
            button->setUseAlphaChannel(true);
            if (menuItems)
                button->setImage(menuItems, kFilterIcons[state]);
        }

    passwordEdit = findTyped<gui::IGUIEditBox>(root, BrowserPasswordEdit, gui::EGUIET_EDIT_BOX);
    if (passwordEdit) {
        passwordEdit->setDrawBorder(true);
        passwordEdit->setPasswordBox(true, L'*');
    }

    // The favourites must be read before the first request. RequestServerList starts by saving
    // them, so a request made earlier would overwrite the file with an empty set.
    favourites = readFavourites(serverBrowserHooks().favouritesPath);
    if (settings && settings->g_filtersort == 0)
        settings->g_filtersort = 1;

    if (ServerBrowserSupport* support = getServerBrowserSupport()) {
        // The hooks go through g_active and capture no pointer to this browser, because they stay
        // installed in the pinger after it is destroyed. A quick join is due only when a browser
        // exists, its list has been received and shown, and its mode is not 0.
        support->pinger.quickJoinDue = [] {
            ServerBrowserSupport* s = getServerBrowserSupport();
            bool received = false;
            if (s) {
                std::lock_guard<std::mutex> lock(s->listMutex);
                received = s->listReceived;
            }
            return g_active && received && g_active->quickJoinMode != 0;
        };
        support->pinger.runQuickJoin = [] {
            if (g_active)
                g_active->QuickJoin();
        };
        support->pinger.refreshList = [] {
            if (g_active)
                g_active->FillList();
        };
    }
    // Comes last because it reads the combo boxes, the range and the filter states prepared above.
    // Passing true has every listed server with a numeric address timed afresh.
    RequestServerList(true);
}

CServerBrowser::~CServerBrowser()
{
    {
        // After this block a reply handler that takes the lock sees a dead browser and raises no
        // flag for it. The token itself lives on for as long as a pending reply holds its shared
        // pointer.
        std::lock_guard<std::mutex> lock(token->mutex);
        token->alive = false;
    }
    // The pinger's hooks stay: they find no browser now. (Quick join may be
    // destroying this browser from inside one of them.)
    if (g_active == this)
        g_active = nullptr;
    // The preview's texture goes from the driver with the browser (an image
    // element still showing it keeps its own reference). Only a texture the
    // current driver still lists is removed.
    CGraphics* graphics = getGraphics();
    video::IVideoDriver* driver = graphics ? graphics->getVideoDriver() : nullptr;
    if (minimapTexture && driver)
        for (u32 i = 0; i < driver->getTextureCount(); ++i)
            if (driver->getTextureByIndex(i) == minimapTexture) {
                driver->removeTexture(minimapTexture);
                break;
            }
    minimapTexture = nullptr;
}

std::string CServerBrowser::tr(const std::string& text) const { return translated(text); }

// Gives the refresh button its icon back and removes the waiting text that RequestServerList puts
// there. FillList calls this each time it runs, even if the rows can not be built.
void CServerBrowser::setRefreshIcon()
{
    if (!refreshButton)
        return;
    refreshButton->setText(L"");
    video::ITexture* menuItems = guiTexture(environment ? environment->getVideoDriver() : nullptr, "GUI/MenuItems.png");
    if (menuItems)
        refreshButton->setImage(menuItems, kRefreshIcon);
}

// Clamps the state itself, so that a caller can not index past the three icons.
void CServerBrowser::setFilterImage(gui::IGUIButton* button, s32 state)
{
    video::ITexture* menuItems = guiTexture(environment ? environment->getVideoDriver() : nullptr, "GUI/MenuItems.png");
    if (button && menuItems)
        button->setImage(menuItems, kFilterIcons[std::clamp(state, 0, 2)]);
}

// --- Filters and the request ----------------------------------------------------------------

void CServerBrowser::AddGameMode(const std::string& name)
{
    // Names come from the listed servers, so their number is bounded and names of fewer than two
    // bytes are dropped.
    if (name.size() < 2 || gameModes.size() >= kMaxGameModes)
        return;
    // The lower-case keys are built on demand, as the constructor fills only the names. Afterwards
    // both containers grow by one together, so equal sizes mean that the keys are current. Code
    // that changes gameModes directly should change its size or clear the keys, or the test misses
    // it.
    if (gameModeKeys.size() != gameModes.size()) {
        gameModeKeys.clear();
        for (const std::string& mode : gameModes)
            gameModeKeys.insert(lowerAscii(mode));
    }
    // Case does not make a new mode: after "CTF", a server's "ctf" is refused here and the first
    // spelling stays.
    if (!gameModeKeys.insert(lowerAscii(name)).second)
        return;
    gameModes.push_back(name);
}

void CServerBrowser::FillGameModeCombo()
{
    // The box shows translated texts, while filters and settings use the untranslated names, hence
    // the two maps. If two modes translate to the same text, the later one wins when the text is
    // turned back into a mode.
    modeToText.clear();
    textToMode.clear();
    for (const std::string& name : gameModes) {
        const std::string text = tr(name);
        modeToText[name] = text;
        textToMode[text] = name;
    }
    if (!gameModeBox)
        return;
    CGameSettings* settings = getGameSettings();
    gameModeBox->clear();
    // Clearing the box loses its selection, so it is restored from the saved mode. A caller that
    // changes the mode has to write the setting before the box is refilled, otherwise the old
    // choice returns.
    s32 selected = 0;
    for (size_t i = 0; i < gameModes.size(); ++i) {
        gameModeBox->addItem(fromUtf8(modeToText[gameModes[i]]).c_str(), 0);
        if (settings && gameModes[i] == settings->g_filtermode)
            selected = static_cast<s32>(i);
    }
    gameModeBox->setSelected(selected);
}

// Leaves the ping order when the player changes a filter. Only the combo box is changed here:
// RequestServerList reads its sort index from the box, and FillList copies that index into the
// setting.
void CServerBrowser::SelectGameModeSortIfPing()
{
    CGameSettings* settings = getGameSettings();
    if (settings && settings->g_filtersort == 0 && sortBox)
        sortBox->setSelected(SortByGameMode);
}

// Collects the filters from the controls, falling back to the stored range where there is no bar.
// A combo text without a known mode leaves the game mode at its default. The quick-join presets
// are applied last, on top of what the controls say.
ServerFilters CServerBrowser::currentFilters() const
{
    ServerFilters filters;
    filters.modded = moddedFilter;
    filters.password = passwordFilter;
    filters.lower = playersRange ? std::clamp(playersRange->getLowerValue(), 0, 100) : rangeLower;
    filters.upper = playersRange ? std::clamp(playersRange->getUpperValue(), 0, 100) : rangeUpper;
    filters.quickJoinMode = quickJoinMode;
    if (gameModeBox && gameModeBox->getSelected() >= 0) {
        const std::string text = toUtf8(gameModeBox->getItem(u32(gameModeBox->getSelected())));
        const auto found = textToMode.find(text);
        if (found != textToMode.end())
            filters.gameMode = found->second;
    }
    applyQuickJoinPresets(filters);
    return filters;
}

// Empties the list and sends the current filters to the web API. With repingAll false, pings known
// from the present list are carried over and only untimed servers are queued. The call returns at
// once; the rows come back when Update finds the token's listReady flag.
void CServerBrowser::RequestServerList(bool repingAll)
{
    // One request at a time.
    if (waiting)
        return;
    ServerBrowserSupport* support = getServerBrowserSupport();
    if (support) {
        std::lock_guard<std::mutex> lock(support->listMutex);
        // Keeps quickJoinDue from choosing out of the previous list: it answers no until Update
        // has shown the new one.
        support->listReceived = false;
    }
    SaveFavorites();
    if (list)
        list->clear();
    // The rows run parallel to the list box: entry i holds the address key of the server shown at
    // index i. Both must be cleared and filled together, or a click would reach another server.
    rows.clear();
    {
        std::lock_guard<std::mutex> lock(token->mutex);
        // Drops a flag that Update has not taken yet, so that an earlier result is not mistaken
        // for the answer to this request.
        token->listReady = false;
    }
    if (support && repingAll)
        support->pinger.clear();
    // The quick-join presets become the filter state.
    if (quickJoinMode >= 1 && quickJoinMode <= 7) {
        // Modes 1 to 7 set the password state to 0 and the modded state to 2, except mode 7, which
        // sets it to 1. The members are changed, so these states still hold for requests made
        // after the quick join has ended.
        moddedFilter = quickJoinMode == 7 ? 1 : 2;
        passwordFilter = 0;
    }
    const std::string filters = serverListFilters(currentFilters());
    APIClient* api = getAPIClient();
    // Read here on the main thread, because the reply handler runs on the web worker and must not
    // ask a GUI element.
    const s32 sortIndex = sortBox ? sortBox->getSelected() : SortByPlayerCount;
    // The callback holds the token and not this browser, which may be destroyed before the reply
    // comes.
    std::shared_ptr<ServerBrowserToken> held = token;
    const s32 id = api ? api->getServers(filters, 0, false,
                                         [held, repingAll, sortIndex](const APIServerList* reply) {
                                             OnServerListReceived(held, repingAll, sortIndex, reply);
                                         })
                       : -1;
    // Nothing was sent, so waiting stays false and the refresh button keeps its icon: the player
    // can try again at once.
    if (id == -1) {
        say("Server browser: the server list could not be requested");
        return;
    }
    // It does no harm if the reply has already arrived by now. The handler only raises a flag in
    // the token, and waiting is set back by Update, which runs on this same thread.
    waiting = true;
    if (refreshButton) {
        refreshButton->setImage(nullptr);
        refreshButton->setText(fromUtf8(tr(kWaiting)).c_str());
    }
    if (list)
        list->clear();
    rows.clear();
    // Forgets the last click, so that the first click in the new list can not count as the second
    // half of a double click on a row of the old one.
    lastRow = -1;
    lastClickMs = 0;
}

void CServerBrowser::SaveFavorites() { writeFavourites(serverBrowserHooks().favouritesPath, favourites); }

// --- The answers (web worker) -------------------------------------------------------------------

void CServerBrowser::OnServerListReceived(const std::shared_ptr<ServerBrowserToken>& token, bool repingAll,
                                          s32 sortIndex, const APIServerList* reply)
{
    {
        // Only the flag depends on the browser being alive. The shared list is replaced below in
        // either case, because it does not belong to this browser.
        std::lock_guard<std::mutex> lock(token->mutex);
        if (token->alive)
            token->listReady = false;
    }
    ServerBrowserSupport* support = getServerBrowserSupport();
    if (!support)
        return;
    // The old pings are copied under the lock, so that building and sorting the new list need not
    // hold it while the main thread waits.
    std::map<u64, s16> oldPings;
    if (!repingAll) {
        std::lock_guard<std::mutex> lock(support->listMutex);
        oldPings = pingsOf(support->servers);
    }
    // The new list is built and sorted here, outside the lock, and swapped in once.
    if (reply && reply->beyondBound)
        say(serverListCutLine(reply->beyondBound));
    std::vector<APIServer> fresh = buildReceivedList(reply, repingAll ? nullptr : &oldPings, sortIndex);
    std::vector<std::pair<u32, u16>> toPing;
    for (const APIServer& server : fresh)
        if (repingAll || server.ping == -2) {
            // Numeric addresses only: a listed host name would hold this
            // worker, and every request behind it, in a name lookup.
            u32 address = 0;
            if (isDottedQuad(server.serverIPv4Address) && CNet::StringToAddress(server.serverIPv4Address, address))
                toPing.emplace_back(address, server.serverPort);
        }
    // Counted before the swap: afterwards this vector holds the old list.
    const size_t received = fresh.size();
    {
        std::lock_guard<std::mutex> lock(support->listMutex);
        support->servers.swap(fresh);
    }
    // The old entries go outside the lock.
    fresh.clear();
    for (const auto& [address, port] : toPing) {
        {
            // Looked at again before each address, so a browser destroyed meanwhile ends the
            // queueing early. The inner block releases the token's lock before the pinger is
            // called.
            std::lock_guard<std::mutex> lock(token->mutex);
            if (!token->alive)
                break;
        }
        support->pinger.add(address, port);
    }
    // The test and the flag share one lock, so the destructor can not slip in between them. The
    // flag is raised only after the new list is in place, because Update reads that list as soon
    // as it sees the flag.
    std::lock_guard<std::mutex> lock(token->mutex);
    if (!token->alive) {
        say(kDestroyedEarly);
        return;
    }
    say("Servers received " + std::to_string(received));
    token->listReady = true;
}

void CServerBrowser::OnMinimapReceived(const std::shared_ptr<ServerBrowserToken>& token, u64 key,
                                       const APITokenResponse* reply)
{
    // The picture is stored under the server's key even if the browser has gone. The flag is
    // raised for an empty reply too; UpdateMinimap then decides by the stored bytes whether there
    // is anything to show.
    if (ServerBrowserSupport* support = getServerBrowserSupport())
        if (reply && !reply->body.empty())
            support->storeMinimap(key, reply->body);
    std::lock_guard<std::mutex> lock(token->mutex);
    if (!token->alive) {
        say(kDestroyedEarly);
        return;
    }
    token->minimapReady = true;
}

// Main-thread end of both web replies. Swapping the flags with false reads and clears them under
// one lock, so a reply that arrives during the work below is kept for the next call.
void CServerBrowser::Update()
{
    bool listReady = false, minimapReady = false;
    {
        std::lock_guard<std::mutex> lock(token->mutex);
        std::swap(listReady, token->listReady);
        std::swap(minimapReady, token->minimapReady);
    }
    if (listReady) {
        waiting = false;
        // Called without listMutex, since FillList locks that mutex itself and a std::mutex can
        // not be locked twice by one thread. listReceived follows afterwards, so a quick join can
        // start only once the rows are there.
        FillList();
        if (ServerBrowserSupport* support = getServerBrowserSupport()) {
            std::lock_guard<std::mutex> lock(support->listMutex);
            support->listReceived = true;
        }
    }
    if (minimapReady)
        UpdateMinimap();
}

// --- The list (main thread) ------------------------------------------------------------------------

void CServerBrowser::FillList()
{
    // Rebuilds the rows from the shared list without a web request. The list is sorted in place
    // and the rows are built under its mutex; the GUI is then filled from those local copies with
    // the mutex released. The pinger's refresh hook, the search box and the sort box all lead
    // here.
    setRefreshIcon();
    if (!sortBox)
        return;
    CGameSettings* settings = getGameSettings();
    const s32 sortIndex = sortBox->getSelected();
    if (settings)
        settings->g_filtersort = sortIndex;
    std::string search;
    // A box that still shows its placeholder counts as no search. The text is lower-cased once
    // here before it goes to the row builder.
    if (searchEdit) {
        const std::wstring text = searchEdit->getText();
        if (!text.empty() && text != searchPlaceholder)
            search = lowerAscii(toUtf8(core::stringw(text.c_str())));
    }
    ServerRows built;
    std::vector<std::string> modes;
    if (ServerBrowserSupport* support = getServerBrowserSupport()) {
        std::lock_guard<std::mutex> lock(support->listMutex);
        sortServers(support->servers, sortIndex);
        built = buildServerRows(support->servers, sortIndex, search, favourites);
        // The modes are copied out so that AddGameMode and the translations can run after the lock
        // is released.
        modes.reserve(support->servers.size());
        for (const APIServer& server : support->servers)
            modes.push_back(server.gameMode);
    }
    rows.clear();
    if (list) {
        list->clear();
        for (const ServerRow& row : built.rows) {
            const u32 index = list->addItem(fromUtf8(row.name).c_str(), row.icons[0]);
            list->setItemText(index, fromUtf8(std::to_string(row.key)).c_str());
            list->setItemIcons(index, row.icons[0], row.icons[1], row.icons[2], row.icons[3], row.icons[4],
                               row.icons[5]);
            list->setItemOverrideColor(index, video::SColor(row.colour));
            if (row.textColour)
                list->setItemOverrideColor(index, gui::EGUI_LBC_TEXT, video::SColor(row.textColour));
        }
    }
    // Pushed in the same order as the list items above, which keeps index i the same server in
    // both.
    for (const ServerRow& row : built.rows)
        rows.push_back(row.key);
    for (const std::string& mode : modes)
        AddGameMode(mode);
    if (window)
        window->setText(fromUtf8(replaceFirst(replaceFirst(tr("{SERVERS} servers with {PLAYERS} players"),
                                                           "{SERVERS}", std::to_string(rows.size())),
                                              "{PLAYERS}", std::to_string(built.playerTotal)))
                            .c_str());
    // Refilled last, so that modes met for the first time in this list can be picked as well.
    FillGameModeCombo();
}

// Turns a row into a copy of its server by searching the shared list for the row's key. False
// means no selection (-1), a row out of range, or a server that has left the list since. A copy is
// handed out because a pointer would be worthless once the lock is released.
bool CServerBrowser::FindServerByRow(s32 row, APIServer& out) const
{
    if (row < 0 || size_t(row) >= rows.size())
        return false;
    ServerBrowserSupport* support = getServerBrowserSupport();
    if (!support)
        return false;
    std::lock_guard<std::mutex> lock(support->listMutex);
    for (const APIServer& server : support->servers)
        if (serverAddressKey(server) == rows[size_t(row)]) {
            out = server;
            return true;
        }
    return false;
}

// Reacts to a click on a row: a click on the star changes the favourites, a quick second click on
// the same row joins, and any other accepted click shows the details and asks for the map picture.
void CServerBrowser::OnSelectionChanged(bool onStar)
{
    const s32 row = list ? list->getSelected() : -1;
    if (row < 0) {
        if (playButton)
            playButton->setEnabled(false);
        if (spectateButton)
            spectateButton->setEnabled(false);
        return;
    }
    APIServer entry;
    const bool found = FindServerByRow(row, entry);
    if (onStar && found) {
        const u64 key = rows[size_t(row)];
        // Holds the state after the click, and icon 0 marks a favourite. A row with icon 1 is
        // therefore added to the set and changes to icon 0; the next click on its star takes it
        // out again and restores icon 1. The set is saved at once.
        const bool favourite = list->getIcon(u32(row)) != 0;
        if (favourite)
            favourites.insert(key);
        else
            favourites.erase(key);
        list->setItemIcon(u32(row), favourite ? 0 : 1);
        SaveFavorites();
    }
    if (size_t(row) >= rows.size()) {
        lastRow = -1;
        return;
    }
    const u64 now = nowMs ? nowMs() : wallClockMs();
    if (row == lastRow) {
        // Second click on the same row: after 150 ms it joins, after 800 ms it is ignored, and
        // after 2000 ms it loads the details and the picture again. Ignored clicks do not move
        // lastClickMs, so the time always runs from the last accepted click. The difference is
        // unsigned: if the clock was set back it becomes huge and counts as a late click.
        const u64 d = now - lastClickMs;
        if (d <= 199) {
            Connect(nullptr);
            return;
        }
        if (d < 2000)
            return;
    }
    if (found) {
        {
            // A picture that arrived for the previous selection no longer needs to be shown.
            std::lock_guard<std::mutex> lock(token->mutex);
            token->minimapReady = false;
        }
        if (APIClient* api = getAPIClient()) {
            // As with the list request, the callback gets the token and the server's key but no
            // pointer to the browser, so it may run after the browser is gone.
            std::shared_ptr<ServerBrowserToken> held = token;
            const u64 key = serverAddressKey(entry);
            api->getServerMinimap(entry.serverIPv4Address, entry.serverPort, key,
                                  [held, key](const APITokenResponse* reply) { OnMinimapReceived(held, key, reply); });
        }
    }
    lastRow = row;
    lastClickMs = now;
    if (found) {
        ShowServerDetails(entry);
        // The password box appears only for servers that need one and is filled with the password
        // the network object holds now. Selecting a server without a password hides it again.
        if (passwordWindow) {
            passwordWindow->setVisible(entry.password);
            if (entry.password && passwordEdit)
                if (CNet* net = getNet())
                    passwordEdit->setText(fromUtf8(net->cl_password).c_str());
        }
    }
}

// Fills the panel from serverDetailTexts, skipping ids for which the layout has no static text.
// Only here are Play and Spectate enabled, since from now on there is a server for them to join.
void CServerBrowser::ShowServerDetails(const APIServer& server)
{
    const std::map<s32, std::string> texts = serverDetailTexts(server);
    for (const auto& [id, text] : texts) {
        gui::IGUIStaticText* element = findTyped<gui::IGUIStaticText>(root, id, gui::EGUIET_STATIC_TEXT);
        if (!element)
            continue;
        const bool centred = id == BrowserDetailMode || id == BrowserDetailState;
        element->setTextAlignment(centred ? gui::EGUIA_CENTER : gui::EGUIA_UPPERLEFT, gui::EGUIA_CENTER);
        element->setText(fromUtf8(text).c_str());
        if (id == BrowserDetailSpectators)
            element->setVisible(!text.empty());
    }
    if (playButton)
        playButton->setEnabled(true);
    if (spectateButton)
        spectateButton->setEnabled(true);
    if (detailsPanel)
        detailsPanel->setVisible(true);
    if (noSelectionPanel)
        noSelectionPanel->setVisible(false);
}

// Shows the stored picture of the server selected now, which need not be the one whose reply
// raised the flag. When that server has no picture yet, the preview is left as it is.
void CServerBrowser::UpdateMinimap()
{
    APIServer entry;
    if (!list || !FindServerByRow(list->getSelected(), entry))
        return;
    std::vector<u8> bytes;
    if (ServerBrowserSupport* support = getServerBrowserSupport()) {
        std::lock_guard<std::mutex> lock(support->listMutex);
        for (const APIServer& server : support->servers)
            if (serverAddressKey(server) == serverAddressKey(entry)) {
                bytes = server.minimapData;
                break;
            }
    }
    if (bytes.size() < 8 || !minimapImage || !environment)
        return;
    video::IVideoDriver* driver = environment->getVideoDriver();
    // Outside bytes: only the image reader decodes them, within its limits.
    ArgbImage image;
    std::string error;
    if (!decodePngImage(bytes.data(), bytes.size(), image, error)) {
        say("Minimap of " + entry.serverIPv4Address + ":" + std::to_string(entry.serverPort) +
            " not shown: " + error);
        return;
    }
    video::ITexture* old = minimapTexture;
    // The order matters: the image element lets go of the old texture before the driver removes
    // it, and the old one leaves the driver before the new one takes the same name. If the upload
    // fails, the preview is left empty and the member null.
    minimapImage->setImage(nullptr);
    minimapTexture = nullptr;
    if (old && driver)
        driver->removeTexture(old);
    minimapTexture = makeTextureFromImage(driver, image, "::dummyMinimap.png");
    if (!minimapTexture)
        return;
    minimapImage->setImage(minimapTexture);
    minimapImage->setScaleImage(false);
    // The middle of a map larger than the preview. The listed map size and
    // the picture come from the server: the offset stays inside the picture.
    minimapOffsetX = entry.mapW > 300 ? (s32(entry.mapW) - 300) / 2 : 0;
    minimapOffsetY = entry.mapH > 117 ? (s32(entry.mapH) - 117) / 2 : 0;
    // Example: a listed map of 400 by 200 gives the offsets 50 and 41. If the picture is only 320
    // by 150, the largest offsets are 20 and 33, and these are used. A picture smaller than the
    // preview gets 0.
    minimapOffsetX = std::clamp(minimapOffsetX, 0, std::max(s32(image.width) - 300, 0));
    minimapOffsetY = std::clamp(minimapOffsetY, 0, std::max(s32(image.height) - 117, 0));
    minimapImage->setImageOffset(minimapOffsetX, minimapOffsetY);
}

// --- Joining -------------------------------------------------------------------------------------------

void CServerBrowser::Connect(const APIServer* entry)
{
    // A null entry stands for the selected row. The server is copied into a local, because its
    // address and port are still needed after this browser has been destroyed further down.
    APIServer chosen;
    if (entry)
        chosen = *entry;
    else if (!list || !FindServerByRow(list->getSelected(), chosen))
        return;
    const std::string text = replaceFirst(tr("Connecting to {SERVER}..."), "{SERVER}", chosen.serverName);
    // This refers to the process-wide hooks and not to a member, so it stays valid after the
    // browser is gone.
    ServerBrowserHooks& hooks = serverBrowserHooks();
    if (hooks.showPopup)
        hooks.showPopup(text);
    say(text);
    const std::string address = chosen.serverIPv4Address;
    const u16 port = chosen.serverPort;
    // Leaving the menus destroys this browser: nothing of it is used after.
    if (hooks.leaveMenus)
        hooks.leaveMenus();
    else if (owner)
        owner->DestroyServerBrowser();
    // The previous session's players and respawn queue go before the join
    // (leaving the menus clears them only where a connection was open).
    if (const MainMenuEnvironment& env = mainMenuEnvironment(); env.resetLocalState)
        env.resetLocalState();
    // A connect hook takes the place of the direct join below, together with its address check.
    if (hooks.connect) {
        hooks.connect(address, port);
        return;
    }
    CNet* net = getNet();
    u32 ipv4 = 0;
    // Only numeric addresses are joined directly; a host name is reported and refused, so no name
    // lookup takes place here.
    if (!net || !isDottedQuad(address) || !CNet::StringToAddress(address, ipv4)) {
        say("Server browser: the listed address " + address + " can not be joined");
        return;
    }
    net->client_Connect(ipv4, port, net->joinAsSpectator);
}

void CServerBrowser::QuickJoin()
{
    if (quickJoinMode == 0)
        return;
    // Cleared first, so that the pinger's quickJoinDue hook answers no from now on and the quick
    // join runs once only.
    quickJoinMode = 0;
    if (list)
        list->setEnabled(true);
    std::vector<APIServer> chosen;
    if (ServerBrowserSupport* support = getServerBrowserSupport()) {
        // The choice is made on a copy, so the list's mutex is free while the servers are
        // compared.
        std::vector<APIServer> snapshot;
        {
            std::lock_guard<std::mutex> lock(support->listMutex);
            snapshot = support->servers;
        }
        chosen = chooseQuickJoin(snapshot, sizePreference, &support->blockList);
    }
    if (chosen.empty()) {
        if (environment)
            environment->addMessageBox(
                fromUtf8(tr("No appropriate game found, sorry!")).c_str(),
                fromUtf8(tr("No active, low ping game was found meeting your criteria.\nTry Adjusting the criteria, "
                            "or pick a game manually through the server browser.\n\nGames with more players will "
                            "usually be up the top of the browser.\n\nIf you can't find any servers, please check "
                            "your internet connection!"))
                    .c_str(),
                true, gui::EMBF_OK, nullptr, -1, nullptr);
        return;
    }
    std::vector<std::string> names;
    for (const APIServer& server : chosen)
        names.push_back(server.serverName);
    // Joins the first choice. Connect may destroy this browser, so the lines after it may use
    // local variables only. The names are printed without control characters because they come
    // from the servers.
    Connect(&chosen.front());
    for (const std::string& name : names)
        std::printf("%s\n", stripControlCharacters(name).c_str());
}

// --- Events ----------------------------------------------------------------------------------------------

bool CServerBrowser::OnEvent(const SEvent& event)
{
    // Events are told apart by the id of the element that sent them and then by their type. True
    // means that the event is used up; false lets it travel on to other handlers.
    if (event.EventType != EET_GUI_EVENT || !event.GUIEvent.Caller)
        return false;
    const s32 id = event.GUIEvent.Caller->getID();
    // The range bar's own event types lie beyond the engine's enumeration.
    const s32 type = guiEventType(event.GUIEvent);
    CGameSettings* settings = getGameSettings();
    switch (id) {
    case BrowserRefresh:
        if (type != gui::EGET_BUTTON_CLICKED)
            return false;
        RequestServerList(true);
        return true;
    case BrowserModded:
    case BrowserPassword: {
        if (type != gui::EGET_BUTTON_CLICKED)
            return false;
        SelectGameModeSortIfPing();
        // The reference lets one branch serve both buttons. Each click steps the state 0, 1, 2 and
        // back to 0, then updates the setting and the icon. The request comes last, because it
        // reads the changed state.
        s32& state = id == BrowserModded ? moddedFilter : passwordFilter;
        state = (state + 1) % 3;
        if (settings)
            (id == BrowserModded ? settings->g_filtergold : settings->g_filterpass) = state;
        setFilterImage(id == BrowserModded ? moddedButton : passwordButton, state);
        RequestServerList(false);
        return true;
    }
    case BrowserGameMode: {
        if (type != gui::EGET_COMBO_BOX_CHANGED || !gameModeBox)
            return false;
        SelectGameModeSortIfPing();
        std::string name = "All Gamemodes";
        if (gameModeBox->getSelected() >= 0) {
            const auto found = textToMode.find(toUtf8(gameModeBox->getItem(u32(gameModeBox->getSelected()))));
            if (found != textToMode.end())
                name = found->second;
        }
        // Written before the list is rebuilt, because FillGameModeCombo takes the selection back
        // from this setting. A text without a known mode is saved as the general entry.
        if (settings)
            settings->g_filtermode = name;
        RequestServerList(true);
        return true;
    }
    case BrowserRange: {
        if (!playersRange || event.GUIEvent.Caller != playersRange)
            return false;
        // Both events update the two stored bounds, but only the release sends a request and
        // writes the settings. Dragging a thumb therefore does not start a request at every step.
        if (type != gui::EGET_SCROLL_BAR_CHANGED && type != EGET_RANGE_BAR_RELEASED)
            return false;
        rangeLower = std::clamp(playersRange->getLowerValue(), 0, 100);
        rangeUpper = std::clamp(playersRange->getUpperValue(), 0, 100);
        if (type == gui::EGET_SCROLL_BAR_CHANGED) {
            // A thumb moves: the texts follow it.
            if (lowerText)
                lowerText->setText(fromUtf8(std::to_string(rangeLower) + "%").c_str());
            if (upperText)
                upperText->setText(fromUtf8(std::to_string(rangeUpper) + "%").c_str());
            return true;
        }
        // The thumb was let go: the new range is asked for and kept.
        SelectGameModeSortIfPing();
        RequestServerList(false);
        if (settings) {
            settings->g_filterplayerlower = rangeLower;
            settings->g_filterplayerupper = rangeUpper;
        }
        return true;
    }
    case BrowserSearch:
        if (!searchEdit)
            return false;
        // Each change of the text filters the list already held, without asking the web API again.
        if (type == gui::EGET_EDITBOX_CHANGED) {
            SelectGameModeSortIfPing();
            FillList();
            return true;
        }
        // Empties the box only if it still shows the placeholder, so that a search typed earlier
        // survives a return to the box.
        if (type == gui::EGET_ELEMENT_FOCUSED) {
            if (searchPlaceholder == searchEdit->getText()) {
                searchEdit->setText(L"");
                searchEdit->enableOverrideColor(false);
            }
            return true;
        }
        if (type == gui::EGET_ELEMENT_FOCUS_LOST) {
            // An empty box gets its placeholder and override colour back, and the rows are built
            // again without a search. Text that was typed stays, as do its rows.
            if (!searchEdit->getText()[0]) {
                searchEdit->setText(searchPlaceholder.c_str());
                searchEdit->enableOverrideColor(true);
                FillList();
            }
            return true;
        }
        return false;
    case BrowserClearSearch:
        if (type != gui::EGET_BUTTON_CLICKED)
            return false;
        SelectGameModeSortIfPing();
        if (searchEdit) {
            searchEdit->setText(L"");
            searchEdit->enableOverrideColor(true);
        }
        FillList();
        return true;
    case BrowserSort:
        if (type != gui::EGET_COMBO_BOX_CHANGED)
            return false;
        // A new order needs no new request: FillList sorts the held list and saves the chosen
        // index.
        FillList();
        return true;
    case BrowserList:
        // Selecting the same row again has to pass too: without it OnSelectionChanged would never
        // see the second click of a double click.
        if (type != gui::EGET_LISTBOX_CHANGED && type != gui::EGET_LISTBOX_SELECTED_AGAIN)
            return false;
        {
            // The star counts as hit when the cursor is left of the list's edge plus two icon
            // widths and 8 pixels. With the list at x 100 and icons of 16 pixels, that is any x
            // below 140. Without a driver or a device the click is a plain selection.
            bool onStar = false;
            if (list && environment && environment->getVideoDriver())
                if (CGraphics* graphics = getGraphics())
                    if (irr::IrrlichtDevice* device = graphics->getDevice())
                        onStar = device->getCursorControl()->getPosition().X <
                                 list->getAbsolutePosition().UpperLeftCorner.X + 2 * list->getIconSize() + 8;
            OnSelectionChanged(onStar);
        }
        return true;
    case BrowserPlay:
    case BrowserSpectate:
        if (type != gui::EGET_BUTTON_CLICKED)
            return false;
        // The choice between playing and watching has to be handed over before Connect, which
        // starts the join and may destroy this browser.
        if (serverBrowserHooks().setSpectator)
            serverBrowserHooks().setSpectator(id == BrowserSpectate);
        Connect(nullptr);
        return true;
    case BrowserPasswordWindow:
        if (type != gui::EGET_ELEMENT_CLOSED)
            return false;
        // The window is only hidden, and returning true keeps the engine from removing it on
        // close. OnSelectionChanged can therefore show it again for the next server that needs a
        // password.
        if (passwordWindow)
            passwordWindow->setVisible(false);
        return true;
    case BrowserPasswordOk:
        if (type != gui::EGET_BUTTON_CLICKED)
            return false;
        // The password is only stored in the network object here. The join itself still needs
        // Play, Spectate or a double click.
        if (passwordEdit)
            if (CNet* net = getNet())
                net->cl_password = toUtf8(core::stringw(passwordEdit->getText()));
        if (passwordWindow)
            passwordWindow->setVisible(false);
        return true;
    default:
        return false;
    }
}
