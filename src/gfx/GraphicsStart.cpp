// The graphics object's device start and stop.
#include <algorithm>
#include <cstdio>

#include <IrrlichtDevice.h>
#include <IVideoDriver.h>
#include <SIrrCreationParameters.h>

#include "app/ApplicationState.h"
#include "app/LogFile.h"
#include "app/Module.h"
#include "console/AppConsole.h"
#include "console/ChatConsole.h"
#include "console/Console.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "gfx/GuiDrawing.h"
#include "gfx/GraphicsProperties.h"
#include "gfx/TeamPalette.h"
#include "gfx/script/ImageData.h"

GraphicsServices& graphicsServices()
{
    static GraphicsServices services;
    return services;
}

CWindowListOverlay::CWindowListOverlay() : COverlay(51) {}

CWindowListOverlay::~CWindowListOverlay() { destroyWindows(); }

void CWindowListOverlay::destroyWindows()
{
    // Taken out of the list before they go: a window's destructor may ask
    // for its own removal.
    while (!windows.empty()) {
        CScreenElement* window = windows.getLast();
        windows.erase(windows.size() - 1);
        delete window;
    }
    sorted = true;
}

namespace {
void printNote(const char* text)
{
    if (CConsole* console = getConsole())
        console->printDefault(text);
}
} // namespace

bool CGraphics::Init()
{
    if (CApplicationState* app = getApplicationState()) {
        defaultWindowWidth = app->productInfo.defaultWindowWidth;
        defaultWindowHeight = app->productInfo.defaultWindowHeight;
    }
    printNote("Creating video device...");
    dropDevice();
    // A dedicated server, and a joining client alike, run the null driver.
    v_driver = 0;
    printNote("Checking driver support...");
    printNote("Initializing new video device...");

    irr::SIrrlichtCreationParameters params;
    params.DeviceType = irr::EIDT_BEST;
    params.DriverType = irr::video::EDT_NULL;
    params.WindowSize = irr::core::dimension2d<irr::u32>(800, 600);
    params.Bits = v_fastfb ? 16 : 24;
    params.ZBufferBits = 16;
    params.Fullscreen = false;
    params.Stencilbuffer = false;
    params.Vsync = v_vsync;
    params.AntiAlias = 0;
    params.HandleSRGB = false;
    params.WithAlphaChannel = false;
    params.Doublebuffer = true;
    params.IgnoreInput = false;
    params.Stereobuffer = false;
    params.HighPrecisionFPU = false;
    params.EventReceiver = this;
    params.LoggingLevel = irr::ELL_INFORMATION;
    params.DisplayAdapter = 0;
    params.DriverMultithreaded = false;
    params.UsePerformanceTimer = true;
    device = deviceFactory ? deviceFactory(params) : nullptr;
    shadersUsable = false;
    if (!device) {
        dropDevice();
        if (CConsole* console = getConsole())
            console->print("Video initialization failed.", ConsoleColour::ERROR);
        if (graphicsServices().failStartup)
            graphicsServices().failStartup();
        if (CApplicationState* app = getApplicationState(); app && app->runningModule)
            app->runningModule->Shutdown();
        v_driver = 0;
        printNote("USING NULL RENDER DEVICE");
    } else {
        driver = device->getVideoDriver();
        sceneManager = device->getSceneManager();
        guiEnvironment = device->getGUIEnvironment();
        // The program's own GUI elements, for a device that draws (the
        // dedicated server's null driver builds none).
        if (guiEnvironment && driver && driver->getDriverType() != irr::video::EDT_NULL &&
            guiDrawingHooks().installElements)
            guiDrawingHooks().installElements(device);
        if (driver) {
            driver->setMinHardwareBufferVertexCount(512);
            driver->setAllowZWriteOnTransparent(true);
        }
        writeSystemReport();
        // A drawing device's screen is its window until a fixed render size
        // says otherwise (a viewport of no size would draw nothing); the null
        // driver draws nothing and leaves the screen 0 by 0.
        if (driver && driver->getDriverType() != irr::video::EDT_NULL && (screenWidth <= 0 || screenHeight <= 0)) {
            screenWidth = s32(driver->getScreenSize().Width);
            screenHeight = s32(driver->getScreenSize().Height);
        }
        viewports[0] = viewports[1] = core::rect<s32>(0, 0, screenWidth, screenHeight);
        if (driver) {
            driver->setViewPort(viewports[0]);
            driver->setTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS, false);
        }
        buildOverlays();
    }

    mouseLeft = mouseRight = mouseMiddle = false;
    // Both from the default height (the window's middle row, on its diagonal).
    cursorPosition = core::vector2di(defaultWindowHeight / 2, defaultWindowHeight / 2);
    skyColour = SColor(0xffa5bdc8);
    if (driver) {
        // (The library keeps no memory copies of textures: there is no flag to allow them.)
        driver->setTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS, false);
        driver->setMinHardwareBufferVertexCount(1);
    }
    // The GUI skin, with the menu font (only a drawing driver loads one).
    guidraw::loadSkin("GUI/guiSkin.cfg");
    setUpConsoles();

    registerFileReloaderProperties(*this);
    gameState = -1;
    if (fixedRenderSize) {
        screenWidth = defaultWindowWidth;
        screenHeight = defaultWindowHeight;
        viewports[0] = viewports[1] = core::rect<s32>(0, 0, screenWidth, screenHeight);
        if (driver)
            driver->setViewPort(viewports[0]);
        screenScaleX = defaultWindowWidth > 0 ? f32(screenWidth) / f32(defaultWindowWidth) : 1.0f;
        screenScaleY = defaultWindowHeight > 0 ? f32(screenHeight) / f32(defaultWindowHeight) : 1.0f;
    }
    // Render targets need a real driver: none are made.
    registerParticleGraphProperty();
    // Images are read afresh for a new device (the palette too).
    forgetTeamPalette();
    // Runtime textures start afresh with every start of the device.
    startScriptTextureTable();
    return true;
}

