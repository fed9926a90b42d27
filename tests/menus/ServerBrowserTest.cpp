// The server browser in-process on the software renderer, with the loopback
// web service as the game's web service: its list request reaches the
// service with the filters of its controls, its rows follow the sort box,
// quick join picks the qualifying server and joins it, a listed server's
// hostile minimap shows nothing while the next one shows, favourites survive
// a new browser, and an answer that arrives after its browser went touches
// nothing of it.
#include "gfx/NoXmlReader.h"
#include <gtest/gtest.h>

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

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/GameSettings.h"
#include "app/TextUtils.h"
#include "effects/InputStreams.h"
#include "gfx/InputReceiver.h"
#include "support/GoldenFrame.h"
#include "menus/MainMenu.h"
#include "menus/MainMenuGui.h"
#include "gui/ImageElement.h"
#include "gui/ListBoxElement.h"
#include "gui/RangeScrollBar.h"
#include "menus/ServerBrowser.h"
#include "script/ScriptTestHost.h"
#include "support/PngBytes.h"
#include "support/ScriptedWebService.h"
#include "support/SoftwareDevice.h"
#include "support/TestPaths.h"
#include "web/APIClient.h"
#include "web/HTTPHandler.h"
#include "web/ServerBrowserSupport.h"
#include "../web/WebTestSupport.h"

