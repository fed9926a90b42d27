// The graphics object on the null driver: its properties with the values it
// forces, what its device start builds (system report, chat log, overlays,
// consoles), the game state, the window list and the message box; on a
// drawing device, the system report and the shaders' feature check.
#include <gtest/gtest.h>

#include <IVideoDriver.h>
#include <IrrlichtDevice.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "../console/ConsoleTestSupport.h"
#include "../data/ConsoleCapture.h"
#include "console/ConsoleColour.h"
#include "app/FileUtils.h"
#include "app/Overlay.h"
#include "console/ChatConsole.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "gfx/GraphicsProperties.h"
#include "net/session/Net.h"
#include "script/ScriptTestHost.h"
#include "support/FreePort.h"
#include "support/SoftwareDevice.h"
#include "support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

// The data folder of a scratch folder (with its sibling "Logs") as the working directory.
struct DataFolder
{
    DataFolder()
    {
        fs::create_directories(fs::path(dir.path()) / "Base");
        fs::create_directories(fs::path(dir.path()) / "Logs");
        char buffer[4096];
        previous = ::getcwd(buffer, sizeof buffer);
        EXPECT_EQ(::chdir((fs::path(dir.path()) / "Base").c_str()), 0);
    }
    ~DataFolder() { (void)::chdir(previous.c_str()); }
    std::vector<fs::path> chatLogs() const
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(fs::path(dir.path()) / "Logs"))
            if (entry.path().filename().string().rfind("chat-", 0) == 0)
                found.push_back(entry.path());
        return found;
    }
    fs::path logs() const { return fs::path(dir.path()) / "Logs"; }
    orvtest::TempDir dir;
    std::string previous;
};

struct SettingsRun : ConsoleFixture
{
    explicit SettingsRun(const std::string& text)
    {
        std::istringstream in(text);
        autoconfig.Parse(in);
    }
};

bool hasOverlayOfPriority(s32 priority, COverlay* overlay)
{
    const auto& overlays = getOverlays();
    return std::find(overlays.begin(), overlays.end(), overlay) != overlays.end() && overlay->priority == priority;
}

