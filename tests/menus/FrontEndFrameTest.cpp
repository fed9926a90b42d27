// The front end on the software renderer, wired as the program wires it,
// with a scripted loopback web service and a real server of ours: the
// login window takes a name and a masked password typed as posted key
// events, the account service answers, the main menu follows (a golden
// frame); typing "127.0.0.1:PORT" into the connect window joins the server,
// and "host:70000" is refused with a message and sends nothing.
#include "gfx/NoXmlReader.h"
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <angelscript.h>

#include <IGUIButton.h>
#include <IGUIFont.h>
#include <IGUICheckBox.h>
#include <IGUIComboBox.h>
#include <IGUIEditBox.h>
#include <IGUIScrollBar.h>
#include <IGUISpriteBank.h>
#include <IGUIStaticText.h>
#include <IGUIElement.h>
#include <IGUIEnvironment.h>
#include <IImage.h>
#include <IVideoDriver.h>
#include <IrrlichtDevice.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <memory>
#include <string>

#include "app/ApplicationState.h"
#include "app/GameSettings.h"
#include "app/ProcessRole.h"
#include "data/ConsoleCapture.h"
#include "data/FileFixtures.h"
#include "data/FileMatcher.h"
#include "effects/Controls.h"
#include "effects/InputStreams.h"
#include "effects/SoundManager.h"
#include "game/MenuWiring.h"
#include "gfx/AvatarCache.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "gfx/PopupMessage.h"
#include "app/GameSettings.h"
#include <arpa/inet.h>
#include "gfx/InputReceiver.h"
#include "gui/GuiElementFactory.h"
#include "gui/GuiSkin.h"
#include "gui/ImageGridElement.h"
#include "rules/HeadsPacks.h"
#include "menus/LoginResult.h"
#include "menus/ServerBrowser.h"
#include "menus/WebLinks.h"
#include "net/join/DownloadConsent.h"
#include "net/session/FileTransfer.h"
#include "net/session/NetNotices.h"
#include "rules/Player.h"
#include "rules/PlayerAvatar.h"
#include "web/LegacyAPIClient.h"
#include "menus/MainMenu.h"
#include "menus/MainMenuGui.h"
#include "menus/MenuAreaOperations.h"
#include "net/NetObject.h"
#include "net/session/Net.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"
#include "support/FreePort.h"
#include "support/GoldenFrame.h"
#include "support/OrvProcess.h"
#include "support/PngBytes.h"
#include "support/ScriptedWebService.h"
#include "support/SoftwareDevice.h"
#include "support/TestPaths.h"
#include "web/APIClient.h"
#include "web/HTTPHandler.h"
#include "web/SteamAccountFlows.h"
#include "web/WebServices.h"

namespace front_end_frame_test {

namespace {

const char* const kAccountRules = R"([
    {"method": "GET", "path": "/v1/player/tester/myinfo",
     "body": "{\"playerInfoPrivate\": {\"username\": \"Tester\", \"active\": true, \"termsAccepted\": true, \"regUnixTime\": 1600000000}}"}
])";

bool eventually(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class FrontEndFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedGraphics = graphicsServices();
        savedInput = inputReceiverServices();
        savedControls = controlsServices();
        savedRole = processRole();
        {
            std::lock_guard<std::mutex> lock(loginResultLock());
            loginResult() = LoginResult();
        }
        const std::filesystem::path data = dir.path / "Base";
        for (const auto& entry : std::filesystem::directory_iterator(orvtest::sourceDir() + "/Base/GUI"))
            filetest::writeFile(data / "GUI" / entry.path().filename(), filetest::readFile(entry.path()));
        std::filesystem::create_directories(dir.path / "Logs");
        cwd = std::make_unique<filetest::ScopedChdir>(data);
        CFileMatcher::InitFiles();
        CFileMatcher::ClearModFiles();

        installMenuServices();
        worldInputStreams().events = &events;
        graphics = software.startGraphics();
        ASSERT_NE(graphics, nullptr);
        graphics->v_showfps = 0;
        graphics->gameState = 1;
        graphics->getWindowListOverlay()->u_agreedterms = true;
        net = std::make_unique<CNet>();
        menu = getMainMenu();
        ASSERT_NE(menu, nullptr);
    }
    void TearDown() override
    {
        net.reset();
        graphics.reset();
        worldInputStreams().events = nullptr;
        if (CControls* first = CControls::localControls(0)) {
            delete first->menu;
            first->menu = nullptr;
        }
        graphicsServices() = savedGraphics;
        inputReceiverServices() = savedInput;
        controlsServices() = savedControls;
        removeMenuServices();
        processRole() = savedRole;
        CNetObject::setAssignsIds(true);
        std::lock_guard<std::mutex> lock(loginResultLock());
        loginResult() = LoginResult();
    }

    irr::gui::IGUIEnvironment* gui() const { return graphics->getGUIEnvironment(); }
    irr::gui::IGUIElement* element(s32 id) const
    {
        return gui()->getRootGUIElement()->getElementFromId(id, true);
    }
    void postKey(wchar_t character, irr::EKEY_CODE key)
    {
        irr::SEvent event{};
        event.EventType = irr::EET_KEY_INPUT_EVENT;
        event.KeyInput.Char = character;
        event.KeyInput.Key = key;
        event.KeyInput.PressedDown = true;
        software.device()->postEventFromUser(event);
        event.KeyInput.PressedDown = false;
        software.device()->postEventFromUser(event);
    }
    // Focuses the edit box, types the text and presses Enter when asked.
    void typeInto(s32 id, const std::wstring& text, bool enter = true)
    {
        irr::gui::IGUIElement* box = element(id);
        ASSERT_NE(box, nullptr) << id;
        gui()->setFocus(box);
        for (wchar_t c : text)
            postKey(c, irr::KEY_KEY_A);
        EXPECT_EQ(std::wstring(box->getText()), text) << id;
        if (enter)
            postKey(L'\r', irr::KEY_RETURN);
    }
    void click(s32 id)
    {
        irr::gui::IGUIElement* button = element(id);
        ASSERT_NE(button, nullptr) << id;
        irr::SEvent event{};
        event.EventType = irr::EET_GUI_EVENT;
        event.GUIEvent.Caller = button;
        event.GUIEvent.EventType = irr::gui::EGET_BUTTON_CLICKED;
        software.device()->postEventFromUser(event);
    }
    irr::video::IImage* frame()
    {
        irr::video::IVideoDriver* driver = graphics->getVideoDriver();
        EXPECT_TRUE(driver->beginScene(true, true, irr::video::SColor(0xFF203040)));
        gui()->drawAll();
        return driver->createScreenShot();
    }
    // A message box anywhere in the tree (a modal one sits in its modal screen).
    irr::gui::IGUIElement* messageBoxWithCaption(const std::wstring& caption, irr::gui::IGUIElement* under = nullptr)
    {
        for (irr::gui::IGUIElement* child : (under ? under : gui()->getRootGUIElement())->getChildren()) {
            if (child->getType() == irr::gui::EGUIET_MESSAGE_BOX && caption == child->getText())
                return child;
            if (irr::gui::IGUIElement* found = messageBoxWithCaption(caption, child))
                return found;
        }
        return nullptr;
    }

    ScratchDir dir;
    std::unique_ptr<filetest::ScopedChdir> cwd;
    ConsoleCapture console;
    CInputEventStream events;
    orvtest::SoftwareDevice software{400, 300};
    std::unique_ptr<CGraphics> graphics;
    std::unique_ptr<CNet> net;
    CMainMenu* menu = nullptr;
    GraphicsServices savedGraphics;
    InputReceiverServices savedInput;
    ControlsServices savedControls;
    ProcessRole savedRole;
};