namespace server_browser_test {

using namespace orvtest;
using namespace webtest;

namespace {

// Lets a rule carry binary data as text in its "bodyhex" field. The high half of each byte comes
// first, so 0x2F becomes "2f".
std::string hexOf(const PngBytes& bytes)
{
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

struct Listed
{
    std::string name;
    int port;
    int current;
    int maximum;
    std::string mode;
};

// Plain JSON, which must pass through jsonString before it goes into a rule. The map width grows
// with the position (100, 200, 300 and so on), so sorting by map size has one right answer, and
// every server lists the player Juniper for the search test.
std::string listReply(const std::vector<Listed>& servers)
{
    std::string out = "{\"serverList\":[";
    for (size_t i = 0; i < servers.size(); ++i) {
        const Listed& s = servers[i];
        out += std::string(i ? "," : "") + "{\"name\":\"" + s.name + "\",\"port\":" + std::to_string(s.port) +
               ",\"IPv4Address\":\"127.0.0.1\",\"currentPlayers\":" + std::to_string(s.current) +
               ",\"maxPlayers\":" + std::to_string(s.maximum) + ",\"gameMode\":\"" + s.mode +
               "\",\"mapW\":" + std::to_string(100 + 100 * i) + ",\"mapH\":100,\"playerList\":[\"Juniper\"]}";
    }
    return out + "]}";
}

// The colour of icon j of the test's server_icons.png (16 by 16 each, 32 of
// them: the software renderer keeps the rectangles of a power-of-two strip).
uint32_t iconColour(int j)
{
    // The factors are odd, so the 32 icons differ in every channel and a wrong icon shows up as a
    // wrong colour. Icon 0 is (30, 150, 60) and icon 1 is (97, 179, 173).
    return 0xFF000000u | uint32_t((j * 67 + 30) % 256) << 16 | uint32_t((j * 29 + 150) % 256) << 8 |
           uint32_t((j * 113 + 60) % 256);
}

// Escapes a text for use inside a JSON string: {"a":1} becomes {\"a\":1}. Only quotes and
// backslashes are handled, so the text must hold no line breaks or other control characters.
std::string jsonString(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// Runs real browser windows against the loopback service. The service's answers arrive on other
// threads, while rows and previews change only when a test ticks the browser, so tests poll with
// Update instead of sleeping. Joining is recorded in joined rather than carried out.
class ServerBrowserFrame : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        // The layout shipped with the game is copied into the test's own folder, so the element
        // ids and sizes the tests rely on are the real ones. It must be there before a browser is
        // made.
        std::ifstream layout(sourceDir() + "/Base/GUI/guiBrowser.xml");
        std::stringstream text;
        text << layout.rdbuf();
        ASSERT_FALSE(text.str().empty());
        write("GUI/guiBrowser.xml", text.str());
        // One column of 32 icons, 16 pixels wide and 512 high: icon j fills rows 16 * j to 16 * j
        // + 15.
        std::vector<uint32_t> icons;
        for (int j = 0; j < 32; ++j)
            icons.insert(icons.end(), 16 * 16, iconColour(j));
        write("GUI/server_icons.png", pngText(makeRgbaPng(16, 16 * 32, icons)));
        std::filesystem::create_directories(root / "../Logs");
        graphics = software.startGraphics();
        ASSERT_NE(graphics, nullptr);
        // Empties the collected lines, so that nothing printed earlier counts in this test.
        takeLines();
        HTTPLimits limits;
        limits.totalTimeoutSeconds = 10;
        limits.connectTimeoutSeconds = 5;
        handler = std::make_unique<HTTPHandler>("", 10, limits);
        handler->output = collectLine;
        // The client works through the handler it is given by reference, so the handler must
        // outlive it.
        client = std::make_unique<APIClient>(*handler, service.baseUrl(), "", 3850);
        client->output = collectLine;
        support = std::make_unique<ServerBrowserSupport>();
        support->output = collectLine;
        serverBrowserHooks() = ServerBrowserHooks();
        serverBrowserHooks().connect = [this](const std::string& ip, u16 port) {
            joined.push_back(ip + ":" + std::to_string(port));
        };
    }
    void TearDown() override
    {
        // The event handlers call into the menu, so they are taken away before the menu is
        // destroyed.
        inputReceiverServices() = InputReceiverServices();
        worldInputStreams().events = nullptr;
        // The browser and the menu hold elements of the graphics object's GUI environment, so both
        // go well before graphics does.
        browser.reset();
        menu.reset();
        // The requests still running end before what they use goes.
        client.reset();
        handler.reset();
        support.reset();
        serverBrowserHooks() = ServerBrowserHooks();
        graphics.reset();
        ScriptHostTest::TearDown();
    }
    irr::gui::IGUIEnvironment* gui() { return graphics->getGUIEnvironment(); }
    // minimapRules is pasted in after the first rule as it stands, so it must begin with a comma
    // and already be valid JSON.
    void listServers(const std::vector<Listed>& servers, const std::string& minimapRules = "")
    {
        service.setRules("[{\"path\": \"/v1/game/qel/orv/servers*\", \"body\": \"" +
                         jsonString(listReply(servers)) + "\"}" + minimapRules + "]");
    }
    // Ticks the browser until its rows are shown.
    bool waitForRows(CServerBrowser& b, size_t count)
    {
        // The rows are filled by Update on this thread, so each poll ticks once. The count alone
        // is not enough: during a refresh the old rows may already match it, and only isWaiting
        // tells that the new answer is in.
        return eventually([&] {
            b.Update();
            return b.rowKeys().size() == count && !b.isWaiting();
        });
    }
    // Reads the first text of each row in display order; the second text holds the server's key.
    std::vector<std::string> rowNames(CServerBrowser& b)
    {
        std::vector<std::string> names;
        for (u32 i = 0; i < b.list->getItemCount(); ++i)
            names.push_back(toUtf8(core::stringw(b.list->getListItem(i))));
        return names;
    }
    void postMouse(irr::EMOUSE_INPUT_EVENT kind, s32 x, s32 y, u32 buttons)
    {
        orvtest::postMouse(software.device(), kind, x, y, buttons);
    }
    // The pointer is moved there first so that the element is hovered before the press. A button
    // reports its click on the release, so all three events are needed.
    void click(irr::gui::IGUIElement* element)
    {
        const irr::core::vector2di at = element->getAbsolutePosition().getCenter();
        postMouse(irr::EMIE_MOUSE_MOVED, at.X, at.Y, 0);
        postMouse(irr::EMIE_LMOUSE_PRESSED_DOWN, at.X, at.Y, irr::EMBSM_LEFT);
        postMouse(irr::EMIE_LMOUSE_LEFT_UP, at.X, at.Y, 0);
    }
    // Whether a line holding the text was printed so far.
    bool saw(const std::string& text)
    {
        // Taking the lines empties the collector, so they are kept in seen and a later question
        // can still find them. Calling this with an empty text just moves the pending lines into
        // seen, which the counting loops rely on.
        for (std::string& line : takeLines())
            seen.push_back(std::move(line));
        return anyLineContains(seen, text);
    }
    // Routes the GUI events of the menu's elements to the main menu, as the
    // graphics object does.
    void routeMenuEvents()
    {
        // The handler looks the menu up when an event arrives, so menu must be set by then.
        // TearDown removes the routing again.
        worldInputStreams().events = &events;
        inputReceiverServices().mainMenuPresent = [] { return true; };
        inputReceiverServices().menuGuiEvent = [this](s32, const irr::SEvent& event) {
            return menu->OnServerBrowserEvent(event);
        };
    }
    // Draws the GUI alone over a plain background. The caller owns the image and must drop it; the
    // result is null when the scene cannot begin.
    irr::video::IImage* drawFrame()
    {
        irr::video::IVideoDriver* driver = graphics->getVideoDriver();
        if (!driver->beginScene(true, true, irr::video::SColor(0xFF203040)))
            return nullptr;
        gui()->drawAll();
        return driver->createScreenShot();
    }
    void setPings(const std::map<std::string, s16>& pings)
    {
        std::lock_guard<std::mutex> lock(support->listMutex);
        // Looking a name up with at throws when it is missing, so the map must name every listed
        // server. The rows do not change until the next FillList.
        for (APIServer& server : support->servers)
            server.ping = pings.at(server.serverName);
    }

    // Members are destroyed in reverse order, so the device, declared first, outlives the graphics
    // object that draws on it.
    SoftwareDevice software{640, 440};
    std::unique_ptr<CGraphics> graphics;
    TempDir serviceDir;
    ScriptedWebService service{serviceDir.path()};
    std::unique_ptr<HTTPHandler> handler;
    std::unique_ptr<APIClient> client;
    std::unique_ptr<ServerBrowserSupport> support;
    std::unique_ptr<CServerBrowser> browser;
    std::unique_ptr<CMainMenu> menu;
    std::vector<std::string> joined;
    std::vector<std::string> seen;
    CInputEventStream events;
};

} // namespace

TEST_F(ServerBrowserFrame, TheListRequestReachesTheServiceAndTheRowsFollowTheSortBox)
{
    listServers({{"alpha", 40001, 8, 16, "CTF"},
                 {"Bravo", 40002, 16, 16, "CTF2"},
                 {"charlie", 40003, 0, 16, "Challenge"},
                 {"delta", 40004, 3, 16, "TTH"}});
    // Making the browser and ticking it is enough to send the first request; the test never asks
    // for the list itself.
    browser = std::make_unique<CServerBrowser>(gui(), 2, 0);
    ASSERT_NE(browser->list, nullptr);
    ASSERT_NE(browser->sortBox, nullptr);
    ASSERT_TRUE(waitForRows(*browser, 4)) << service.requests().size();
    const std::vector<WebRequest> requests = service.requestsTo("/v1/game/qel/orv/servers");
    ASSERT_EQ(requests.size(), 1u);
    // The filters travel percent-encoded; the lower bound's clause is always there.
    EXPECT_NE(requests[0].path.find("playerPercentage"), std::string::npos) << requests[0].path;
    EXPECT_NE(requests[0].path.find("connectable"), std::string::npos) << requests[0].path;
    EXPECT_NE(requests[0].path.find("&limit=-1&start=0"), std::string::npos) << requests[0].path;
    EXPECT_TRUE(saw("Servers received 4"));
    // The players add up as 8 + 16 + 0 + 3 = 27.
    EXPECT_EQ(toUtf8(core::stringw(browser->window->getText())), "4 servers with 27 players");

    // Set after the rows arrived, so each FillList below sorts by these values. The -2 of charlie
    // means not yet pinged, and it must come after even the 10000 of delta although it is the
    // smallest number.
    setPings({{"alpha", 80}, {"Bravo", 12}, {"charlie", -2}, {"delta", 10000}});
    using Names = std::vector<std::string>;
    // One row for each entry of the sort box, in the box's order. The last one also shows that
    // case is ignored: compared by bytes, "Bravo" would come before "alpha".
    const Names expected[] = {
        {"Bravo", "alpha", "delta", "charlie"}, // ping: lowest first, not yet pinged last
        {"Bravo", "alpha", "delta", "charlie"}, // player count: most first
        {"charlie", "Bravo", "alpha", "delta"}, // game mode: CTF2 above CTF
        {"delta", "charlie", "Bravo", "alpha"}, // map size: largest first
        {"alpha", "Bravo", "charlie", "delta"}, // server name
    };
    for (s32 sort = 0; sort < 5; ++sort) {
        browser->sortBox->setSelected(sort);
        browser->FillList();
        EXPECT_EQ(rowNames(*browser), expected[sort]) << sort;
    }
    // The instant search: a player's exact name.
    browser->searchEdit->setText(L"JUNIPER");
    // Every server lists the player "Juniper", so all four stay, which also shows that the search
    // ignores case.
    browser->FillList();
    EXPECT_EQ(rowNames(*browser).size(), 4u);
    browser->searchEdit->setText(L"charl");
    // No player is called that, so this match comes from part of a server's name.
    browser->FillList();
    EXPECT_EQ(rowNames(*browser), Names{"charlie"});

    // A second refresh while one runs sends nothing more.
    browser->RequestServerList(true);
    // The search text is still "charl", so one row is expected after the refresh too. The service
    // has then seen two requests: the first list and a single refresh.
    browser->RequestServerList(true);
    ASSERT_TRUE(waitForRows(*browser, 1));
    EXPECT_EQ(service.requestsTo("/v1/game/qel/orv/servers").size(), 2u);
}

TEST_F(ServerBrowserFrame, QuickJoinJoinsTheQualifyingServerThroughTheMainMenu)
{
    // Two servers have players and free slots, two are empty and one is full, so quick join must
    // weigh more than the ping.
    listServers({{"S1", 40011, 10, 16, "CTF"},
                 {"S2", 40012, 2, 16, "CTF"},
                 {"S3", 40013, 0, 16, "CTF"},
                 {"S4", 40014, 0, 16, "CTF"},
                 {"Full", 40015, 16, 16, "CTF"}});
    menu = std::make_unique<CMainMenu>();
    // A player who is not signed in gets the login window instead.
    {
        std::ifstream login(sourceDir() + "/Base/GUI/guiLogin.xml");
        std::stringstream text;
        text << login.rdbuf();
        ASSERT_FALSE(text.str().empty());
        write("GUI/guiLogin.xml", text.str());
    }
    // Refused before any browser is made: the call returns false and serverBrowser stays null.
    net->accountLoggedIn = false;
    EXPECT_FALSE(menu->OpenServerBrowser(0, 2));
    EXPECT_NE(gui()->getRootGUIElement()->getElementFromId(10500, true), nullptr) << "the login window";
    EXPECT_EQ(menu->serverBrowser, nullptr);

    net->accountLoggedIn = true;
    ASSERT_TRUE(menu->OpenServerBrowser(0, 2));
    // The menu owns this browser and destroys it when quick join succeeds, so the pointer must not
    // be used after that.
    CServerBrowser* quick = menu->serverBrowser;
    ASSERT_NE(quick, nullptr);
    // The list is locked while quick join is choosing, so the player cannot select a row
    // meanwhile.
    EXPECT_FALSE(quick->list->isEnabled());
    ASSERT_TRUE(waitForRows(*quick, 5));
    // The preset filters: no password, the mode's game mode.
    const std::string path = service.requestsTo("/v1/game/qel/orv/servers").at(0).path;
    EXPECT_NE(path.find("password"), std::string::npos) << path;
    EXPECT_NE(path.find("CTF"), std::string::npos) << path;
    EXPECT_EQ(path.find("usingMods"), std::string::npos) << path;

    // Full has the best ping but no free slot, and S3 and S4 have nobody on them; none of the
    // three may appear among the candidates.
    setPings({{"S1", 40}, {"S2", 150}, {"S3", 150}, {"S4", 90}, {"Full", 5}});
    // Every server was timed: the pinger, idle, runs quick join.
    support->pinger.clear();
    // The candidates are written to standard output and not to the collected lines, so they are
    // captured around this one update. They come in order of preference: S2, the first, is the one
    // joined.
    testing::internal::CaptureStdout();
    support->pinger.update();
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(joined, std::vector<std::string>{"127.0.0.1:40012"});
    EXPECT_EQ(printed, "S2\nS1\n");
    // Joining left the menus: the browser is gone.
    EXPECT_EQ(menu->serverBrowser, nullptr);
    EXPECT_TRUE(saw("Connecting to S2..."));
    // Quick join must run once only: another idle update may not join a second time.
    support->pinger.update();
    EXPECT_EQ(joined.size(), 1u);
}

TEST_F(ServerBrowserFrame, QuickJoinWithoutAQualifyingServerLeavesAManualBrowser)
{
    // Neither server will do: one has no free slot and the other answers at 200.
    listServers({{"Full", 40021, 16, 16, "CTF"}, {"Slow", 40022, 1, 16, "CTF"}});
    browser = std::make_unique<CServerBrowser>(gui(), 0, 1);
    ASSERT_TRUE(waitForRows(*browser, 2));
    setPings({{"Full", 10}, {"Slow", 200}});
    // Called directly here, without waiting for the pinger to become idle.
    browser->QuickJoin();
    EXPECT_TRUE(joined.empty());
    // Having found nothing, quick join gives the list back to the player and clears its mode, so
    // it will not try again on its own.
    EXPECT_TRUE(browser->list->isEnabled());
    EXPECT_EQ(browser->quickJoinMode, 0);
    // A later choice with Play works.
    browser->list->setSelected(1);
    // Only the number of joins is checked, so the test does not depend on which server stands in
    // row 1.
    browser->Connect(nullptr);
    ASSERT_EQ(joined.size(), 1u);
}

TEST_F(ServerBrowserFrame, AHostileMinimapShowsNothingAndTheNextServersMinimapShows)
{
    // At four bytes a pixel, 65536 by 16385 comes to 4,295,229,440 bytes, which is 2^32 + 262,144.
    // A size kept in 32 bits would wrap to 262,144 and look harmless.
    const std::string hostile = hexOf(makeLyingPng(65536, 16385));
    std::vector<uint32_t> pixels(4, 0xFF336699u);
    const std::string good = hexOf(makeRgbaPng(2, 2, pixels));
    listServers({{"liar", 40031, 1, 16, "CTF"}, {"honest", 40032, 1, 16, "CTF"}},
                ",{\"path\": \"/v1/game/qel/orv/server/127.0.0.1/40031/minimap\", \"bodyhex\": \"" + hostile +
                    "\"},{\"path\": \"/v1/game/qel/orv/server/127.0.0.1/40032/minimap\", \"bodyhex\": \"" + good +
                    "\"}");
    browser = std::make_unique<CServerBrowser>(gui(), 2, 0);
    ASSERT_TRUE(waitForRows(*browser, 2));
    ASSERT_NE(browser->minimapImage, nullptr);
    // The order of the two rows is not fixed here, so the row is found by its name.
    const std::vector<std::string> names = rowNames(*browser);
    const s32 liarRow = names[0] == "liar" ? 0 : 1;

    browser->list->setSelected(liarRow);
    // False means the click was outside the star column, so the selection changes and the
    // favourites do not.
    browser->OnSelectionChanged(false);
    EXPECT_TRUE(browser->detailsPanel->isVisible());
    EXPECT_TRUE(browser->playButton->isEnabled());
    // The picture is fetched in the background and turned into a texture by Update, so the test
    // waits for the line that reports the refusal before it looks at the image.
    ASSERT_TRUE(eventually([&] {
        browser->Update();
        return saw("not shown");
    }));
    EXPECT_EQ(browser->minimapImage->getImage(), nullptr);

    // With two rows, 1 - liarRow is the other one. The refused picture must not keep the next from
    // loading.
    browser->list->setSelected(1 - liarRow);
    browser->OnSelectionChanged(false);
    ASSERT_TRUE(eventually([&] {
        browser->Update();
        return browser->minimapImage->getImage() != nullptr;
    }));
    // The original size is compared, since the driver may store a texture at another size than its
    // picture had.
    EXPECT_EQ(browser->minimapImage->getImage()->getOriginalSize(), irr::core::dimension2du(2, 2));

    // The preview's texture leaves the driver with the browser.
    irr::video::IVideoDriver* driver = graphics->getVideoDriver();
    // Once the browser is gone this pointer may point to a freed texture, so listed only compares
    // the address and never reads through it.
    irr::video::ITexture* shown = browser->minimapImage->getImage();
    auto listed = [&] {
        for (u32 i = 0; i < driver->getTextureCount(); ++i)
            if (driver->getTextureByIndex(i) == shown)
                return true;
        return false;
    };
    EXPECT_TRUE(listed());
    browser.reset();
    EXPECT_FALSE(listed());
}

TEST_F(ServerBrowserFrame, AnAnswerOfMillionsOfEmptyEntriesKeepsTheBoundAndSaysSoOnce)
{
    // 1.39 million empty entries: some 4 MB, within the reply cap.
    const size_t entries = 1390000;
    std::string reply = "{\"serverList\":[";
    // Each entry takes three characters with its comma, so 1,390,000 of them make about 4.17
    // million. Reserving avoids repeated copying while the text grows.
    reply.reserve(entries * 3 + 32);
    for (size_t i = 0; i < entries; ++i)
        reply += i ? ",{}" : "{}";
    reply += "]}";
    service.setRules("[{\"path\": \"/v1/game/qel/orv/servers*\", \"body\": \"" + jsonString(reply) + "\"}]");
    browser = std::make_unique<CServerBrowser>(gui(), 2, 0);
    // Entries without a name, address or port still count as rows, so the list fills up to its
    // bound.
    ASSERT_TRUE(waitForRows(*browser, kMaxListedServers));
    {
        std::lock_guard<std::mutex> lock(support->listMutex);
        EXPECT_EQ(support->servers.size(), kMaxListedServers);
    }
    // Brings the last printed lines into seen before they are counted.
    saw("");
    size_t said = 0;
    for (const std::string& line : seen)
        said += line.find("only the first 10000 are kept") != std::string::npos;
    EXPECT_EQ(said, 1u);
    // 1,390,000 entries less the 10,000 kept leaves 1,380,000, and the line must name that number.
    EXPECT_TRUE(saw("servers beyond 10000") && saw("1380000"));
}

TEST_F(ServerBrowserFrame, ABrowserLayoutNamingAnImageOrNestingDeepIsRefusedWithOneLine)
{
    listServers({});
    // 200,000 levels deep: a reader that calls itself for each level would run out of stack, so
    // the depth has to be refused while reading.
    std::string nested;
    for (int i = 0; i < 200000; ++i)
        nested += "<element>";
    for (int i = 0; i < 200000; ++i)
        nested += "</element>";
    // The first layout is well formed but has an image element that names a texture file. The
    // second is nothing but nesting.
    const std::string layouts[] = {
        "<?xml version=\"1.0\"?>\n<element type=\"window\"><attributes><int name=\"Id\" value=\"10016\" />"
        "</attributes><element type=\"image\"><attributes><int name=\"Id\" value=\"10008\" />"
        "<texture name=\"Texture\" value=\"GUI/server_icons.png\" /></attributes></element></element>\n",
        "<?xml version=\"1.0\"?>\n" + nested,
    };
    for (const std::string& layout : layouts) {
        write("GUI/guiBrowser.xml", layout);
        // A refused layout is reported once, so that memory is cleared for the second layout to
        // print its own line. The console is emptied too, which keeps the count per layout.
        menugui::resetLayoutRefusals();
        console->lines.clear();
        const u32 textures = graphics->getVideoDriver()->getTextureCount();
        browser = std::make_unique<CServerBrowser>(gui(), 2, 0);
        // A browser without its layout still exists, but its window and list are null, so code
        // that uses them has to allow for that.
        EXPECT_EQ(browser->window, nullptr);
        EXPECT_EQ(browser->list, nullptr);
        // The number of textures is unchanged, which shows that the picture named in the layout
        // was never loaded.
        EXPECT_EQ(graphics->getVideoDriver()->getTextureCount(), textures);
        EXPECT_EQ(linesWith("GUI layout GUI/guiBrowser.xml refused"), 1u) << layout.substr(0, 200);
        // The refusal replaces the general message; the player does not get both.
        EXPECT_EQ(linesWith("guiBrowser.xml could not be loaded"), 0u);
        browser.reset();
    }
}

TEST_F(ServerBrowserFrame, ListedHostNamesAreNeverLookedUpAndALaterLoginCompletes)
{
    // A thousand servers listed by host name, one by a numeric address.
    // Only the numeric one is pinged: a name is never looked up on the web
    // worker, where it would hold every request behind it.
    std::string reply = "{\"serverList\":[{\"name\":\"numeric\",\"port\":40999,\"IPv4Address\":\"127.0.0.1\"}";
    // Every one of these has the address "localhost", which is a name and not a number, and a port
    // of its own.
    for (int i = 0; i < 1000; ++i)
        reply += ",{\"name\":\"named" + std::to_string(i) + "\",\"port\":" + std::to_string(41000 + i) +
                 ",\"IPv4Address\":\"localhost\"}";
    reply += "]}";
    service.setRules("[{\"path\": \"/v1/game/qel/orv/servers*\", \"body\": \"" + jsonString(reply) +
                     "\"},{\"path\": \"/v1/player/tester/info\", \"body\": "
                     "\"{\\\"playerInfo\\\": {\\\"username\\\": \\\"Tester\\\"}}\"}]");
    browser = std::make_unique<CServerBrowser>(gui(), 2, 0);
    ASSERT_TRUE(waitForRows(*browser, 1001));
    // The numeric server's attempt may still be waiting or already be under way, so the sum is
    // compared and the timing does not matter.
    EXPECT_EQ(support->pinger.attempts() + support->pinger.waitingAttempts(), 1u);

    // The answer may arrive on another thread. The name is written before this flag is set, so it
    // can be read once the flag is true.
    std::atomic<bool> answered{false};
    std::string name;
    client->getPlayerInfo("tester", 0, [&](const APIPlayerInfoResponse* info) {
        // A failed request passes null, which leaves the name empty and fails the comparison
        // below.
        name = info ? info->username : std::string();
        answered = true;
    });
    ASSERT_TRUE(eventually([&] { return answered.load(); }));
    EXPECT_EQ(name, "Tester");
}

TEST_F(ServerBrowserFrame, FavouritesSurviveANewBrowserAndAnswersForAGoneBrowserTouchNothing)
{
    listServers({{"first", 40041, 1, 16, "CTF"}, {"second", 40042, 1, 16, "CTF"}});
    browser = std::make_unique<CServerBrowser>(gui(), 2, 0);
    ASSERT_TRUE(waitForRows(*browser, 2));
    const u64 key = browser->rowKeys()[0];
    browser->list->setSelected(0);
    // True means the click fell in the star column, which marks the selected server as a
    // favourite.
    browser->OnSelectionChanged(true);
    EXPECT_EQ(browser->favourites, std::set<u64>{key});
    // Written at once, through a temporary file.
    EXPECT_TRUE(std::filesystem::exists(root / "../Cache/favorites.txt"));
    // The temporary file has been renamed into place, so it must be gone; a leftover would mean
    // that the last step never happened.
    EXPECT_FALSE(std::filesystem::exists(root / "../Cache/favorites.txt.tmp"));
    browser.reset();

    browser = std::make_unique<CServerBrowser>(gui(), 2, 0);
    // Checked before any rows arrive: the favourites come from the file and not from the server
    // list.
    EXPECT_EQ(browser->favourites, std::set<u64>{key});
    ASSERT_TRUE(waitForRows(*browser, 2));
    for (u32 row = 0; row < browser->list->getItemCount(); ++row)
        EXPECT_EQ(browser->list->getIcon(row), browser->rowKeys()[row] == key ? 0 : 1);

    // A browser that goes while its answer is still on the way.
    service.setRules("[{\"path\": \"/v1/game/qel/orv/servers*\", \"drip\": 0.05, \"body\": \"" +
                     jsonString(listReply({{"late", 40043, 1, 16, "CTF"}})) + "\"}]");
    browser->RequestServerList(true);
    // The reply drips in slowly, so the browser goes while its request is running. The answer then
    // finds no browser and only prints the line awaited below.
    browser.reset();
    ASSERT_TRUE(eventually([&] { return saw("Browser was destroyed early"); }));
}

TEST_F(ServerBrowserFrame, GoldenWindowAndAPostedClickOnAFilterSendsANewRequest)
{
    listServers({{"Meadow CTF", 40051, 5, 16, "CTF"},
                 {"Halls", 40052, 12, 16, "TTH"},
                 {"Builders Club", 40053, 16, 16, "Sandbox"}});
    menu = std::make_unique<CMainMenu>();
    net->accountLoggedIn = true;
    ASSERT_TRUE(menu->OpenServerBrowser(2, 0));
    CServerBrowser* open = menu->serverBrowser;
    ASSERT_TRUE(waitForRows(*open, 3));
    // The graphics object hands the menu's GUI events to the main menu.
    worldInputStreams().events = &events;
    // The same routing as routeMenuEvents sets up, so that the posted click reaches the menu.
    inputReceiverServices().mainMenuPresent = [] { return true; };
    inputReceiverServices().menuGuiEvent = [this](s32, const irr::SEvent& event) {
        return menu->OnServerBrowserEvent(event);
    };
    ASSERT_NE(open->moddedButton, nullptr);
    const s32 before = open->moddedFilter;
    click(open->moddedButton);
    // The filter steps through three states and returns to the first, so from 2 it goes to 0.
    EXPECT_EQ(open->moddedFilter, (before + 1) % 3);
    // Three rows are already showing, so it is the end of the waiting that marks the new answer.
    ASSERT_TRUE(waitForRows(*open, 3));
    const std::vector<WebRequest> requests = service.requestsTo("/v1/game/qel/orv/servers");
    ASSERT_EQ(requests.size(), 2u);
    // The new state adds a condition on mods to the request, and the click alone was enough to
    // send it.
    EXPECT_NE(requests[1].path.find("usingMods"), std::string::npos) << requests[1].path;

    // Sorting by name fixes the order of the rows; sorted by ping, it could differ from one run to
    // the next and so from the golden picture.
    open->sortBox->setSelected(SortByServerName);
    open->FillList();
    irr::video::IVideoDriver* driver = graphics->getVideoDriver();
    ASSERT_TRUE(driver->beginScene(true, true, irr::video::SColor(0xFF203040)));
    gui()->drawAll();
    irr::video::IImage* image = driver->createScreenShot();
    ASSERT_NE(image, nullptr);
    const GoldenResult golden = compareWithGolden(*image, "server-browser");
    image->drop();
    EXPECT_TRUE(golden.matched) << golden.report;
}

TEST_F(ServerBrowserFrame, MinimapsThatScriptsDrawAreMadeByTheImageReaderOnly)
{
    const PngBytes lying = makeLyingPng(65536, 16385);
    EXPECT_EQ(makeCheckedMinimapTexture("7::LiarMinimap.png", lying.data(), lying.size()), nullptr);
    // The same name and bytes again: still no texture, but no second report either. The reports
    // are counted below.
    EXPECT_EQ(makeCheckedMinimapTexture("7::LiarMinimap.png", lying.data(), lying.size()), nullptr);
    size_t reports = 0;
    saw("");
    for (const std::string& line : seen)
        reports += line.find("7::LiarMinimap.png not shown") != std::string::npos;
    EXPECT_EQ(reports, 1u);

    // A server's name of 100 KB shows cut in its line.
    const std::string longName = "7::" + std::string(100000, 'n') + "Minimap.png";
    // The name comes from the server and can be of any length, so the printed line has to cut it.
    EXPECT_EQ(makeCheckedMinimapTexture(longName, lying.data(), lying.size()), nullptr);
    saw("");
    size_t longest = 0, cut = 0;
    for (const std::string& line : seen)
        if (line.find("7::nnn") != std::string::npos) {
            ++cut;
            longest = std::max(longest, line.size());
        }
    EXPECT_EQ(cut, 1u);
    // The whole line stays under 400 characters although the name alone has more than 100,000.
    EXPECT_LT(longest, 400u);

    // Two entries of the same name and port: two textures, each kept while
    // its copies live.
    const PngBytes good = makeRgbaPng(3, 2, std::vector<uint32_t>(6, 0xFF00FF00u));
    // The driver finds its textures by name, so two pictures of one name could end up sharing one,
    // and releasing the first would then take the second away.
    std::shared_ptr<MinimapTexture> first = makeCheckedMinimapTexture("7::SameMinimap.png", good.data(), good.size());
    std::shared_ptr<MinimapTexture> second = makeCheckedMinimapTexture("7::SameMinimap.png", good.data(), good.size());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->width, 3);
    EXPECT_EQ(second->height, 2);
    const u32 textures = graphics->getVideoDriver()->getTextureCount();
    first.reset();
    // Exactly one texture goes with the first handle; the second stays and is drawn below.
    EXPECT_EQ(graphics->getVideoDriver()->getTextureCount(), textures - 1);
    ASSERT_NE(minimapVideo().draw, nullptr);
    ASSERT_TRUE(graphics->getVideoDriver()->beginScene(true, true, irr::video::SColor(0xFF000000)));
    minimapVideo().draw(*second, MinimapRect{0, 0, 3, 2}, MinimapRect{10, 10, 16, 14});
    irr::video::IImage* image = graphics->getVideoDriver()->createScreenShot();
    ASSERT_NE(image, nullptr);
    // The target starts at (10, 10), so (12, 12) lies within the drawn picture and must have its
    // green.
    EXPECT_TRUE(sameColour(pixelAt(*image, 12, 12), 0xFF00FF00u));
    image->drop();
    // These hooks are shared by the whole program, so they are put back to empty for the next
    // test.
    minimapVideo() = MinimapVideo();
}