TEST(GraphicsObject, NullDriverStartBuildsTheObjectAndForcesItsSettings)
{
    {
        DataFolder folder;
        SettingsRun run("v_driver = 5\ng_debugdialogs = 1\nv_drawhud = 0\ng_reloadfiles_count = 5\ng_reloadfiles_wait = 3\n"
                "c_bgcolor = 10;20;30\ncc_key = 13\nu_shownames = 0\nc_history_size = 7\nv_maxrenderscale = 2.5\n");
        CGraphics graphics;
        // Forced by the constructor whatever the file said.
        EXPECT_EQ(graphics.v_driver, 0);
        EXPECT_FALSE(graphics.g_debugdialogs);
        EXPECT_EQ(graphics.debugDialogKey, 116);
        EXPECT_TRUE(graphics.v_drawhud);
        EXPECT_FLOAT_EQ(graphics.v_maxrenderscale, 2.5f);

        ASSERT_TRUE(graphics.Start());
        ASSERT_NE(graphics.getDevice(), nullptr);
        EXPECT_EQ(graphics.v_driver, 0);
        EXPECT_FALSE(graphics.shadersUsable);
        EXPECT_EQ(graphics.g_reloadfiles_count, 0);
        EXPECT_EQ(graphics.g_reloadfiles_wait, 0);
        EXPECT_EQ(graphics.gameState, -1);
        EXPECT_EQ(graphics.cursorPosition, core::vector2di(360, 360));
        EXPECT_EQ(graphics.skyColour.color, 0xffa5bdc8u);

        // The system report is left empty; the chat log is a new file.
        const fs::path report = folder.logs() / "system.txt";
        ASSERT_TRUE(fs::exists(report));
        EXPECT_EQ(fs::file_size(report), 0u);
        EXPECT_EQ(folder.chatLogs().size(), 1u);

        // The overlays, with the saved values of the properties bound to them.
        CWindowListOverlay* windows = graphics.getWindowListOverlay();
        ASSERT_NE(windows, nullptr);
        EXPECT_TRUE(hasOverlayOfPriority(51, windows));
        ASSERT_NE(graphics.getScreenTextOverlay(), nullptr);
        EXPECT_TRUE(hasOverlayOfPriority(100, graphics.getScreenTextOverlay()));
        EXPECT_FALSE(windows->u_shownames);
        EXPECT_TRUE(windows->u_showtutorial);
        EXPECT_EQ(windows->titleBackground, nullptr);
        // No front-end layer handed in its makers.
        EXPECT_EQ(graphics.getHud(), nullptr);

        // The consoles.
        EXPECT_EQ(run.console.backgroundColour.color, SColor(255, 10, 20, 30).color);
        EXPECT_EQ(run.console.defaultColour.color, SColor(255, 211, 211, 211).color);
        EXPECT_EQ(run.console.key, 36);
        EXPECT_EQ(run.console.historySize, 7u);
        EXPECT_TRUE(run.console.drawBackground);
        CChatConsole* chat = graphics.getChatConsoleOwned();
        ASSERT_NE(chat, nullptr);
        EXPECT_EQ(chat->key, 13);
        EXPECT_EQ(chat->teamKey, 89);
        EXPECT_EQ(chat->historySize, 25u);
        EXPECT_EQ(chat->maxLines, 200u);
        EXPECT_EQ(chat->channelLabel, "ALL");
        EXPECT_FALSE(chat->open);

        // Every property of both tables, in the dump with the forced values.
        const char* const names[] = {
            "v_driver", "v_fastfb", "v_fasttex", "v_vsync", "v_fpslimit", "v_interpolationmode", "v_fullscreen",
            "v_capped", "v_showfps", "v_showminimap", "g_playerlistkey", "g_debugdialogs", "g_tutorialkey",
            "g_locale_warnings", "g_ansiconsole", "v_postprocess", "v_fastrender", "v_smoothsprites", "v_smoothmap",
            "v_screenshotquality", "v_drawhud", "g_fixedcamera", "g_kidssafe", "g_noswears", "cl_chatbubbles",
            "v_camera_ints", "v_deltatime_diag", "g_timeoutscripts", "g_allowdeprecated", "g_warndeprecated",
            "v_dynamicrenderscale", "v_maxrenderscale", "v_minrenderscale", "v_bilinearscaling", "u_transparency",
            "u_showtutorial", "u_shownames", "u_agreedterms", "c_write_console_to_disk", "c_write_chat_to_disk",
            "c_dimension_x", "c_dimension_y", "c_bgcolor", "c_fontcolor", "c_linespacing", "c_indent", "c_key",
            "c_history_size", "c_halign", "c_valign", "cc_linespacing", "cc_indent", "cc_key", "cc_key_team",
            "cc_hide_chat", "cc_history_size", "cc_halign", "cc_valign", "cc_killfeed", "g_reloadfiles_count",
            "g_reloadfiles_wait", "g_particlegraph"};
        EXPECT_EQ(std::size(names), 62u);
        for (const char* name : names)
            EXPECT_NE(run.console.tryFindCommand(name), nullptr) << name;
        const std::string dump = run.console.buildConfigText();
        for (const char* line : {"\nv_driver = 0 ", "\ng_debugdialogs = false ", "\nv_drawhud = true ",
                                 "\ng_reloadfiles_count = 0 ", "\ng_reloadfiles_wait = 0 ", "\ncc_key = 13 "})
            EXPECT_NE(dump.find(line), std::string::npos) << line;

        // A second start keeps the objects the properties are bound to.
        graphics.Shutdown();
        EXPECT_EQ(graphics.getDevice(), nullptr);
        EXPECT_EQ(graphics.getScreenTextOverlay(), nullptr);
        EXPECT_EQ(graphics.getChatConsoleOwned(), chat);
        ASSERT_TRUE(graphics.Start());
        EXPECT_EQ(graphics.getChatConsoleOwned(), chat);
        EXPECT_EQ(graphics.getWindowListOverlay(), windows);
        run.console.Execute(core::stringw(L"/cc_key 20"));
        EXPECT_EQ(chat->key, 20);
    }
    {
        // Without c_write_chat_to_disk no chat log is made.
        DataFolder folder;
        SettingsRun run("c_write_chat_to_disk = 0\n");
        CGraphics graphics;
        ASSERT_TRUE(graphics.Start());
        EXPECT_TRUE(folder.chatLogs().empty());
        EXPECT_TRUE(fs::exists(folder.logs() / "system.txt"));
    }
}

