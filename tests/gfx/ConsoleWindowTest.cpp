// The console window and the chat box on the software renderer, the graphics
// object started through its own Init: the console and chat fonts come from
// Base's GUI configuration (a TrueType font of Base), the console opens on
// its key with its rows and the typed line, the chat box shows its key hint
// and opens on its key; each frame drawn by the graphics object's frame is a
// golden. Under the null driver nothing of this runs.
#include <gtest/gtest.h>

#include "gfx/GuiHeaders.h"
#include <IGUIFont.h>
#include <IImage.h>
#include <IrrlichtDevice.h>
#include <IVideoDriver.h>

#include <filesystem>
#include <memory>
#include <string>

#include "console/AppConsole.h"
#include "console/ChatConsole.h"
#include "data/FileFixtures.h"
#include "data/FileMatcher.h"
#include "data/TempDir.h"
#include "effects/InputStreams.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "gui/GuiConfig.h"
#include "support/GoldenFrame.h"
#include "support/SoftwareDevice.h"
#include "support/TestPaths.h"

namespace {

constexpr unsigned kWidth = 400, kHeight = 300;
constexpr u32 kSky = 0xff3a6ea5;

void postKey(irr::IrrlichtDevice* device, irr::EKEY_CODE key, wchar_t character = 0)
{
    irr::SEvent event{};
    event.EventType = irr::EET_KEY_INPUT_EVENT;
    event.KeyInput.Key = key;
    event.KeyInput.Char = character;
    event.KeyInput.PressedDown = true;
    device->postEventFromUser(event);
    event.KeyInput.PressedDown = false;
    device->postEventFromUser(event);
}

void typeText(irr::IrrlichtDevice* device, const wchar_t* text)
{
    for (; *text; ++text)
        postKey(device, irr::KEY_KEY_A, *text);
}

class ConsoleWindowFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Base's GUI configuration and its font, in a scratch data folder
        // (the graphics object writes its logs beside it).
        const std::filesystem::path base = orvtest::sourceDir() + "/Base";
        std::filesystem::create_directories(data / "GUI");
        std::filesystem::create_directories(data / "Fonts");
        std::filesystem::create_directories(dir.path / "Logs");
        std::filesystem::copy_file(base / "GUI/guiSkin.cfg", data / "GUI/guiSkin.cfg");
        std::filesystem::copy_file(base / "Fonts/DejaVuSansMono.ttf", data / "Fonts/DejaVuSansMono.ttf");
        cwd = std::make_unique<filetest::ScopedChdir>(data);
        CFileMatcher::InitFiles();
        // As the game module hands it in: the configuration's fonts.
        graphicsServices().loadGUIConfig = [](const std::string& path, GuiConfigFonts& fonts) {
            if (!LoadGUIConfigFile(path.c_str()))
                return false;
            copyGuiConfigFonts(fonts);
            return true;
        };
        app = std::make_unique<CAppConsole>();
        graphics = std::make_unique<CGraphics>();
        graphics->setDeviceFactory(software.factory());
        ASSERT_TRUE(graphics->Start());
        ASSERT_NE(graphics->getVideoDriver(), nullptr);
        // The start's own lines (the render targets it made) are not the rows
        // these frames show.
        app->clearLines();
        graphics->presentFrames = false;
        graphics->skyColour = SColor(kSky);
        chat = graphics->getChatConsoleOwned();
        ASSERT_NE(chat, nullptr);
        CConsole::cursorBlinkFrames = 0;
    }
    void TearDown() override
    {
        worldInputStreams().events = nullptr;
        graphics.reset();
        app.reset();
        graphicsServices().loadGUIConfig = nullptr;
        cwd.reset();
    }
    irr::video::IImage* frame()
    {
        graphics->DrawFrame();
        return graphics->getVideoDriver()->createScreenShot();
    }
    void expectGolden(const std::string& name)
    {
        irr::video::IImage* image = frame();
        ASSERT_NE(image, nullptr);
        const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, name);
        image->drop();
        EXPECT_TRUE(golden.matched) << golden.report;
    }
    // Rows of three colours, one of them long enough to wrap.
    void printRows()
    {
        app->print("Orv console", SColor(0xffd3d3d3));
        app->print("warning: low fps", ConsoleColour::WARNING);
        app->print("error: no map named Cave", ConsoleColour::ERROR);
    }

    ScratchDir dir;
    std::filesystem::path data = dir.path / "data";
    std::unique_ptr<filetest::ScopedChdir> cwd;
    orvtest::SoftwareDevice software{kWidth, kHeight};
    std::unique_ptr<CAppConsole> app;
    std::unique_ptr<CGraphics> graphics;
    CChatConsole* chat = nullptr;
};

} // namespace