namespace {
int g_minimapsMade = 0;
// Counts every attempt, including those that yield no texture, and then does the real work. The
// counter is set to zero by the test that uses it.
std::shared_ptr<MinimapTexture> countedMinimap(const std::string& name, const u8* bytes, size_t size)
{
    ++g_minimapsMade;
    return makeCheckedMinimapTexture(name, bytes, size);
}
} // namespace

TEST_F(ServerBrowserFrame, AListedMinimapIsDecodedOnceForAllItsCopiesAndNotWithoutADrawingDriver)
{
    const PngBytes good = makeRgbaPng(3, 2, std::vector<uint32_t>(6, 0xFF00FF00u));
    const PngBytes lying = makeLyingPng(65536, 16385);
    {
        // The entries are put straight into the shared list, so this test needs neither a browser
        // nor the service.
        std::lock_guard<std::mutex> lock(support->listMutex);
        for (int port : {40091, 40092, 40093}) {
            APIServer server;
            server.serverName = "map" + std::to_string(port);
            server.serverIPv4Address = "127.0.0.1";
            server.serverPort = u16(port);
            support->servers.push_back(server);
        }
    }
    // The bytes are stored under the server's address key and passed with their length, as a PNG
    // contains zero bytes.
    support->storeMinimap(serverAddressKey("127.0.0.1", 40091), std::string(good.begin(), good.end()));
    support->storeMinimap(serverAddressKey("127.0.0.1", 40092), std::string(lying.begin(), lying.end()));
    support->storeMinimap(serverAddressKey("127.0.0.1", 40093), std::string(lying.begin(), lying.end()));
    // Copies the entry under the lock and then empties its bytes, so a copy can get its picture
    // only through what the shared support holds.
    auto copyOf = [&](size_t i) {
        std::lock_guard<std::mutex> lock(support->listMutex);
        APIServer copy = support->servers[i];
        copy.minimapData.clear(); // as a script's copy taken before the load
        return copy;
    };
    minimapVideo().makeTexture = countedMinimap;
    g_minimapsMade = 0;
    const Vec2f at(0.0f, 0.0f), size(3.0f, 2.0f);

    // Copies of one entry, drawn frame after frame: one texture for all.
    APIServer first = copyOf(0), second = copyOf(0);
    first.drawMinimap(at, at, size, 1.0f);
    second.drawMinimap(at, at, size, 1.0f);
    first.drawMinimap(at, at, size, 1.0f);
    EXPECT_EQ(g_minimapsMade, 1);
    ASSERT_NE(first.minimapTexture, nullptr);
    // Both copies hold the same pointer, so the texture is shared and not merely equal.
    EXPECT_EQ(first.minimapTexture, second.minimapTexture);

    // Bytes that make no texture are tried once, for every copy.
    for (int i = 0; i < 3; ++i) {
        APIServer liar = copyOf(1);
        liar.drawMinimap(at, at, size, 1.0f);
        liar.drawMinimap(at, at, size, 1.0f);
    }
    // Three copies drawn twice make six draws but add a single attempt, which brings the count
    // from 1 to 2. The failure has to be remembered outside the copies, since each pass uses a new
    // one.
    EXPECT_EQ(g_minimapsMade, 2);
    saw("");
    size_t refusals = 0;
    for (const std::string& line : seen)
        refusals += line.find("40092::map40092Minimap.png not shown") != std::string::npos;
    EXPECT_EQ(refusals, 1u);

    // Without a drawing driver (a server's null driver) nothing is decoded.
    const int driverKind = graphics->v_driver;
    // Zero stands for a driver that draws nothing. The kind is put back right after the call,
    // before any check.
    graphics->v_driver = 0;
    APIServer unseen = copyOf(2);
    unseen.drawMinimap(at, at, size, 1.0f);
    graphics->v_driver = driverKind;
    EXPECT_EQ(unseen.minimapTexture, nullptr);
    // This entry holds the bad picture on purpose: had it been decoded, the refusal would have
    // been printed.
    EXPECT_FALSE(saw("40093::map40093Minimap.png not shown"));
    minimapVideo() = MinimapVideo();
}

