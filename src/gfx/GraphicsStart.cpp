// The graphics object's device start and stop.
#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <fstream>

#include <IOSOperator.h>
#include <IrrlichtDevice.h>
#include <IVideoDriver.h>
#include <SIrrCreationParameters.h>

#include "app/ApplicationState.h"
#include "app/FileUtils.h"
#include "app/LogFile.h"
#include "app/Module.h"
#include "console/AppConsole.h"
#include "console/ChatConsole.h"
#include "console/Console.h"
#include "console/ConsoleServices.h"
#include "data/FileMatcher.h"
#include "gfx/FontFile.h"
#include "gfx/TrueTypeFont.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "gfx/GuiDrawing.h"
#include "gfx/GuiHeaders.h"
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

// ConsoleInput.cpp.
void installChatConsoleServices();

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
        // A device that draws (a test's software renderer) is driven as
        // one: its start reads the GUI configuration, the fonts and the
        // consoles' fonts.
        if (driver && driver->getDriverType() != irr::video::EDT_NULL)
            v_driver = 1;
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
        if (driver)
            driver->setViewPort(viewports[0]);
        if (driver && v_driver > 0)
            shadersUsable = checkShaderFeatures(
                [this](irr::video::E_VIDEO_DRIVER_FEATURE feature) { return driver->queryFeature(feature); });
        if (driver)
            driver->setTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS, false);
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
    buildRenderTargets();
    registerParticleGraphProperty();
    // Images are read afresh for a new device (the palette too).
    forgetTeamPalette();
    // Runtime textures start afresh with every start of the device.
    startScriptTextureTable();
    return true;
}

void CGraphics::forgetRenderTargets()
{
    lightmapTexture = backTexture = frontTexture = depthTexture = nullptr;
    renderTargets[0] = renderTargets[1] = RenderTarget();
    renderTargetFormat = irr::video::ECF_UNKNOWN;
}

// The lightmap, the back and front screen textures and the depth texture,
// on a drawing driver that renders to textures (the software renderer
// does). The library has no depth colour format: the depth texture takes
// the unknown one, which a driver either refuses (its failure line) or makes
// as it makes any target.
void CGraphics::buildRenderTargets()
{
    if (v_driver == 0 || !driver || !driver->queryFeature(irr::video::EVDF_RENDER_TO_TARGET))
        return;
    CConsole* console = getConsole();
    auto note = [&](bool made, const char* success, const char* failure, const char* format, s32 w, s32 h) {
        if (!console)
            return;
        if (!made)
            console->printf(ConsoleColour::ERROR, failure, w, h);
        else if (format)
            console->printfDefault(success, format, w, h);
        else
            console->printfDefault(success, w, h);
    };
    const irr::video::ECOLOR_FORMAT format = v_fastfb ? irr::video::ECF_R5G6B5 : irr::video::ECF_R8G8B8;
    const char* described = v_fastfb ? "16-bit (R5G6B5)" : "24-bit (R8G8B8)";
    if ((backTexture && renderTargetFormat != format) || rebuildRenderTargets) {
        for (irr::video::ITexture* texture : {lightmapTexture, backTexture, frontTexture, depthTexture})
            removeTexture(texture);
        forgetRenderTargets();
        rebuildRenderTargets = false;
    }
    auto sized = [](s32 w, s32 h) { return irr::core::dimension2d<irr::u32>(u32(std::max(w, 1)), u32(std::max(h, 1))); };
    if (!lightmapTexture) {
        const s32 w = screenWidth / 5, h = screenHeight / 5;
        lightmapTexture = driver->addRenderTargetTexture(sized(w, h), "lightmap", format);
        note(lightmapTexture, "Created lightmap %s texture at %ix%i", "Failed to create lightmap texture at %ix%i",
             described, w, h);
    }
    driver->setTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS, false);
    renderScale = std::clamp(renderScale, 0.25f, 16.0f);
    const s32 w = s32(f32(screenWidth) / renderScale), h = s32(f32(screenHeight) / renderScale);
    if (!backTexture) {
        backTexture = driver->addRenderTargetTexture(sized(w, h), "screentex_back", format);
        note(backTexture, "Created back %s texture at %ix%i", "Failed to create back texture at %ix%i", described, w, h);
        if (!backTexture) {
            shadersOn = false;
            fixedRenderSize = false;
        }
    }
    if (!frontTexture) {
        frontTexture = driver->addRenderTargetTexture(sized(w, h), "screentex_front", format);
        note(frontTexture, "Created front %s texture at %ix%i", "Failed to create front texture at %ix%i", described, w,
             h);
    }
    if (!depthTexture) {
        depthTexture = driver->addRenderTargetTexture(sized(w, h), "zbuf", irr::video::ECF_UNKNOWN);
        note(depthTexture, "Created depth texture at %ix%i", "Failed to create depth texture at %ix%i", nullptr, w, h);
    }
    renderTargetFormat = format;
    if (!renderTargets[0].colour)
        renderTargets[0] = RenderTarget{backTexture, depthTexture};
    if (!renderTargets[1].colour)
        renderTargets[1] = RenderTarget{lightmapTexture, nullptr};
    driver->setTextureCreationFlag(irr::video::ETCF_ALWAYS_16_BIT, false);
}