std::vector<std::string> fileLines(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A drawing device's start describes the machine in the system report, and
// checks the driver for the shaders: the software renderer has no pixel
// shaders, so their warning is printed (in the warning colour), the check
// stops there and the shaders are not usable.
TEST(GraphicsObject, ADrawingDeviceWritesTheSystemReportAndChecksTheShadersFeatures)
{
    DataFolder folder;
    ConsoleCapture console;
    orvtest::SoftwareDevice software(64, 48);
    std::unique_ptr<CGraphics> graphics = software.startGraphics();
    ASSERT_NE(graphics, nullptr);
    irr::IrrlichtDevice* device = graphics->getDevice();
    irr::video::IVideoDriver* driver = graphics->getVideoDriver();

    // The console device has no OS operator: what it cannot tell is empty and 0.
    const std::vector<std::string> lines = fileLines(folder.logs() / "system.txt");
    ASSERT_EQ(lines.size(), 7u + 29u + 1u);
    EXPECT_EQ(lines[0], "System");
    EXPECT_EQ(lines[1], "OS: ");
    EXPECT_EQ(lines[2], std::string("Video: ") + driver->getVendorInfo().c_str());
    EXPECT_NE(lines[2], "Video: ");
    EXPECT_EQ(lines[3], "CPU: 0 mhz");
    EXPECT_EQ(lines[4], "RAM: 0 / 0 ");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "Video driver features:");
    // The driver's feature report, one line a feature in the enumeration's order.
    std::string features;
    for (size_t i = 7; i < 36; ++i)
        features += lines[i] + "\n";
    EXPECT_EQ(features, reportVideoDriverFeatures(device));
    EXPECT_EQ(lines[7], "YES: EVDF_RENDER_TO_TARGET");
    EXPECT_EQ(lines[7 + irr::video::EVDF_PIXEL_SHADER_1_1], "NO:  EVDF_PIXEL_SHADER_1_1");
    EXPECT_EQ(lines[36], "") << "the report ends with a blank line";

    EXPECT_FALSE(graphics->shadersUsable);
    EXPECT_FALSE(graphics->CanUseShaders());
    size_t warnings = 0;
    for (const ConsoleCapture::Line& line : console.lines)
        if (line.text == "WARNING: Pixel shaders disabled because of missing driver/hardware support.") {
            ++warnings;
            EXPECT_EQ(line.colour, ConsoleColour::WARNING.color);
        }
    EXPECT_EQ(warnings, 1u);
    EXPECT_EQ(console.count("WARNING: Vertex shaders disabled because of missing driver/hardware support."), 0u);
    EXPECT_EQ(console.count("ERROR: Render to texture disabled "), 0u);
}

// The feature check's chain on every mix of features: each need is met by
// either of its two features, and the first one missing says so and ends it.
TEST(GraphicsObject, TheShadersFeatureCheckStopsAtTheFirstMissingNeed)
{
    using namespace irr::video;
    const std::string pixel = "WARNING: Pixel shaders disabled because of missing driver/hardware support.";
    const std::string vertex = "WARNING: Vertex shaders disabled because of missing driver/hardware support.";
    const std::string target = "ERROR: Render to texture disabled ";
    struct Case
    {
        std::set<E_VIDEO_DRIVER_FEATURE> features;
        bool usable;
        std::string line; // the one line printed, or none
        u32 colour;
    };
    const Case cases[] = {
        {{EVDF_PIXEL_SHADER_1_1, EVDF_VERTEX_SHADER_1_1, EVDF_RENDER_TO_TARGET}, true, "", 0},
        {{EVDF_ARB_FRAGMENT_PROGRAM_1, EVDF_ARB_VERTEX_PROGRAM_1, EVDF_RENDER_TO_TARGET}, true, "", 0},
        {{}, false, pixel, ConsoleColour::WARNING.color},
        {{EVDF_VERTEX_SHADER_1_1, EVDF_RENDER_TO_TARGET}, false, pixel, ConsoleColour::WARNING.color},
        {{EVDF_PIXEL_SHADER_2_0, EVDF_VERTEX_SHADER_1_1, EVDF_RENDER_TO_TARGET}, false, pixel,
         ConsoleColour::WARNING.color},
        {{EVDF_PIXEL_SHADER_1_1, EVDF_RENDER_TO_TARGET}, false, vertex, ConsoleColour::ERROR.color},
        {{EVDF_ARB_FRAGMENT_PROGRAM_1, EVDF_VERTEX_SHADER_3_0}, false, vertex, ConsoleColour::ERROR.color},
        {{EVDF_PIXEL_SHADER_1_1, EVDF_ARB_VERTEX_PROGRAM_1}, false, target, ConsoleColour::ERROR.color},
        {{EVDF_PIXEL_SHADER_1_1, EVDF_VERTEX_SHADER_1_1, EVDF_FRAMEBUFFER_OBJECT}, false, target,
         ConsoleColour::ERROR.color},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        ConsoleCapture console;
        EXPECT_EQ(checkShaderFeatures([&c](E_VIDEO_DRIVER_FEATURE f) { return c.features.count(f) > 0; }), c.usable);
        if (c.line.empty()) {
            EXPECT_TRUE(console.lines.empty());
            continue;
        }
        ASSERT_EQ(console.lines.size(), 1u);
        EXPECT_EQ(console.lines[0].text, c.line);
        EXPECT_EQ(console.lines[0].colour, c.colour);
    }
}