namespace {

std::string percentDecoded(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A percent sign needs two more characters; one too close to the end is copied as it
        // stands. "%7B" becomes "{", and the extra step of two moves past its digits. Two
        // characters that are not hex digits would make stoi throw.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A colour as the sprite bank draws it over a pane: the picture's colour
// tinted by the list's icon colour, blended by the icon colour's alpha.
uint32_t drawnIcon(uint32_t colour, irr::video::SColor tint, uint32_t pane)
{
    // Works on one channel with whole numbers. An icon value of 200 with a tint of 255 stays 200;
    // at alpha 128 over a pane of 40 it becomes (200 * 128 + 40 * 127) / 255 = 120.
    auto channel = [&](int shift, u32 by) {
        const u32 icon = (colour >> shift & 255u) * by / 255u;
        const u32 under = pane >> shift & 255u;
        return ((icon * tint.getAlpha() + under * (255u - tint.getAlpha())) / 255u) << shift;
    };
    return 0xFF000000u | channel(16, tint.getRed()) | channel(8, tint.getGreen()) | channel(0, tint.getBlue());
}

// Compares red, green and blue one by one and ignores alpha. The tolerance absorbs the renderer's
// rounding.
bool nearColour(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int(a >> shift & 255u) - int(b >> shift & 255u)) > tolerance)
            return false;
    return true;
}

} // namespace