bool checkShaderFeatures(const std::function<bool(irr::video::E_VIDEO_DRIVER_FEATURE)>& has)
{
    using namespace irr::video;
    struct Need
    {
        E_VIDEO_DRIVER_FEATURE one, other;
        const char* missing;
        SColor* colour;
    };
    const Need needs[] = {
        {EVDF_PIXEL_SHADER_1_1, EVDF_ARB_FRAGMENT_PROGRAM_1,
         "WARNING: Pixel shaders disabled because of missing driver/hardware support.", &ConsoleColour::WARNING},
        {EVDF_VERTEX_SHADER_1_1, EVDF_ARB_VERTEX_PROGRAM_1,
         "WARNING: Vertex shaders disabled because of missing driver/hardware support.", &ConsoleColour::ERROR},
        {EVDF_RENDER_TO_TARGET, EVDF_RENDER_TO_TARGET, "ERROR: Render to texture disabled ", &ConsoleColour::ERROR},
    };
    for (const Need& need : needs) {
        if (has(need.one) || has(need.other))
            continue;
        if (CConsole* console = getConsole())
            console->print(need.missing, *need.colour);
        return false;
    }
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
    // The report describes a drawing driver's machine; the null driver leaves the file empty.
    if (v_driver >= 1 && device) {
        irr::IOSOperator* os = device->getOSOperator();
        irr::u32 speed = 0, total = 0, available = 0;
        if (os && !os->getProcessorSpeedMHz(&speed))
            speed = 0;
        if (os && !os->getSystemMemory(&total, &available))
            total = available = 0;
        std::fprintf(file, "System\n");
        std::fprintf(file, "OS: %s\n", os ? os->getOperatingSystemVersion().c_str() : "");
        std::fprintf(file, "Video: %s\n", driver ? driver->getVendorInfo().c_str() : "");
        std::fprintf(file, "CPU: %i mhz\n", int(speed));
        std::fprintf(file, "RAM: %i / %i \n\nVideo driver features:\n", int(available), int(total));
        std::fprintf(file, "%s\n", reportVideoDriverFeatures(device).c_str());
    }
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
            // The overlay's cursor and menu pictures (those whose files open).
            CWindowListOverlay& overlay = *windowListOverlay;
            overlay.cursor = LoadTexture("GUI/arrow_cursor.png", 0);
            auto ifReadable = [this](const char* name) -> irr::video::ITexture* {
                CFileMatcher matcher;
                matcher.search(name);
                const std::string found = matcher.getFirst();
                std::ifstream file(found, std::ios::binary);
                return !found.empty() && file ? LoadTexture(name, 0) : nullptr;
            };
            overlay.titleBackground = ifReadable("GUI/TitleBackground.png");
            overlay.title = ifReadable("GUI/title.png");
            overlay.menuHelp = ifReadable("GUI/MenuHelp.png");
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
    // What the chat box asks of the world, the session and this object.
    installChatConsoleServices();
    // The consoles lay their windows out on this object's screen.
    consoleServices().screenSize = [](s32& width, s32& height) {
        const CGraphics* graphics = getGraphics();
        width = graphics ? graphics->screenWidth : 0;
        height = graphics ? graphics->screenHeight : 0;
    };
    const bool drawing = v_driver != 0 && driver && driver->getDriverType() != irr::video::EDT_NULL;
    // The consoles' fonts come through the checked font loaders; none under the null driver.
    irr::gui::IGUIFont* builtIn = guiEnvironment ? guiEnvironment->getBuiltInFont() : nullptr;
    const CConsole::FontLoader loader = [this](const std::string& file, u32 size, bool antialias) {
        return file.empty() ? nullptr : loadConsoleFont(file, size, antialias);
    };
    constexpr u32 kLargestChatFontSize = 200;
    const u32 chatFontSize = std::min(guiConfigFonts.chatConsoleSize, kLargestChatFontSize);

    CAppConsole* console = getAppConsole();
    registerConsoleProperties(*this, console);
    if (console) {
        // The GUI configuration names the console's font (read only with a
        // drawing driver). The console log opened at the game's start stays
        // while it is to be written; otherwise one without a file takes its place.
        console->fontName = guiConfigFonts.files[ConsoleFont];
        console->promptLabel.clear();
        console->layoutFontSize = chatFontSize;
        console->visible = false;
        console->loadFont(builtIn, c_write_console_to_disk ? "" : nullptr, true, drawing, loader);
        console->holdScrollWhileTyping = true;
    }

    // The chat console lives as long as this object: its settings are
    // game properties (and script globals) from the first start on.
    if (!chatConsole)
        chatConsole = std::make_unique<CChatConsole>();
    CChatConsole& chat = *chatConsole;
    chat.hideChat = false;
    chat.channelLabel = "ALL";
    chat.promptLabel = chat.channelLabel;
    chat.maxLines = 200;
    registerChatConsoleProperties(chat);
    // Its font and its layout's size from the GUI configuration (none
    // without one: the window has no height and never draws). The rows start
    // below the key hint.
    chat.fontName = guiConfigFonts.chatConsoleFile;
    chat.fontSize = chatFontSize;
    chat.fontAntialias = guiConfigFonts.chatConsoleAntialias;
    chat.layoutFontSize = chatFontSize;
    chat.textOffsetX = s32(chatFontSize / 2);
    chat.textOffsetY = s32(chatFontSize * 2);
    chat.defaultColour = ConsoleColour::INFO;
    chat.loadFont(builtIn, "", true, drawing, loader);
    chat.visible = false;
    chat.open = false;
    chat.updateLayout();

    // The chat log, a new file named from the start time at every start;
    // what others said is for the player alone to read, as his recordings.
    const std::string name = c_write_chat_to_disk ? chatLogName() : std::string();
    chat.setLog(new CLogFile(name.empty() ? nullptr : name.c_str(), true, true));
    chat.open = false;
}