void CGraphics::writeSystemReport()
{
    const char* path = "../Logs/system.txt";
    std::FILE* file = std::fopen(path, "w");
    if (!file) {
        std::printf("Failed to open - Invalid File %s\n", path);
        return;
    }
    // The report describes a real driver's machine; the null driver leaves the file empty.
    std::fclose(file);
}

void CGraphics::buildOverlays()
{
    if (!windowListOverlay)
        windowListOverlay = std::make_unique<CWindowListOverlay>();
    registerOverlayProperties(*this, windowListOverlay.get());
    // The GUI configuration, the fonts and the menu textures are read only
    // with a real driver; under the null driver every texture slot stays null.
    if (v_driver != 0) {
        GuiConfigFonts read;
        GraphicsServices& config = graphicsServices();
        if (!config.loadGUIConfig || !config.loadGUIConfig(guiConfigPath, read)) {
            if (CConsole* console = getConsole())
                console->printfDefault("GUI config file: %s not found", guiConfigPath.c_str());
        } else {
            guiConfigFonts = read;
            for (FontSlot slot : {GuiFont, ConsoleFont, IntroFont, MenuFont, MenuTextFont, MenuOptionFont})
                fonts[slot] = nullptr;
            LoadGUIFonts(false);
        }
    }
    windowListOverlay->backdropWidth = screenHeight;
    windowListOverlay->backdropHeight = screenHeight;
    windowListOverlay->state = 0;
    screenTextOverlay = std::make_unique<CScreenTextOverlay>();
    GraphicsServices& services = graphicsServices();
    helpText = services.makeHelpText ? services.makeHelpText(*this) : nullptr;
    hud = services.makeHud ? services.makeHud(*this) : nullptr;
    mainMenu = services.makeMainMenu ? services.makeMainMenu(*this) : nullptr;
}

void CGraphics::setUpConsoles()
{
    CAppConsole* console = getAppConsole();
    registerConsoleProperties(*this, console);
    // The null driver loads no font: of the console's set-up only its log is
    // left. The console log opened at the game's start stays while it is to
    // be written; otherwise one without a file takes its place.
    if (console) {
        // The GUI configuration names the console's font; the null driver reads none.
        console->fontName.clear();
        if (!c_write_console_to_disk)
            console->setLog(new CLogFile(nullptr, true));
    }

    // The chat console lives as long as this object: its settings are
    // game properties (and script globals) from the first start on.
    if (!chatConsole)
        chatConsole = std::make_unique<CChatConsole>();
    CChatConsole& chat = *chatConsole;
    chat.hideChat = false;
    chat.channelLabel = "ALL";
    chat.maxLines = 200;
    registerChatConsoleProperties(chat);
    // The chat font size of the GUI configuration (none without one: the
    // layout's measures stay 0, and never divide by a screen height of 0).
    constexpr u32 kLargestChatFontSize = 200;
    const f32 chatFontSize = f32(std::min(guiConfigFonts.chatConsoleSize, kLargestChatFontSize));
    chat.dimensionX = 0.34f;
    chat.layoutHeight = screenHeight > 0 ? 8.75f * chatFontSize / f32(screenHeight) : 0;
    chat.layoutThird = screenHeight > 0 ? 28.0f * chatFontSize / f32(screenHeight) : 0;
    chat.defaultColour = ConsoleColour::INFO;
    chat.lineMeasureSmall = s32(chatFontSize / 2);
    chat.lineMeasureLarge = s32(chatFontSize * 2);
    chat.open = false;

    // The chat log, a new file named from the start time at every start.
    const std::string name = c_write_chat_to_disk ? chatLogName() : std::string();
    chat.setLog(new CLogFile(name.empty() ? nullptr : name.c_str(), true));
    chat.open = false;
}

void CGraphics::Shutdown()
{
    stopScriptTextureTable();
    // The skin holds the device's textures and skins.
    if (guiDrawingHooks().releaseSkin)
        guiDrawingHooks().releaseSkin();
    if (guiDrawingHooks().installElements)
        guiDrawingHooks().installElements(nullptr);
    stopping = true;
    releaseDriverDebugPainter();
    // The fonts were the device's GUI environment's.
    for (irr::gui::IGUIFont*& font : fonts)
        font = nullptr;
    namedFonts.clear();
    screenTextOverlay.reset();
    helpText.reset();
    hud.reset();
    mainMenu.reset();
    // The window-list overlay and the chat console hold the variables of game
    // properties, which stay bound until this object goes: their windows and
    // log go now, the objects with this object.
    if (windowListOverlay)
        windowListOverlay->destroyWindows();
    if (chatConsole) {
        chatConsole->open = false;
        chatConsole->setLog(nullptr);
    }
    dropDevice();
}