TEST_F(FrontEndFrame, LoginThenMainMenuGoldenThenTypedAddressesJoinOrAreRefused)
{
    orvtest::TempDir serverDir;
    orvtest::prepareServerDir(serverDir.path());
    const int port = orvtest::freePort();
    orvtest::OrvProcess server(serverDir.path(), {"port", std::to_string(port)});
    std::filesystem::create_directories(dir.path / "web");
    orvtest::ScriptedWebService service(dir.file("web"));
    service.setRules(kAccountRules);
    HTTPHandler handler("", 10);
    APIClient api(handler, service.baseUrl(), "", 3850);

    // The menu key's first use in the menus: the login window.
    menu->ShowMenu(CControls::localControls(0));
    ASSERT_NE(element(10500), nullptr) << "no login window";
    EXPECT_TRUE(isLoginWindow());
    EXPECT_TRUE(graphicsServices().isMenuOpen());
    auto* password = static_cast<irr::gui::IGUIEditBox*>(element(10514));
    ASSERT_NE(password, nullptr);
    EXPECT_TRUE(password->isPasswordBox());

    // Enter in the name box would log in with an empty password.
    typeInto(10515, L"tester", false);
    typeInto(10514, L"secret");
    EXPECT_GE(console.count("Authenticating..."), 1u);
    ASSERT_TRUE(eventually([] {
        std::lock_guard<std::mutex> lock(loginResultLock());
        return loginResult().resultReady != 0;
    }));
    ASSERT_EQ(service.requestsTo("/v1/player/tester/myinfo").size(), 1u);
    loginResultTick();
    {
        std::lock_guard<std::mutex> lock(loginResultLock());
        EXPECT_EQ(loginResult().requestPending, 0);
        EXPECT_EQ(loginResult().resultReady, 0);
    }
    EXPECT_TRUE(net->accountLoggedIn);
    EXPECT_EQ(menu->menuState, 0u);
    EXPECT_EQ(element(10500), nullptr);

    // The frame's pass finds no menu open and shows the main menu.
    EXPECT_FALSE(graphicsServices().autoJoinStep(10));
    ASSERT_NE(element(12000), nullptr);
    EXPECT_TRUE(graphicsServices().isMenuOpen());
    menu->SelectQuickJoinOption(21011);
    EXPECT_EQ(menu->gameSizePreference, 2);
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "front-end-main-menu");
    EXPECT_TRUE(golden.matched) << golden.report;
    image->drop();

    // Play online, connect by address, type the server's address.
    click(12011);
    ASSERT_NE(element(14000), nullptr);
    net->cl_joinaddress.clear();
    click(14012);
    ASSERT_NE(element(15000), nullptr);
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    typeInto(15011, std::wstring(address.begin(), address.end()));
    EXPECT_EQ(net->cl_joinaddress, address);
    EXPECT_EQ(console.count("Joining address: " + address), 1u);
    ASSERT_NE(net->clientHost, nullptr);
    ASSERT_NE(net->serverPeer, nullptr);
    ASSERT_TRUE(eventually([this] {
        net->client_Update();
        return net->serverPeer && net->serverPeer->state == ENET_PEER_STATE_CONNECTED;
    }));
    EXPECT_EQ(net->serverPeer->address.port, port);
    net->DisconnectClient();
    EXPECT_TRUE(server.waitForLine("Server: Player disconnected ( User: not found )")) << server.output();

    // A port past 65535 is refused: a message, one line, nothing sent.
    net->cl_joinaddress.clear();
    click(14012);
    ASSERT_NE(element(15000), nullptr);
    typeInto(15011, L"host:70000");
    EXPECT_EQ(net->clientHost, nullptr);
    EXPECT_EQ(net->serverPeer, nullptr);
    EXPECT_NE(messageBoxWithCaption(L"Cannot join"), nullptr);
    EXPECT_EQ(console.count("Cannot join host:70000: the port must be a number from 1 to 65535"), 1u);
    size_t joining = 0;
    for (const auto& line : console.lines)
        joining += line.text.rfind("Joining address: ", 0) == 0;
    EXPECT_EQ(joining, 1u);
}

// What a script reads of the login: Engine::isAuthenticated(), compiled
// and run on the started engine.
bool scriptSaysAuthenticated()
{
    using namespace AngelScript;
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* engine = manager ? manager->getEngine() : nullptr;
    if (!engine) {
        ADD_FAILURE() << "no script engine";
        return false;
    }
    asIScriptModule* module = engine->GetModule("authenticated", asGM_ALWAYS_CREATE);
    module->AddScriptSection("authenticated", "bool answer() { return Engine::isAuthenticated(); }");
    if (module->Build() < 0) {
        ADD_FAILURE() << "Engine::isAuthenticated() does not compile";
        return false;
    }
    asIScriptContext* context = engine->CreateContext();
    context->Prepare(module->GetFunctionByName("answer"));
    const bool ran = context->Execute() == asEXECUTION_FINISHED;
    EXPECT_TRUE(ran);
    const bool answer = ran && context->GetReturnByte() != 0;
    context->Release();
    engine->DiscardModule("authenticated");
    return answer;
}

