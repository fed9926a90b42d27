#pragma once
// CServerBrowser: the client's window for finding a server. It asks the web
// service for the list of servers (with the filters of its controls), keeps
// the pings of servers it already listed and has the others timed, shows the
// rows sorted and searched, the chosen server's details and minimap, keeps
// the favourites, and joins the chosen server. Built in a quick-join mode it
// requests a preset list, waits until every server was timed and joins one
// by itself.
//
// Threads: the list and minimap answers arrive on the web client's worker.
// They build the new list outside the server-list lock and swap it in once,
// and reach the browser only through the browser's own token (its alive flag
// and its two ready flags under the token's mutex), which the requests keep
// alive: an answer that arrives after its browser went touches nothing of it.
// Everything else runs on the main thread.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "menus/ServerList.h"
#include "web/APIRecords.h"

namespace irr {
struct SEvent;
namespace gui {
class IGUIButton;
class IGUIComboBox;
class IGUIEditBox;
class IGUIElement;
class IGUIEnvironment;
class IGUIStaticText;
} // namespace gui
namespace video { class ITexture; }
} // namespace irr

class CImageElement;
class CListBoxElement;
class CMainMenu;
class CRangeScrollBar;
class ServerBrowserSupport;
struct MinimapTexture;

// What a browser shares with the requests it sent.
struct ServerBrowserToken
{
    std::mutex mutex;
    bool alive = true;
    bool listReady = false;
    bool minimapReady = false;
};

// What the browser needs of other parts of the front end; unset entries do
// the least: texts stay untranslated, no popup shows.
struct ServerBrowserHooks
{
    // Leaves the menus before a join (this destroys the browser).
    std::function<void()> leaveMenus;
    // Joins a listed server (default: the network session's client connect).
    std::function<void(const std::string& ipv4, u16 port)> connect;
    // The network session's spectator flag for the next join.
    std::function<void(bool spectator)> setSpectator;
    // Shows a notice as a popup message.
    std::function<void(const std::string& text)> showPopup;
    // Translates a text of the interface.
    std::function<std::string(const std::string& text)> translate;
    // The favourites file (relative to the data directory).
    std::string favouritesPath = "../Cache/favorites.txt";
};
ServerBrowserHooks& serverBrowserHooks();

// The browser that exists, or null (main thread).
class CServerBrowser;
CServerBrowser* activeServerBrowser();
// Once a tick on the main thread: the browser takes the answers that arrived.
void updateServerBrowser();
// The minimap texture maker of entries drawn by scripts: PNG bytes decoded by
// the image reader (within its size limit) into a driver texture.
std::shared_ptr<MinimapTexture> makeCheckedMinimapTexture(const std::string& name, const u8* bytes, size_t size);

// Element ids of "GUI/guiBrowser.xml".
enum ServerBrowserElement : s32
{
    BrowserPlay = 10001,
    BrowserRefresh = 10002,
    BrowserList = 10003,
    BrowserDetails = 10004,
    BrowserSort = 10005,
    BrowserDetailMode = 10007,
    BrowserMinimap = 10008,
    BrowserDetailPlayers = 10009,
    BrowserDetailMapSize = 10010,
    BrowserDetailPing = 10011,
    BrowserDetailDescription = 10012,
    BrowserWindow = 10016,
    BrowserPasswordWindow = 10017,
    BrowserPasswordOk = 10018,
    BrowserPasswordEdit = 10019,
    BrowserDetailState = 10020,
    BrowserSearch = 10022,
    BrowserNoSelection = 10025,
    BrowserHelp = 10026,
    BrowserModded = 10027,
    BrowserPassword = 10028,
    BrowserGameMode = 10029,
    BrowserClearSearch = 10031,
    BrowserRange = 10032,
    BrowserLowerText = 10034,
    BrowserUpperText = 10035,
    BrowserDetailReserved = 10036,
    BrowserSpectate = 10037,
    BrowserDetailSpectators = 10038,
};

// The texts of the detail elements for a server (UTF-8, translated).
std::map<s32, std::string> serverDetailTexts(const APIServer& server);

class CServerBrowser
{
public:
    CServerBrowser(irr::gui::IGUIEnvironment* environment, s32 sizePreference, s32 quickJoinMode);
    ~CServerBrowser();
    CServerBrowser(const CServerBrowser&) = delete;
    CServerBrowser& operator=(const CServerBrowser&) = delete;