// Init with a drawing device loads the console's and the chat's TrueType
// font named by Base's configuration (not the built-in font), lays both
// windows out from the chat font size, and leaves them hidden and ready.
TEST_F(ConsoleWindowFrame, InitLoadsTheConsoleAndChatFontsFromBase)
{
    irr::gui::IGUIFont* builtIn = graphics->getGUIEnvironment()->getBuiltInFont();
    EXPECT_EQ(app->fontName, "Fonts/DejaVuSansMono.ttf");
    EXPECT_EQ(chat->fontName, "Fonts/DejaVuSansMono.ttf");
    ASSERT_NE(app->font, nullptr);
    ASSERT_NE(chat->font, nullptr);
    EXPECT_NE(app->font, builtIn);
    EXPECT_NE(chat->font, builtIn);
    EXPECT_TRUE(app->ready);
    EXPECT_TRUE(chat->ready);
    EXPECT_FALSE(app->isVisible());
    EXPECT_FALSE(chat->isVisible());
    EXPECT_FALSE(chat->open);
    // A third of 400 at the right; expanded: 28 x 12 pixels, cut to the screen.
    EXPECT_EQ(app->windowLeft, 400 - 136);
    EXPECT_EQ(app->windowRight, 400);
    EXPECT_EQ(app->windowBottom, 300);
    // The chat, shrunk: centred, 8.75 x 12 pixels high.
    EXPECT_EQ(chat->windowLeft, 132);
    EXPECT_EQ(chat->windowBottom, 105);
    EXPECT_EQ(chat->promptLabel, "ALL");
    EXPECT_EQ(app->promptLabel, "");

    // Text drawn in the console's font: the frame differs from the bare one
    // only inside the console's window.
    irr::video::IImage* bare = frame();
    app->print("XXXX", SColor(0xffffffff));
    app->setVisible(true);
    irr::video::IImage* drawn = frame();
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(drawn, nullptr);
    unsigned changedOutside = 0, bright = 0;
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x) {
            const unsigned a = orvtest::pixelAt(*bare, x, y), b = orvtest::pixelAt(*drawn, x, y);
            if (x < unsigned(app->windowLeft) && !orvtest::sameColour(a, b))
                ++changedOutside;
            if (x >= unsigned(app->windowLeft) && y < 20 && (b & 0xff) > 0xc0)
                ++bright;
        }
    bare->drop();
    drawn->drop();
    EXPECT_EQ(changedOutside, 0u);
    EXPECT_GT(bright, 20u);
}

// The graphics object stopped and started again: the fonts of the first
// device went with it, so the consoles write without one until the second
// start gives them the new device's fonts, and draw with those.
TEST_F(ConsoleWindowFrame, AStopAndASecondStartLeaveNoConsoleWithTheFirstDevicesFont)
{
    graphics->Stop();
    EXPECT_EQ(app->font, nullptr);
    EXPECT_EQ(chat->font, nullptr);
    EXPECT_FALSE(app->ready);
    EXPECT_FALSE(chat->ready);
    app->print("between the two devices, a row long enough to be broken in two where a font measures it",
               SColor(0xffffffff));
    chat->print("chat between the two devices", SColor(0xffffffff));
    ASSERT_TRUE(graphics->Start());
    ASSERT_NE(graphics->getVideoDriver(), nullptr);
    graphics->presentFrames = false;
    ASSERT_NE(app->font, nullptr);
    ASSERT_NE(chat->font, nullptr);
    EXPECT_TRUE(app->ready);
    EXPECT_TRUE(chat->ready);
    app->print("XXXX on the second device", SColor(0xffffffff));
    app->setVisible(true);
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    image->drop();
}

// The console open: its rows in their colours over the background, the
// prompt with a typed line whose part after the cursor is dimmed, the cursor.
TEST_F(ConsoleWindowFrame, GoldenConsoleOpenWithRows)
{
    printRows();
    app->setVisible(true);
    app->inputLine = L"/ab";
    app->cursor = 2;
    expectGolden("console-open");
}