TEST_F(FrontEndFrame, ScriptsSeeTheAccountAuthenticatedAfterALogin)
{
    CScriptSystem scripts;
    std::filesystem::create_directories(dir.path / "web");
    orvtest::ScriptedWebService service(dir.file("web"));
    service.setRules(kAccountRules);
    HTTPHandler handler("", 10);
    APIClient api(handler, service.baseUrl(), "", 3850);
    EXPECT_FALSE(scriptSaysAuthenticated());

    menu->ShowMenu(CControls::localControls(0));
    ASSERT_NE(element(10500), nullptr) << "no login window";
    typeInto(10515, L"tester", false);
    typeInto(10514, L"secret");
    ASSERT_TRUE(eventually([] {
        std::lock_guard<std::mutex> lock(loginResultLock());
        return loginResult().resultReady != 0;
    }));
    ASSERT_EQ(service.requestsTo("/v1/player/tester/myinfo").size(), 1u);
    loginResultTick();
    ASSERT_TRUE(net->accountLoggedIn);
    EXPECT_TRUE(scriptSaysAuthenticated());

    // The flag a refused login clears.
    net->accountLoggedIn = false;
    EXPECT_FALSE(scriptSaysAuthenticated());
}

TEST_F(FrontEndFrame, AnAccountErrorShowsTheGuisMessageBox)
{
    accountFrontEnd().videoDriver = [] { return getGraphics() ? getGraphics()->v_driver : 0; };
    ASSERT_NE(graphics->v_driver, 0);
    reportAuthStatus(10404, "", "", "");
    irr::gui::IGUIElement* box = messageBoxWithCaption(L"Cannot connect to API");
    ASSERT_NE(box, nullptr) << "no message box";
    // Not modal: the box sits on the root, not in a modal screen.
    EXPECT_EQ(box->getParent(), gui()->getRootGUIElement());
    bool saysWhy = false;
    for (irr::gui::IGUIElement* child : box->getChildren())
        saysWhy = saysWhy || std::wstring(child->getText()) == L"Your account doesn't exist.";
    EXPECT_TRUE(saysWhy);
    accountFrontEnd().videoDriver = nullptr;
}

} // namespace

namespace {

class FrontEndEvents : public FrontEndFrame
{
protected:
    void post(irr::gui::IGUIElement* caller, irr::gui::EGUI_EVENT_TYPE type)
    {
        ASSERT_NE(caller, nullptr);
        irr::SEvent event{};
        event.EventType = irr::EET_GUI_EVENT;
        event.GUIEvent.Caller = caller;
        event.GUIEvent.EventType = type;
        software.device()->postEventFromUser(event);
    }
    std::wstring textOf(s32 id) { return element(id) ? std::wstring(element(id)->getText()) : L"<none>"; }
};

TEST_F(FrontEndEvents, OfflinePlayTermsBindingsSlidersAndTheWebQuestion)
{
    // Playing offline with an empty name box.
    menu->ShowMenu(CControls::localControls(0));
    ASSERT_NE(element(10500), nullptr);
    click(10512);
    EXPECT_EQ(element(10500), nullptr);
    EXPECT_EQ(menu->menuState, 1u);
    EXPECT_FALSE(isLoginWindow());

    // The terms: "a" and a line feed give "a", two line feeds and eight more.
    filetest::writeFile("terms.txt", "a\n");
    menu->menuState = 3;
    menu->ShowMenu(CControls::localControls(0));
    ASSERT_NE(element(10600), nullptr);
    irr::gui::IGUIElement* area = element(10605);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->getChildren().size(), 1u);
    EXPECT_EQ(std::wstring((*area->getChildren().begin())->getText()), L"a\n\n" + std::wstring(8, L'\n'));
    EXPECT_STREQ((*area->getChildren().begin())->getTypeName(), kCaptionElementTypeName);
    click(10611); // the agree box is not ticked
    EXPECT_NE(element(10600), nullptr);
    EXPECT_EQ(menu->menuState, 3u);
    auto* agree = static_cast<irr::gui::IGUICheckBox*>(element(10620));
    ASSERT_NE(agree, nullptr);
    agree->setChecked(true);
    click(10611);
    EXPECT_EQ(element(10600), nullptr);
    EXPECT_EQ(menu->menuState, 0u);
    EXPECT_TRUE(graphics->getWindowListOverlay()->u_agreedterms);

    // The key-binding prompt: the button past the actions binds nothing.
    menu->ShowWindow(13000);
    irr::gui::IGUIElement* root = gui()->getRootGUIElement();
    CControls* controls = CControls::localControls(0);
    controls->rebindIndex = -1;
    gui()->addButton(core::rect<s32>(0, 0, 10, 10), root, 13240, L"none");
    click(13240);
    EXPECT_EQ(controls->rebindIndex, -1);
    EXPECT_EQ(element(13250), nullptr);
    gui()->addButton(core::rect<s32>(0, 0, 10, 10), root, 13221, L"Right");
    click(13221);
    EXPECT_EQ(controls->rebindIndex, 1);
    EXPECT_EQ(controls->rebindElementId, 13221);
    ASSERT_NE(element(13250), nullptr);
    element(13250)->remove();
    controls->rebindIndex = -1;

    // The sound slider's position 25 is three quarters of the volume.
    irr::gui::IGUIScrollBar* slider = gui()->addScrollBar(false, core::rect<s32>(0, 0, 10, 100), root, 13420);
    gui()->addStaticText(L"", core::rect<s32>(0, 0, 10, 10), false, true, root, 13421);
    slider->setMax(100);
    slider->setPos(25);
    post(slider, irr::gui::EGET_SCROLL_BAR_CHANGED);
    EXPECT_EQ(textOf(13421), L"Sound Volume:\n75.0%");

    // The web question's No forgets the address.
    menu->pendingWebAddress = "https://orv.example/forum";
    gui()->addStaticText(L"", core::rect<s32>(0, 0, 10, 10), false, true, root, 19500);
    post(element(19500), irr::gui::EGET_MESSAGEBOX_NO);
    EXPECT_TRUE(menu->pendingWebAddress.empty());

    // A head pack past the list is clamped to the last pack.
    irr::gui::IGUIComboBox* packs = gui()->addComboBox(core::rect<s32>(0, 0, 10, 10), root, 13140);
    for (const wchar_t* name : {L"0", L"1", L"2", L"3", L"4", L"5", L"6"})
        packs->addItem(name);
    packs->setSelected(6);
    post(packs, irr::gui::EGET_COMBO_BOX_CHANGED);
    EXPECT_EQ(net->cl_head, 768u);
    EXPECT_TRUE(menu->profileChanged);
}