TEST_F(ServerBrowserFrame, RowsShowTheirSixIconsAndAClickOnTheStarShowsItAtOnce)
{
    listServers({{"Verified", 40061, 16, 16, "CTF"}, {"Plain", 40062, 5, 16, "TTH"}});
    browser = std::make_unique<CServerBrowser>(gui(), 2, 0);
    ASSERT_NE(browser->list, nullptr);
    ASSERT_TRUE(waitForRows(*browser, 2));
    {
        std::lock_guard<std::mutex> lock(support->listMutex);
        for (APIServer& server : support->servers) {
            const bool verified = server.serverName == "Verified";
            // The service's reply in this test carries none of these values, so they are set in
            // the shared list, and FillList below builds the rows from them.
            server.usingMods = server.modsVerified = server.password = verified;
            server.ping = verified ? 40 : 250;
        }
    }
    // Sorting by name puts Plain in row 0 and Verified in row 1, the order of the expected icon
    // tables.
    browser->sortBox->setSelected(SortByServerName);
    browser->FillList();
    ASSERT_EQ(rowNames(*browser), (std::vector<std::string>{"Plain", "Verified"}));
    // Star, verified mods, ping, fullness, game mode, password.
    const s32 expected[2][6] = {{1, -1, 6, 9, 20, -1}, {1, 28, 3, 12, 13, 2}};
    const s32 iconSize = browser->list->getIconSize();
    ASSERT_EQ(iconSize, 16);
    const irr::video::SColor tint = browser->list->getItemDefaultColor(irr::gui::EGUI_LBC_ICON);

    // Each table row gives the icon for every slot from left to right; -1 means no icon, so the
    // bare pane must show. Plain, for instance, has no star (1), no mods icon, icon 6 for ping
    // 250, 9 for 5 of 16 players, 20 for TTH and no password icon.
    auto checkIcons = [&](const s32 (&icons)[2][6], const char* when) {
        irr::video::IImage* image = drawFrame();
        ASSERT_NE(image, nullptr);
        const irr::core::rect<s32> a = browser->list->getAbsolutePosition();
        const s32 height = browser->list->getItemHeight();
        for (s32 row = 0; row < 2; ++row) {
            // The middle of the row, so the sample stays clear of its edges.
            const s32 y = a.UpperLeftCorner.Y + row * height + height / 2;
            // The row's pane where no icon goes (left of the right-hand icons).
            const uint32_t pane = pixelAt(*image, a.LowerRightCorner.X - 6 - 6 * iconSize, y);
            // With icons of 16 pixels, slot 1 is sampled 86 pixels from the list's right edge and
            // slot 5 at 22, while the pane was sampled at 102, one icon further left. The star is
            // sampled 21 pixels from the left edge.
            for (s32 slot = 0; slot < 6; ++slot) {
                // The star at the left end, the other five at the right end.
                const s32 x = slot == 0 ? a.UpperLeftCorner.X + 6 + iconSize / 2 + 7
                                        : a.LowerRightCorner.X - 6 - (6 - slot) * iconSize;
                const uint32_t shown = pixelAt(*image, x, y);
                const uint32_t wanted =
                    icons[row][slot] >= 0 ? drawnIcon(iconColour(icons[row][slot]), tint, pane) : pane;
                EXPECT_TRUE(nearColour(shown, wanted, 4)) << when << " row " << row << " slot " << slot << std::hex
                                                          << " shows " << shown << " not " << wanted;
            }
        }
        image->drop();
    };
    checkIcons(expected, "listed");

    // A click in the star column marks the favourite: the star shows at once.
    // (The server without a password: the password prompt stays hidden.)
    browser->list->setSelected(0);
    browser->OnSelectionChanged(true);
    EXPECT_EQ(browser->favourites, std::set<u64>{browser->rowKeys()[0]});
    const s32 starred[2][6] = {{0, -1, 6, 9, 20, -1}, {1, 28, 3, 12, 13, 2}};
    // The test does not call FillList after the click, so the star's change from icon 1 to icon 0
    // must come from the click itself. No other slot may change.
    checkIcons(starred, "starred");
    // Each row keeps its server's key as its second text.
    EXPECT_EQ(toUtf8(core::stringw(browser->list->getItemText(1))), std::to_string(browser->rowKeys()[1]));
}