// The console's key (c_key, Home) posted to the device shows the window;
// typed characters and a cursor move edit its line: the same frame as the
// golden. The key again hides it; Enter runs the line and keeps it in the history.
TEST_F(ConsoleWindowFrame, APostedConsoleKeyOpensTheConsole)
{
    printRows();
    irr::IrrlichtDevice* device = graphics->getDevice();
    postKey(device, irr::KEY_HOME);
    EXPECT_TRUE(app->isVisible());
    typeText(device, L"/ab");
    postKey(device, irr::KEY_LEFT);
    EXPECT_EQ(app->inputLine, core::stringw(L"/ab"));
    EXPECT_EQ(app->cursor, 2);
    expectGolden("console-open");

    postKey(device, irr::KEY_HOME);
    EXPECT_FALSE(app->isVisible());
    postKey(device, irr::KEY_HOME);
    postKey(device, irr::KEY_BACK);
    postKey(device, irr::KEY_RETURN);
    EXPECT_EQ(app->inputLine, core::stringw(L""));
    ASSERT_EQ(app->getHistory().size(), 1u);
    EXPECT_EQ(app->getHistory()[0], core::stringw(L"/b"));
    postKey(device, irr::KEY_UP);
    EXPECT_EQ(app->inputLine, core::stringw(L"/b"));
}

// The chat box in the game, closed: its rows and the hint of its keys.
TEST_F(ConsoleWindowFrame, GoldenChatBoxWithTheKeyHint)
{
    graphics->gameState = 0;
    chat->print("Ann: hello", SColor(0xff5b7aed));
    chat->print("Bob: hi there", SColor(0xffe34040));
    chat->setVisible(true);
    irr::video::IImage* game = frame();
    ASSERT_NE(game, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*game, "chat-hint");
    EXPECT_TRUE(golden.matched) << golden.report;

    // In the menu: the rows without the hint.
    graphics->gameState = 1;
    irr::video::IImage* menu = frame();
    ASSERT_NE(menu, nullptr);
    unsigned differing = 0;
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x)
            differing += !orvtest::sameColour(orvtest::pixelAt(*game, x, y), orvtest::pixelAt(*menu, x, y));
    game->drop();
    menu->drop();
    EXPECT_GT(differing, 20u);
}

// The chat key (cc_key, T) posted in the game opens the chat box with its
// prompt; typing fills it (golden); a mouse press closes it, and so does a
// sent line (no session: nothing is sent).
TEST_F(ConsoleWindowFrame, APostedChatKeyOpensTheChatBox)
{
    graphics->gameState = 0;
    chat->print("Ann: hello", SColor(0xff5b7aed));
    irr::IrrlichtDevice* device = graphics->getDevice();
    postKey(device, irr::KEY_KEY_T);
    EXPECT_TRUE(chat->isVisible());
    EXPECT_TRUE(chat->open);
    typeText(device, L"hey");
    EXPECT_EQ(chat->inputLine, core::stringw(L"hey"));
    expectGolden("chat-open");

    // The mouse reaches the receiver while a world runs.
    CInputEventStream events;
    worldInputStreams().events = &events;
    orvtest::postMouse(device, irr::EMIE_LMOUSE_PRESSED_DOWN, 10, 10, 1);
    EXPECT_FALSE(chat->open);
    EXPECT_TRUE(chat->isVisible());

    postKey(device, irr::KEY_KEY_Y);
    EXPECT_TRUE(chat->open);
    postKey(device, irr::KEY_RETURN);
    EXPECT_FALSE(chat->open);
    EXPECT_EQ(chat->inputLine, core::stringw(L""));
    ASSERT_EQ(chat->getHistory().size(), 1u);
    EXPECT_EQ(chat->getHistory()[0], core::stringw(L"hey"));

    // cc_hide_chat: the key opens nothing.
    chat->hideChat = true;
    postKey(device, irr::KEY_KEY_T);
    EXPECT_FALSE(chat->open);
}

// Under the null driver the consoles get no font and are never ready: keys
// pass them by and nothing draws.
TEST(ConsoleWindowNullDriver, NothingLoadsOrTakesKeys)
{
    ScratchDir dir;
    std::filesystem::create_directories(dir.path / "data");
    filetest::ScopedChdir cwd(dir.path / "data");
    CAppConsole app;
    CGraphics graphics;
    ASSERT_TRUE(graphics.Start());
    EXPECT_EQ(graphics.v_driver, 0);
    EXPECT_EQ(app.font, nullptr);
    EXPECT_FALSE(app.ready);
    ASSERT_NE(graphics.getChatConsoleOwned(), nullptr);
    EXPECT_FALSE(graphics.getChatConsoleOwned()->ready);
    irr::SEvent::SKeyInput key{};
    key.Key = irr::KEY_HOME;
    key.PressedDown = true;
    EXPECT_FALSE(graphics.consoleKeyInput(key));
    EXPECT_FALSE(app.isVisible());
}