TEST_F(FrontEndEvents, TheWebChatLinkCarriesTheLoginNamePercentEncoded)
{
    menu->ShowMenu(CControls::localControls(0));
    CGameSettings settings;
    settings.auth_login = "a&b=c d#e?f";
    gui()->addButton(core::rect<s32>(0, 0, 10, 10), gui()->getRootGUIElement(), 10711, L"chat");
    menu->pendingWebAddress.clear();
    click(10711);
    // Nothing of the name adds a member to the query or ends it.
    EXPECT_EQ(menu->pendingWebAddress, MenuPages::page("webchat?nick=") + "a%26b%3Dc%20d%23e%3Ff");
}

TEST_F(FrontEndEvents, ARefusedLoginShowsItsMessageOverTheLoginWindowAndFreesTheNextRequest)
{
    menu->ShowMenu(CControls::localControls(0));
    ASSERT_NE(element(10500), nullptr);
    net->accountLoggedIn = true;
    {
        std::lock_guard<std::mutex> lock(loginResultLock());
        loginResult().requestPending = 1;
        loginResult().resultReady = 1;
        loginResult().responseStatus = 10401;
        loginResult().responseMessage = "refused";
    }
    loginResultTick();
    EXPECT_NE(messageBoxWithCaption(L"Login Failed"), nullptr);
    EXPECT_NE(element(10500), nullptr);
    EXPECT_FALSE(net->accountLoggedIn);
    {
        std::lock_guard<std::mutex> lock(loginResultLock());
        EXPECT_EQ(loginResult().requestPending, 0);
        EXPECT_EQ(loginResult().resultReady, 0);
    }

    // A language past the list changes nothing and warns of nothing.
    irr::gui::IGUIComboBox* languages =
        gui()->addComboBox(core::rect<s32>(0, 0, 10, 10), gui()->getRootGUIElement(), 13570);
    languages->addItem(L"one");
    languages->addItem(L"two");
    languages->setSelected(1);
    post(languages, irr::gui::EGET_COMBO_BOX_CHANGED);
    EXPECT_EQ(messageBoxWithCaption(L"Experimental feature warning"), nullptr);
}

TEST_F(FrontEndEvents, QuickJoinFramesTranslationsIconsAndNoMenuWithoutADriver)
{
    menu->ShowWindow(12000);
    menu->SelectQuickJoinOption(21013);
    menu->SelectQuickJoinOption(21024);
    EXPECT_EQ(menu->gameSizePreference, 0);
    EXPECT_EQ(menu->quickJoinMode, 6);
    const core::rect<s32> chosen = element(21013)->getAbsoluteClippingRect();
    const core::rect<s32> frame = element(21080)->getAbsolutePosition();
    EXPECT_EQ(frame.UpperLeftCorner, chosen.UpperLeftCorner - core::vector2di(10, 10));
    EXPECT_EQ(frame.getWidth(), chosen.getWidth() + 20);
    EXPECT_EQ(element(21081)->getAbsolutePosition().UpperLeftCorner,
              element(21024)->getAbsoluteClippingRect().UpperLeftCorner - core::vector2di(10, 10));
    menu->SelectQuickJoinOption(12345);
    EXPECT_EQ(menu->quickJoinMode, 6);

    // Tooltips framed by line feeds keep them; a tree translated earlier
    // still translates its new children, and its old ones only once.
    mainMenuEnvironment().translate = [](const std::string& text) {
        if (text == "Word")
            return std::string("Wort");
        if (text == "\n\n")
            return std::string("two");
        return text + "!";
    };
    irr::gui::IGUIElement* root = gui()->getRootGUIElement();
    irr::gui::IGUIStaticText* parent = gui()->addStaticText(L"Word", core::rect<s32>(0, 0, 9, 9), false, true, root, 30001);
    parent->setToolTipText(L"\nWord\n");
    irr::gui::IGUIStaticText* pair = gui()->addStaticText(L"", core::rect<s32>(0, 0, 9, 9), false, true, parent, 30002);
    pair->setToolTipText(L"\n\n");
    TranslateGUIElementTree(parent);
    EXPECT_EQ(std::wstring(parent->getText()), L"Wort");
    EXPECT_EQ(std::wstring(parent->getToolTipText().c_str()), L"\nWort\n");
    EXPECT_EQ(std::wstring(pair->getToolTipText().c_str()), L"two");
    irr::gui::IGUIStaticText* late = gui()->addStaticText(L"late", core::rect<s32>(0, 0, 9, 9), false, true, parent, 30003);
    parent->setText(L"Word");
    TranslateGUIElementTree(parent);
    EXPECT_EQ(std::wstring(late->getText()), L"late!");
    EXPECT_EQ(std::wstring(parent->getText()), L"Word");
    mainMenuEnvironment().translate = nullptr;

    // A 128 x 64 icon sheet gives 4 x 2 sprites of 32 x 32, in reading order.
    std::vector<uint32_t> pixels(128 * 64, 0xFF808080);
    filetest::writeFile("GUI/MenuItems.png", orvtest::pngText(orvtest::makeRgbaPng(128, 64, pixels)));
    CFileMatcher::InitFiles();
    menu->LoadMenuIcons();
    ASSERT_NE(menu->menuIcons, nullptr);
    EXPECT_EQ(menu->menuIcons->getSprites().size(), 8u);
    EXPECT_EQ(menu->menuIcons->getPositions()[5], core::rect<s32>(32, 32, 64, 64));
    EXPECT_EQ(menu->menuIcons->getSprites()[5].Frames[0].rectNumber, 5u);

    // Opening a window again and again keeps one skin over the device's own.
    filetest::writeFile("GUI/guiSkin.cfg", "# the menus' skin\n");
    CFileMatcher::InitFiles();
    for (int i = 0; i < 3; ++i)
        menu->ShowConnectWindow();
    ASSERT_NE(element(15000), nullptr);
    auto* skin = dynamic_cast<CGUISkin*>(gui()->getSkin());
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(dynamic_cast<CGUISkin*>(skin->getWrapped()), nullptr);

    // A missing solo script: an error box naming it; nothing is started.
    EXPECT_EQ(menu->StartSoloScript("Scripts/Solo/Missing.as"), -1);
    irr::gui::IGUIElement* error = messageBoxWithCaption(L"Error");
    ASSERT_NE(error, nullptr);
    bool named = false;
    for (irr::gui::IGUIElement* part : error->getChildren())
        named = named || std::wstring(part->getText()) ==
                             L"Script not found (reinstall the game?)\nScripts/Solo/Missing.as";
    EXPECT_TRUE(named);
    EXPECT_EQ(net->serverHost, nullptr);
    EXPECT_EQ(net->clientHost, nullptr);

    // Without a video driver no menu counts as open.
    menu->menuOpen = true;
    EXPECT_TRUE(menu->isMenuOpen());
    graphics->v_driver = 0;
    EXPECT_FALSE(menu->isMenuOpen());
    EXPECT_FALSE(isLoginWindow());
    graphics->v_driver = 1;
    menu->menuOpen = false;
}