TEST_F(ServerBrowserFrame, APostedDragOfTheUpperThumbAsksForTheNewRangeOnRelease)
{
    listServers({{"one", 40071, 5, 16, "CTF"}});
    // Holds the saved filter range that the browser reads and writes, so it must exist before the
    // browser is opened.
    CGameSettings settings;
    menu = std::make_unique<CMainMenu>();
    net->accountLoggedIn = true;
    ASSERT_TRUE(menu->OpenServerBrowser(2, 0));
    CServerBrowser* open = menu->serverBrowser;
    ASSERT_TRUE(waitForRows(*open, 1));
    routeMenuEvents();
    CRangeScrollBar* range = open->playersRange;
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->getLowerValue(), 0);
    EXPECT_EQ(range->getUpperValue(), 100);
    EXPECT_EQ(toUtf8(core::stringw(open->upperText->getText())), "100%");
    const std::string first = percentDecoded(service.requestsTo("/v1/game/qel/orv/servers").at(0).path);
    // At 100 percent the upper end limits nothing, so no "le" condition is sent.
    EXPECT_EQ(first.find("\"op\":\"le\""), std::string::npos) << first;

    // Drawing lays out the thumbs.
    irr::video::IImage* image = drawFrame();
    ASSERT_NE(image, nullptr);
    image->drop();
    // Thumb 2 is the upper one. Its place is known only after a draw, so the frame above cannot be
    // left out.
    const irr::core::vector2di from = range->thumbRect(2).getCenter();
    const s32 to = from.X - 30;
    postMouse(irr::EMIE_MOUSE_MOVED, from.X, from.Y, 0);
    postMouse(irr::EMIE_LMOUSE_PRESSED_DOWN, from.X, from.Y, irr::EMBSM_LEFT);
    // The button is still held during this move, which makes it a drag. The value it gives depends
    // on the bar's width, so only its bounds are checked.
    postMouse(irr::EMIE_MOUSE_MOVED, to, from.Y, irr::EMBSM_LEFT);
    const s32 upper = range->getUpperValue();
    EXPECT_GT(upper, 50);
    EXPECT_LT(upper, 100);
    EXPECT_EQ(range->getLowerValue(), 0);
    // While the thumb moves, the texts follow it and nothing is asked yet.
    EXPECT_EQ(toUtf8(core::stringw(open->upperText->getText())), std::to_string(upper) + "%");
    EXPECT_EQ(toUtf8(core::stringw(open->lowerText->getText())), "0%");
    EXPECT_EQ(settings.g_filterplayerupper, 100);
    // Asking at each step of the drag would flood the service, so the saved setting and the
    // request both wait for the release.
    EXPECT_EQ(service.requestsTo("/v1/game/qel/orv/servers").size(), 1u);

    postMouse(irr::EMIE_LMOUSE_LEFT_UP, to, from.Y, 0);
    EXPECT_EQ(settings.g_filterplayerupper, upper);
    EXPECT_EQ(settings.g_filterplayerlower, 0);
    ASSERT_TRUE(waitForRows(*open, 1));
    const std::vector<WebRequest> requests = service.requestsTo("/v1/game/qel/orv/servers");
    ASSERT_EQ(requests.size(), 2u);
    // Writes the bound from a float widened to double with six digits: 82 percent, held as
    // slightly less than 0.82, still prints as 0.82. It has to match the text in the request
    // exactly.
    std::ostringstream bound;
    bound << double(float(upper) / 100.0f);
    const std::string path = percentDecoded(requests[1].path);
    EXPECT_NE(path.find("{\"field\":\"playerPercentage\",\"op\":\"le\",\"value\":" + bound.str() + "}"),
              std::string::npos)
        << path;
    EXPECT_NE(path.find("{\"field\":\"playerPercentage\",\"op\":\"ge\",\"value\":0}"), std::string::npos) << path;

    // A new browser starts with the range kept.
    ASSERT_TRUE(menu->OpenServerBrowser(2, 0));
    ASSERT_NE(menu->serverBrowser->playersRange, nullptr);
    EXPECT_EQ(menu->serverBrowser->playersRange->getUpperValue(), upper);
    EXPECT_EQ(toUtf8(core::stringw(menu->serverBrowser->upperText->getText())), std::to_string(upper) + "%");
    ASSERT_TRUE(waitForRows(*menu->serverBrowser, 1));
    // The browser goes here while settings, a local of this test, still exists; TearDown would
    // come too late for that.
    menu->DestroyServerBrowser();
}