    void RequestServerList(bool repingAll);
    void SaveFavorites();
    void AddGameMode(const std::string& name);
    void FillGameModeCombo();
    void SelectGameModeSortIfPing();

    // The list: rebuilt from the session's list, sorted and searched.
    void FillList();
    // The list box's selection changed; onStar: the click was on the star column.
    void OnSelectionChanged(bool onStar);
    // Copies the entry of a row; false when the row or its server is gone.
    bool FindServerByRow(s32 row, APIServer& out) const;
    void ShowServerDetails(const APIServer& server);
    void UpdateMinimap();

    // Joins a listed server (null: the selected row's): leaves the menus,
    // resets the previous session's local state, then connects.
    void Connect(const APIServer* entry);
    void QuickJoin();

    // A GUI event of one of the browser's elements; true when handled.
    bool OnEvent(const irr::SEvent& event);
    // Takes the answers that arrived (main thread, once a tick).
    void Update();

    // The answers' completions, on the web worker.
    static void OnServerListReceived(const std::shared_ptr<ServerBrowserToken>& token, bool repingAll,
                                     s32 sortIndex, const APIServerList* reply);
    static void OnMinimapReceived(const std::shared_ptr<ServerBrowserToken>& token, u64 key,
                                  const APITokenResponse* reply);

    // The filter state the next request is made of.
    ServerFilters currentFilters() const;
    const std::vector<u64>& rowKeys() const { return rows; }
    bool isWaiting() const { return waiting; }

    irr::gui::IGUIEnvironment* environment = nullptr;
    irr::gui::IGUIElement* root = nullptr;
    irr::gui::IGUIButton* refreshButton = nullptr;
    irr::gui::IGUIButton* playButton = nullptr;
    irr::gui::IGUIButton* spectateButton = nullptr;
    irr::gui::IGUIButton* moddedButton = nullptr;
    irr::gui::IGUIButton* passwordButton = nullptr;
    irr::gui::IGUIElement* clearSearchButton = nullptr;
    CListBoxElement* list = nullptr;
    irr::gui::IGUIElement* window = nullptr;
    irr::gui::IGUIElement* passwordWindow = nullptr;
    irr::gui::IGUIComboBox* sortBox = nullptr;
    irr::gui::IGUIComboBox* gameModeBox = nullptr;
    irr::gui::IGUIElement* detailsPanel = nullptr;
    irr::gui::IGUIElement* noSelectionPanel = nullptr;
    // The player-percentage range: two thumbs, the lower and the upper bound.
    CRangeScrollBar* playersRange = nullptr;
    irr::gui::IGUIStaticText* lowerText = nullptr;
    irr::gui::IGUIStaticText* upperText = nullptr;
    CImageElement* minimapImage = nullptr;
    irr::gui::IGUIEditBox* passwordEdit = nullptr;
    irr::gui::IGUIEditBox* searchEdit = nullptr;
    std::wstring searchPlaceholder;
    irr::video::ITexture* minimapTexture = nullptr;

    s32 moddedFilter = 2;
    s32 passwordFilter = 2;
    // The player-percentage bounds (the range's values; the stored ones
    // when the layout has no range).
    s32 rangeLower = 0;
    s32 rangeUpper = 100;
    s32 lastRow = -1;
    u64 lastClickMs = 0;
    std::set<u64> favourites;
    std::vector<std::string> gameModes;
    std::set<std::string> gameModeKeys; // the names lower-cased
    // Game modes offered at most (the list's servers name them).
    static constexpr size_t kMaxGameModes = 64;
    std::map<std::string, std::string> modeToText;
    std::map<std::string, std::string> textToMode;
    s32 quickJoinMode = 0;
    s32 sizePreference = 0;
    // The main menu that owns the browser (null when none does).
    CMainMenu* owner = nullptr;
    // The minimap's first offset in the preview, for maps larger than it
    // (the player drags it from there).
    s32 minimapOffsetX = 0;
    s32 minimapOffsetY = 0;
    // The wall clock in milliseconds (replaceable by tests).
    u64 (*nowMs)() = nullptr;

private:
    std::string tr(const std::string& text) const;
    void setFilterImage(irr::gui::IGUIButton* button, s32 state);
    void setRefreshIcon();

    std::shared_ptr<ServerBrowserToken> token;
    std::vector<u64> rows;  // the key of each row of the list box
    bool waiting = false;   // a list request runs
};