// The settings' head picker: a grid of the pack's heads, 8 across, in place
// of its placeholder; a posted click on a cell makes that head cl_head and
// marks the profile as changed.
TEST_F(FrontEndEvents, TheHeadPickerIsAGridWhoseClickPicksTheHead)
{
    irr::gui::IGUIElement* root = gui()->getRootGUIElement();
    irr::gui::IGUIElement* placeholder =
        gui()->addStaticText(L"", core::rect<s32>(8, 8, 8 + 8 * 32, 8 + 2 * 32), false, false, root, 13120);
    net->cl_head = 256 + 30 + 1; // the second head of pack 1
    const s32 heads = headsPackByIndex(1).count;
    ASSERT_GT(heads, 2);
    menu->profileChanged = false;
    menu->BuildHeadPicker(placeholder);
    irr::gui::IGUIElement* picker = element(13120);
    ASSERT_NE(picker, nullptr);
    ASSERT_STREQ(picker->getTypeName(), kImageGridTypeName);
    auto* grid = static_cast<CCustomElement*>(picker);
    EXPECT_EQ(grid->getCellCount(), u32(heads));
    EXPECT_EQ(grid->getSelected(), 1u);
    EXPECT_EQ(grid->Columns, 8u);
    EXPECT_EQ(grid->getRelativePosition(), core::rect<s32>(8, 8, 8 + 8 * 32, 8 + 2 * 32));

    frame()->drop();
    for (irr::EMOUSE_INPUT_EVENT kind : {irr::EMIE_MOUSE_MOVED, irr::EMIE_LMOUSE_PRESSED_DOWN, irr::EMIE_LMOUSE_LEFT_UP}) {
        irr::SEvent event{};
        event.EventType = irr::EET_MOUSE_INPUT_EVENT;
        event.MouseInput.X = 8 + 2 * 32 + 16; // the third cell
        event.MouseInput.Y = 8 + 16;
        event.MouseInput.Event = kind;
        event.MouseInput.ButtonStates = kind == irr::EMIE_LMOUSE_PRESSED_DOWN ? irr::EMBSM_LEFT : 0;
        software.device()->postEventFromUser(event);
        frame()->drop();
    }
    EXPECT_EQ(grid->getSelected(), 2u);
    EXPECT_EQ(net->cl_head, u32(256 + 30 + 2));
    EXPECT_TRUE(menu->profileChanged);
}

} // namespace

namespace {

// The settings window from its layout: five tabs, each showing its panel
// (a golden of the video panel), every control showing its setting, and a
// posted event on a row of each kind changing the setting it names.
TEST_F(FrontEndEvents, EverySettingsPanelOpensFromItsTabGoldenAndItsRowsChangeTheirSettings)
{
    CSoundManager sound;
    sound.volume = 0.5f;
    sound.swapChannels = false;
    graphics->v_showminimap = false;
    graphics->v_fastrender = true;
    graphics->cl_chatbubbles = true;
    graphics->g_kidssafe = false;
    net->cl_head = 255;
    net->cl_sex = 0;
    net->cl_clantag = "ab";
    menu->LoadMenuIcons();
    menu->ShowWindow(13000);
    ASSERT_NE(element(13000), nullptr);
    const s32 panels[] = {13100, 13200, 13300, 13400, 13500};
    for (s32 id : panels)
        ASSERT_NE(element(id), nullptr) << id;
    EXPECT_TRUE(element(13100)->isVisible());
    EXPECT_FALSE(element(13300)->isVisible());

    // The controls show the settings.
    EXPECT_FALSE(static_cast<irr::gui::IGUICheckBox*>(element(13530))->isChecked());
    EXPECT_TRUE(static_cast<irr::gui::IGUICheckBox*>(element(13320))->isChecked());
    EXPECT_EQ(static_cast<irr::gui::IGUIScrollBar*>(element(13420))->getPos(), 50);
    EXPECT_EQ(textOf(13421), L"Sound Volume:\n50.0%");
    EXPECT_EQ(textOf(13130), L"ab");
    ASSERT_NE(element(13120), nullptr);
    EXPECT_STREQ(element(13120)->getTypeName(), kImageGridTypeName);
    EXPECT_EQ(textOf(13220).rfind(L"Move left [", 0), 0u) << textOf(13220);

    // Each tab shows its own panel, in the first panel's place.
    for (s32 tab = 0; tab < 5; ++tab) {
        click(13011 + tab);
        for (s32 i = 0; i < 5; ++i)
            EXPECT_EQ(element(panels[i])->isVisible(), i == tab) << tab << " " << i;
        EXPECT_TRUE(static_cast<irr::gui::IGUIButton*>(element(13011 + tab))->isPressed());
        EXPECT_EQ(element(panels[tab])->getRelativePosition(), element(13100)->getRelativePosition());
    }
    click(13013);
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "front-end-settings-video");
    EXPECT_TRUE(golden.matched) << golden.report;
    image->drop();

    // Check boxes: the game property becomes the box's state.
    struct Switch
    {
        s32 id;
        std::function<bool()> value;
    };
    const Switch switches[] = {
        {13320, [&] { return graphics->v_fastrender; }},  {13530, [&] { return graphics->v_showminimap; }},
        {13550, [&] { return graphics->cl_chatbubbles; }}, {13520, [&] { return graphics->g_kidssafe; }},
        {13431, [&] { return sound.swapChannels; }},
    };
    for (const Switch& row : switches) {
        auto* box = static_cast<irr::gui::IGUICheckBox*>(element(row.id));
        ASSERT_NE(box, nullptr) << row.id;
        const bool flipped = !row.value();
        box->setChecked(flipped);
        post(box, irr::gui::EGET_CHECKBOX_CHANGED);
        EXPECT_EQ(row.value(), flipped) << row.id;
    }