// One window of the list, counting its destruction.
struct CountedWindow : CScreenElement
{
    explicit CountedWindow(int& destroyed) : destroyed(destroyed) {}
    ~CountedWindow() override { ++destroyed; }
    int& destroyed;
};

// A window that asks for its own removal as it goes.
struct SelfRemovingWindow : CScreenElement
{
    SelfRemovingWindow(CGraphics& graphics, int& destroyed) : graphics(graphics), destroyed(destroyed) {}
    ~SelfRemovingWindow() override
    {
        ++destroyed;
        graphics.removeWindow(this);
    }
    CGraphics& graphics;
    int& destroyed;
};

class GraphicsObjectScripts : public scripttest::ScriptHostTest
{
};

TEST_F(GraphicsObjectScripts, GameStateWindowsAndMessageBoxes)
{
    fs::create_directories(root.parent_path() / "Logs");
    start();
    CGraphics graphics;
    ASSERT_TRUE(graphics.Start());

    // Scripts see the game state; under the null driver a switch is only recorded.
    net->sv_port = orvtest::freePort();
    ASSERT_TRUE(net->CreateServer());
    write("Scripts/state.as", "void main() {\n"
                              "  if (int(getGameState()) == -1) record(1);\n"
                              "  setGameState(GameState::game);\n"
                              "  if (getGameState() == GameState::game) record(2);\n"
                              "  setGameState(GameState::menu);\n"
                              "  if (getGameState() == GameState::menu) record(3);\n"
                              "}\n");
    CScriptFile* file = manager().FindOrCreateScript("state");
    ASSERT_FALSE(file->broken) << console->joined();
    file->CallByDecl("void main()");
    EXPECT_EQ(scripttest::recorded(), (std::vector<long long>{1, 2, 3}));
    EXPECT_EQ(graphics.gameState, 1);
    EXPECT_TRUE(net->isServer());

    // With a real driver leaving the game disconnects the session and
    // entering the menu closes the chat; a switch to the same state does nothing.
    graphics.v_driver = 1;
    graphics.setGameState(0);
    EXPECT_TRUE(net->isServer());
    graphics.getChatConsoleOwned()->open = true;
    graphics.setGameState(1);
    EXPECT_FALSE(net->isServer());
    EXPECT_FALSE(graphics.getChatConsoleOwned()->open);
    EXPECT_FALSE(graphics.getChatConsoleOwned()->visible);
    graphics.getChatConsoleOwned()->visible = true;
    graphics.setGameState(1);
    EXPECT_TRUE(graphics.getChatConsoleOwned()->visible);
    graphics.v_driver = 0;

    // The window list owns its windows: removing one destroys it, a window
    // never added is left alone, a window added twice is listed once.
    int destroyed = 0;
    auto* a = new CountedWindow(destroyed);
    auto* b = new CountedWindow(destroyed);
    auto* c = new CountedWindow(destroyed);
    CountedWindow stranger(destroyed);
    graphics.addWindow(c);
    graphics.addWindow(a);
    graphics.addWindow(b);
    graphics.addWindow(a);
    EXPECT_EQ(graphics.getWindowListOverlay()->windows.size(), 3u);
    graphics.removeWindow(&stranger);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(graphics.getWindowListOverlay()->windows.size(), 3u);
    EXPECT_TRUE(graphics.getWindowListOverlay()->sorted);
    graphics.removeWindow(a);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(graphics.getWindowListOverlay()->windows.size(), 2u);
    graphics.removeWindow(a);
    EXPECT_EQ(destroyed, 1);
    // A window whose destructor removes it again goes once.
    auto* selfRemoving = new SelfRemovingWindow(graphics, destroyed);
    graphics.addWindow(selfRemoving);
    graphics.removeWindow(selfRemoving);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(graphics.getWindowListOverlay()->windows.size(), 2u);
    graphics.addWindow(new SelfRemovingWindow(graphics, destroyed));
    // The stop destroys the windows still listed.
    graphics.Shutdown();
    EXPECT_EQ(destroyed, 5);
    EXPECT_TRUE(graphics.getWindowListOverlay()->windows.empty());

    // The message box builds its text, cut at 1023 bytes, and shows nothing.
    const std::string longText(5000, 'x');
    graphics.ShowMessageBox("%s and %d", longText.c_str(), 7);
    graphics.ShowMessageBox(nullptr);
    graphics.removeTexture(nullptr);
    graphics.ClearGUI();
    EXPECT_FALSE(graphics.mouseOverGUI);
}

} // namespace