irr::gui::IGUIFont* CGraphics::loadConsoleFont(const std::string& file, u32 size, bool antialias)
{
    if (!guiEnvironment || !driver)
        return nullptr;
    GraphicsServices& services = graphicsServices();
    const std::string translated = services.translateQuietly ? services.translateQuietly(file) : file;
    std::string error;
    const bool trueType = translated.find("TTF") != std::string::npos || translated.find("ttf") != std::string::npos;
    irr::gui::IGUIFont* font = trueType ? loadTrueTypeFont(guiEnvironment, driver, translated, size, antialias, error)
                                        : loadCheckedBitmapFont(guiEnvironment, driver, translated, error);
    if (!font)
        reportFontProblem(translated, error);
    return font;
}

void CGraphics::drawConsoles(irr::video::IVideoDriver& video)
{
    // The chat box, then the console window over it.
    if (chatConsole)
        chatConsole->draw(&video);
    if (CConsole* console = getConsole())
        console->draw(&video);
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
    namedFontsShare.giveBack();
    // So were the consoles': until a next start hands them the new device's,
    // they write their rows without one (and draw nothing).
    for (CConsole* console : {getConsole(), static_cast<CConsole*>(chatConsole.get())})
        if (console) {
            console->font = nullptr;
            console->ready = false;
        }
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