    // Combo boxes: the sex rebuilds the head picker, the controls box sets
    // the mouse-button mode.
    menu->profileChanged = false;
    auto* sex = static_cast<irr::gui::IGUIComboBox*>(element(13110));
    sex->setSelected(1);
    post(sex, irr::gui::EGET_COMBO_BOX_CHANGED);
    EXPECT_EQ(net->cl_sex, 1u);
    EXPECT_TRUE(menu->profileChanged);
    ASSERT_NE(element(13120), nullptr);
    EXPECT_STREQ(element(13120)->getTypeName(), kImageGridTypeName);
    auto* mouse = static_cast<irr::gui::IGUIComboBox*>(element(13210));
    mouse->setSelected(1);
    post(mouse, irr::gui::EGET_COMBO_BOX_CHANGED);
    EXPECT_EQ(graphics->input.mouseButtonMode, 1);

    // The music slider at the bottom is silence; the clan tag box; the
    // default-head button.
    auto* music = static_cast<irr::gui::IGUIScrollBar*>(element(13425));
    music->setPos(100);
    post(music, irr::gui::EGET_SCROLL_BAR_CHANGED);
    EXPECT_EQ(soundValues().s_musicvolume, 0.0f);
    EXPECT_EQ(textOf(13426), L"Music Volume:\n0.0%");
    element(13130)->setText(L"xyz");
    post(element(13130), irr::gui::EGET_EDITBOX_CHANGED);
    EXPECT_EQ(net->cl_clantag, "xyz");
    net->cl_head = 300;
    click(13119);
    EXPECT_EQ(net->cl_head, 255u);

    // A key-binding button asks for the key.
    CControls* controls = CControls::localControls(0);
    controls->rebindIndex = -1;
    click(13225);
    EXPECT_EQ(controls->rebindIndex, 5);
    EXPECT_NE(element(13250), nullptr);
    controls->rebindIndex = -1;
}

// The accept-terms and join buttons show sprite 28 of our icon sheet.
TEST_F(FrontEndEvents, TheTermsAndJoinButtonsShowTheIconSheetsGoSpriteGolden)
{
    menu->LoadMenuIcons();
    ASSERT_NE(menu->menuIcons, nullptr);
    ASSERT_GT(menu->menuIcons->getSprites().size(), 28u);
    EXPECT_EQ(menu->menuIcons->getPositions()[menu->menuIcons->getSprites()[28].Frames[0].rectNumber],
              core::rect<s32>(128, 96, 160, 128));
    for (const char* name : {"front-end-connect-go", "front-end-terms-go"}) {
        menugui::clearAll();
        if (std::string(name) == "front-end-connect-go") {
            menu->ShowConnectWindow();
            ASSERT_NE(element(15010), nullptr);
        } else {
            menu->ShowTermsWindow();
            ASSERT_NE(element(10611), nullptr);
        }
        irr::video::IImage* image = frame();
        ASSERT_NE(image, nullptr);
        const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, name);
        EXPECT_TRUE(golden.matched) << name << ": " << golden.report;
        image->drop();
    }
}

} // namespace

namespace {

// The session's notices as the front end shows them: a connection to a
// remote address shows its "Connecting to" popup; one that never answers
// ends with the "Connection failed" message box, and the pending join
// address is forgotten.
TEST_F(FrontEndEvents, AFailedConnectShowsTheConnectionFailedBox)
{
    irr::gui::IGUIFont* font = graphics->getFont("irrlicht");
    ASSERT_NE(font, nullptr);
    graphics->fonts[CGraphics::GuiFont] = font;
    graphics->fontHalfHeights[CGraphics::GuiFont] = font->getDimension(L"Ay").Height / 2;
    std::unique_ptr<CGameSettings> own;
    if (!getGameSettings())
        own = std::make_unique<CGameSettings>();
    CGameSettings* game = getGameSettings();
    game->joinAddress = "127.0.0.2:1";
    const int port = orvtest::freePort();
    const u32 before = livePopupCount();
    net->client_Connect(htonl(0x7F000002), u16(port));
    ASSERT_NE(net->serverPeer, nullptr);
    EXPECT_EQ(livePopupCount(), before + 1);
    bool shown = false;
    CWindowListOverlay* list = graphics->getWindowListOverlay();
    for (u32 i = 0; i < list->windows.size(); ++i)
        if (auto* popup = dynamic_cast<CPopupMessage*>(list->windows[i]))
            shown = shown || popup->text == core::stringw(("Connecting to 127.0.0.2:" + std::to_string(port)).c_str());
    EXPECT_TRUE(shown);
    EXPECT_EQ(messageBoxWithCaption(L"Connection failed"), nullptr);

    // Nothing answers: the countdown runs out.
    for (int tick = 0; tick < 200 && net->serverPeer; ++tick)
        net->client_Update();
    EXPECT_EQ(net->serverPeer, nullptr);
    EXPECT_EQ(console.count("Connection to server failed."), 1u);
    EXPECT_NE(messageBoxWithCaption(L"Connection failed"), nullptr);
    EXPECT_TRUE(game->joinAddress.empty());
    net->DisconnectClient();
}

} // namespace

namespace {

// Spectate sets the session's spectator flag through the hook the front end
// installs; the browser's join started with it asks, once its player is in
// the game, for the spectators' team with one player-info packet. A join
// made elsewhere after it (an address typed in, a local game) joins as a
// player.
TEST_F(FrontEndEvents, ASpectatingJoinAsksForTheSpectatorsTeamOnceItsPlayerIsIn)
{
    ASSERT_TRUE(serverBrowserHooks().setSpectator);
    serverBrowserHooks().setSpectator(true);
    EXPECT_TRUE(net->joinAsSpectator);

    ENetAddress bind{};
    bind.host = ENET_HOST_ANY;
    bind.port = 0;
    ENetHost* host = enet_host_create(&bind, 4, 2, 0, 0);
    ASSERT_NE(host, nullptr);
    ENetAddress bound{};
    ASSERT_EQ(enet_socket_get_address(host->socket, &bound), 0);
    // As the browser's join connects.
    net->client_Connect(htonl(INADDR_LOOPBACK), bound.port, net->joinAsSpectator);
    ASSERT_NE(net->serverPeer, nullptr);
    EXPECT_TRUE(net->spectatorRequestPending);
    ENetPeer* client = nullptr;
    size_t received = 0;
    auto pump = [&] {
        ENetEvent event;
        while (enet_host_service(host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT)
                client = event.peer;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                ++received;
                enet_packet_destroy(event.packet);
            }
        }
        net->client_Update();
    };
    ASSERT_TRUE(eventually([&] {
        pump();
        return client && net->serverPeer && net->serverPeer->state == ENET_PEER_STATE_CONNECTED;
    }));