TEST_F(ServerBrowserFrame, TheMinimapOfALargeMapStartsAtItsMiddleAndStaysInsideItsPicture)
{
    // 512 by 256: red except from (106, 69) on, where the preview starts.
    std::vector<uint32_t> pixels(512 * 256);
    // The green begins exactly at the expected offset, so a preview that starts any further left
    // or up shows red in its corner.
    for (u32 y = 0; y < 256; ++y)
        for (u32 x = 0; x < 512; ++x)
            pixels[y * 512 + x] = x >= 106 && y >= 69 ? 0xFF00FF00u : 0xFFFF0000u;
    const std::string wide = hexOf(makeRgbaPng(512, 256, pixels));
    const std::string tiny = hexOf(makeRgbaPng(2, 2, std::vector<uint32_t>(4, 0xFF0000FFu)));
    listServers({{"wide", 40081, 1, 16, "CTF"}, {"tiny", 40082, 1, 16, "CTF"}},
                ",{\"path\": \"/v1/game/qel/orv/server/127.0.0.1/40081/minimap\", \"bodyhex\": \"" + wide +
                    "\"},{\"path\": \"/v1/game/qel/orv/server/127.0.0.1/40082/minimap\", \"bodyhex\": \"" + tiny +
                    "\"}");
    browser = std::make_unique<CServerBrowser>(gui(), 2, 0);
    ASSERT_TRUE(waitForRows(*browser, 2));
    ASSERT_NE(browser->minimapImage, nullptr);
    {
        // Both claim a 512 by 256 map.
        std::lock_guard<std::mutex> lock(support->listMutex);
        // The service's reply gave widths of 100 and 200, so the sizes are replaced here, before a
        // row is selected and its preview is placed.
        for (APIServer& server : support->servers) {
            server.mapW = 512;
            server.mapH = 256;
        }
    }
    const s32 wideRow = rowNames(*browser)[0] == "wide" ? 0 : 1;
    browser->list->setSelected(wideRow);
    browser->OnSelectionChanged(false);
    ASSERT_TRUE(eventually([&] {
        browser->Update();
        return browser->minimapImage->getImage() != nullptr;
    }));
    // The middle of a 512 by 256 map is (256, 128); the offset lies 150 pixels left of it and 59
    // above.
    EXPECT_EQ(browser->minimapImage->getImageOffset(), irr::core::position2di(106, 69));
    irr::video::IImage* image = drawFrame();
    ASSERT_NE(image, nullptr);
    const irr::core::rect<s32> preview = browser->minimapImage->getAbsolutePosition();
    // The picture shows from inside the preview's frame on.
    EXPECT_TRUE(sameColour(pixelAt(*image, preview.UpperLeftCorner.X + 8, preview.UpperLeftCorner.Y + 8),
                           0xFF00FF00u))
        << std::hex << pixelAt(*image, preview.UpperLeftCorner.X + 8, preview.UpperLeftCorner.Y + 8);
    image->drop();

    // A picture smaller than the map its server claims: the offset stays inside it.
    browser->list->setSelected(1 - wideRow);
    browser->OnSelectionChanged(false);
    // The first picture may still be showing, so a non-null image is not enough; the size tells
    // that the new one has arrived.
    ASSERT_TRUE(eventually([&] {
        browser->Update();
        return browser->minimapImage->getImage() &&
               browser->minimapImage->getImage()->getOriginalSize() == irr::core::dimension2du(2, 2);
    }));
    // The claimed map size would give (106, 69) again, which lies outside a picture of 2 by 2, so
    // the offset has to fall back to its corner.
    EXPECT_EQ(browser->minimapImage->getImageOffset(), irr::core::position2di(0, 0));
}

} // namespace server_browser_test