    // Not in the game yet: nothing is asked.
    net->cl_team = 0;
    pump();
    EXPECT_TRUE(net->spectatorRequestPending);
    CPlayer me;
    me.local = true;
    CPlayer::localPlayer = &me;
    net->clientInGame = true;
    const size_t before = received;
    pump();
    EXPECT_FALSE(net->spectatorRequestPending);
    EXPECT_EQ(net->cl_team, 200);
    EXPECT_TRUE(eventually([&] {
        pump();
        return received > before;
    }));
    CPlayer::localPlayer = nullptr;
    net->DisconnectClient();

    // The flag stays for the browser's next join, but a join made elsewhere
    // (as the direct-connect window, the console and a local game connect)
    // asks for nothing, even once its player is in.
    EXPECT_TRUE(net->joinAsSpectator);
    net->client_Connect(htonl(INADDR_LOOPBACK), bound.port);
    ASSERT_NE(net->serverPeer, nullptr);
    EXPECT_FALSE(net->spectatorRequestPending);
    client = nullptr;
    ASSERT_TRUE(eventually([&] {
        pump();
        return client && net->serverPeer && net->serverPeer->state == ENET_PEER_STATE_CONNECTED;
    }));
    CPlayer::localPlayer = &me;
    net->clientInGame = true;
    net->cl_team = 0;
    pump();
    EXPECT_EQ(net->cl_team, 0);
    CPlayer::localPlayer = nullptr;
    net->DisconnectClient();
    enet_host_destroy(host);

    // Play clears the flag: the next connection asks for nothing.
    serverBrowserHooks().setSpectator(false);
    EXPECT_FALSE(net->joinAsSpectator);
}

} // namespace

namespace {

// A raw ENet host standing in for a server: it counts what arrives.
struct CountingHost
{
    CountingHost()
    {
        ENetAddress bind{};
        bind.host = ENET_HOST_ANY;
        host = enet_host_create(&bind, 4, 2, 0, 0);
        ENetAddress bound{};
        if (host && enet_socket_get_address(host->socket, &bound) == 0)
            port = bound.port;
    }
    ~CountingHost()
    {
        if (host)
            enet_host_destroy(host);
    }
    void pump()
    {
        ENetEvent event;
        while (host && enet_host_service(host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT)
                peer = event.peer;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                ++received;
                enet_packet_destroy(event.packet);
            }
        }
    }
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    u16 port = 0;
    size_t received = 0;
};

// The download question of a join (box 16000): Yes accepts the downloads,
// sends the held-back answer and stops asking; No ends the session. Neither
// needs the main menu, and an answer of an earlier connection is never sent.
TEST_F(FrontEndEvents, TheDownloadQuestionsYesSendsTheHeldBackAnswerAndNoLeaves)
{
    CountingHost server;
    ASSERT_NE(server.host, nullptr);
    auto connect = [&] {
        net->client_Connect(htonl(INADDR_LOOPBACK), server.port);
        return eventually([&] {
            server.pump();
            net->client_Update();
            return net->serverPeer && net->serverPeer->state == ENET_PEER_STATE_CONNECTED;
        });
    };
    ASSERT_TRUE(connect());
    if (!net->fileTransfer)
        net->fileTransfer = std::make_unique<CFileTransfer>(*net);
    // A file the join waits for (the session joins again once it is in).
    net->fileTransfer->pending.insert("../Mods/m/a.png");
    net->cl_ask_to_download = true;
    ASSERT_TRUE(netNotices().askToDownload);
    ASSERT_TRUE(netNotices().askToDownload(3));
    EXPECT_NE(messageBoxWithCaption(L"Download 3 additional files?"), nullptr);
    CBitStream answer;
    answer.write_u8(2);
    answer.write_u32(net->joinKey);
    holdBackJoinAnswer(*net, answer);

    const size_t before = server.received;
    post(element(16000), irr::gui::EGET_MESSAGEBOX_YES);
    EXPECT_FALSE(net->cl_ask_to_download);
    EXPECT_TRUE(net->fileTransfer->downloading);
    EXPECT_FALSE(joinAnswerHeldBack());
    EXPECT_TRUE(eventually([&] {
        server.pump();
        net->client_Update();
        return server.received > before;
    }));
    // Asked no more: the downloads of the next server start at once.
    EXPECT_FALSE(netNotices().askToDownload(1));

    // An answer held for a connection that went is not sent over the next.
    holdBackJoinAnswer(*net, answer);
    net->DisconnectClient();
    ASSERT_TRUE(connect());
    EXPECT_FALSE(acceptHeldBackDownloads(*net));

    // No ends the session.
    net->cl_ask_to_download = true;
    ASSERT_TRUE(netNotices().askToDownload(1));
    EXPECT_NE(messageBoxWithCaption(L"Download 1 additional file?"), nullptr);
    holdBackJoinAnswer(*net, answer);
    post(element(16000), irr::gui::EGET_MESSAGEBOX_NO);
    EXPECT_EQ(net->clientHost, nullptr);
    EXPECT_FALSE(joinAnswerHeldBack());
}

} // namespace

namespace {

std::string hexBytes(const std::string& bytes)
{
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Players' account pictures through the drawing the front end installs:
// one entry and one download per user name from the loopback web service's
// avatar address; a picture that arrived is drawn, a failed download or
// bytes that are no picture draw the name's default portrait.
TEST_F(FrontEndEvents, AvatarsComeFromTheWebServiceOrFallBackToTheNamesPortrait)
{
    EXPECT_EQ(CAvatarCache::defaultAvatarPath(""), "GUI/portrait1.png");
    EXPECT_EQ(CAvatarCache::defaultAvatarPath("a"), "GUI/portrait2.png"); // 97: odd
    EXPECT_EQ(CAvatarCache::defaultAvatarPath("b"), "GUI/portrait1.png"); // 98: even

    std::vector<uint32_t> red(96 * 96, 0xFFFF0000), blue(96 * 96, 0xFF0000FF), green(96 * 96, 0xFF00FF00);
    filetest::writeFile("GUI/portrait1.png", orvtest::pngText(orvtest::makeRgbaPng(96, 96, green)));
    filetest::writeFile("GUI/portrait2.png", orvtest::pngText(orvtest::makeRgbaPng(96, 96, blue)));
    CFileMatcher::InitFiles();
    std::filesystem::create_directories(dir.path / "web");
    orvtest::ScriptedWebService service(dir.file("web"));
    const std::string picture = orvtest::pngText(orvtest::makeRgbaPng(96, 96, red));
    service.setRules(R"([
        {"path": "/v1/player/alice/avatar", "body": "{\"medium\": \"/img/alice.png\"}"},
        {"path": "/img/alice.png", "bodyhex": ")" + hexBytes(picture) + R"("},
        {"path": "/v1/player/carl/avatar", "body": "{\"medium\": \"/img/carl.png\"}"},
        {"path": "/img/carl.png", "body": "no picture"}
    ])");
    HTTPHandler handler("", 10);
    LegacyAPIClient legacy(handler, 1, service.baseUrl());
    CAvatarCache& cache = avatarCache();
    cache.Clear();
    cache.fetch = [&legacy](const std::string& name, std::vector<u8>& bytes) {
        std::lock_guard<std::mutex> lock(legacyAPIClientMutex());
        return !legacy.getPlayerAvatarURL(name, bytes);
    };
    ASSERT_TRUE(playerAvatarDrawer());

    CPlayer alice, aliceAgain, bob, carl;
    alice.setUsername("alice");
    aliceAgain.setUsername("alice");
    bob.setUsername("bob");   // 307: odd, no picture on the service
    carl.setUsername("carl"); // 416: even, bytes that are no picture
    auto drawAll = [&]() -> irr::video::IImage* {
        irr::video::IVideoDriver* driver = graphics->getVideoDriver();
        EXPECT_TRUE(driver->beginScene(true, true, irr::video::SColor(0xFF000000)));
        playerAvatarDrawer()(alice, Vec2f(10.7f, 20.2f), 0.5f);
        playerAvatarDrawer()(aliceAgain, Vec2f(100, 20), 0.5f);
        playerAvatarDrawer()(bob, Vec2f(200, 20), 0.5f);
        playerAvatarDrawer()(carl, Vec2f(300, 20), 0.5f);
        return driver->createScreenShot();
    };
    drawAll()->drop();
    EXPECT_EQ(alice.avatarEntry, aliceAgain.avatarEntry);
    EXPECT_EQ(cache.size(), 3u);
    ASSERT_TRUE(eventually([&] {
        return alice.avatarEntry->done.load() && carl.avatarEntry->done.load() &&
               service.requestsTo("/v1/player/bob/avatar").size() == 1;
    }));
    irr::video::IImage* image = drawAll();
    ASSERT_NE(image, nullptr);
    // (10.7, 20.2) at half size: (10, 20) to (58, 68).
    EXPECT_EQ(image->getPixel(10, 20).color, 0xFFFF0000u);
    EXPECT_EQ(image->getPixel(57, 67).color, 0xFFFF0000u);
    EXPECT_EQ(image->getPixel(59, 69).color, 0xFF000000u);
    EXPECT_EQ(image->getPixel(120, 40).color, 0xFFFF0000u);
    EXPECT_EQ(image->getPixel(220, 40).color, 0xFF0000FFu); // bob: portrait2
    EXPECT_EQ(image->getPixel(320, 40).color, 0xFF00FF00u); // carl: portrait1
    image->drop();
    EXPECT_TRUE(carl.avatarEntry->data.empty());
    EXPECT_EQ(service.requestsTo("/v1/player/alice/avatar").size(), 1u);
    cache.Clear();
    cache.fetch = nullptr;
}

// Quitting while players' pictures still download from a web service that
// never answers: the downloads run one after the other, each up to its
// time-out, yet the graphics object (whose cache waits for them) goes at once.
TEST_F(FrontEndEvents, QuittingWhilePicturesDownloadFromAServiceThatNeverAnswersEndsAtOnce)
{
    std::filesystem::create_directories(dir.path / "web");
    orvtest::ScriptedWebService service(dir.file("web"));
    service.setRules(R"([{"path": "*", "hang": true}])");
    WebServiceSettings settings;
    settings.apiBase = service.baseUrl();
    CWebServices web(settings);
    ASSERT_TRUE(playerAvatarDrawer());
    std::vector<CPlayer> players(4);
    irr::video::IVideoDriver* driver = graphics->getVideoDriver();
    ASSERT_TRUE(driver->beginScene(true, true, irr::video::SColor(0xFF000000)));
    for (size_t i = 0; i < players.size(); ++i) {
        players[i].setUsername("waiting" + std::to_string(i));
        playerAvatarDrawer()(players[i], Vec2f(10.0f * float(i), 0), 0.5f);
    }
    driver->endScene();
    EXPECT_EQ(avatarCache().size(), players.size());
    ASSERT_TRUE(eventually([&] { return service.requestsTo("/v1/player/waiting").size() == 1; }));
    const auto started = std::chrono::steady_clock::now();
    graphics.reset();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::seconds(5)) << std::chrono::duration<double>(took).count() << " s";
    EXPECT_EQ(avatarCache().size(), 0u);
}

} // namespace

namespace {

// The main menu's link buttons ask before a page opens; the manual button
// asks for the local manual, the one file address that may open.
TEST_F(FrontEndEvents, TheMainMenusLinkButtonsAskBeforeTheirPagesOpen)
{
    CApplicationState* app = getApplicationState();
    std::unique_ptr<CApplicationState> own;
    if (!app) {
        own = std::make_unique<CApplicationState>();
        app = own.get();
    }
    app->workingDir = "/games/orv/";
    menu->ShowWindow(12000);
    for (s32 id = 12014; id <= 12023; ++id)
        EXPECT_NE(element(id), nullptr) << id;
    click(12020);
    EXPECT_EQ(menu->pendingWebAddress, MenuPages::forum());
    EXPECT_FALSE(menu->pendingIsLocalManual);
    ASSERT_NE(element(19500), nullptr);
    post(element(19500), irr::gui::EGET_MESSAGEBOX_NO);
    EXPECT_TRUE(menu->pendingWebAddress.empty());
    click(12015);
    EXPECT_EQ(menu->pendingWebAddress, "file:///games/orv/Manual/manual.htm");
    EXPECT_TRUE(menu->pendingIsLocalManual);
    std::vector<std::string> opened;
    const WebPageOpener saved = webPageOpener();
    webPageOpener() = [&opened](const std::string& address) {
        opened.push_back(address);
        return true;
    };
    post(element(19500), irr::gui::EGET_MESSAGEBOX_YES);
    webPageOpener() = saved;
    EXPECT_EQ(opened, std::vector<std::string>{"file:///games/orv/Manual/manual.htm"});
    EXPECT_TRUE(menu->pendingWebAddress.empty());
}

} // namespace

} // namespace front_end_frame_test
