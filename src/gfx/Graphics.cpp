#include "gfx/Graphics.h"

#include <IOSOperator.h>
#include <IrrlichtDevice.h>
#include <IVideoDriver.h>
#include <SIrrCreationParameters.h>

#include "app/ApplicationState.h"
#include "app/FileUtils.h"
#include "app/HardwareId.h"
#include "app/Module.h"
#include "app/TaskScheduler.h"
#include "components/SpriteLayer.h"
#include "app/LogFile.h"
#include "console/ChatConsole.h"
#include "console/PrintQueue.h"
#include "data/ContentCache.h"
#include "effects/InputStreams.h"
#include "gfx/GraphicsProperties.h"
#include "gfx/HangWatchdog.h"
#include "gfx/SpriteQuadHost.h"
#include "gfx/TeamPalette.h"
#include "gfx/TeamTexture.h"
#include "gfx/render2d/Render2D.h"
#include "gfx/script/ImageData.h"
#include "net/session/Net.h"
#include "script/ScriptHostSettings.h"

// Declared by Irrlicht's umbrella header, which does not compile as C++20.
namespace irr {
extern "C" IRRLICHT_API IrrlichtDevice* IRRCALLCONV createDeviceEx(const SIrrlichtCreationParameters& parameters);
}

namespace {
CGraphics* g_graphics = nullptr;
} // namespace

irr::IrrlichtDevice* createGraphicsDevice(const irr::SIrrlichtCreationParameters& parameters)
{
    return irr::createDeviceEx(parameters);
}

CGraphics* getGraphics() { return g_graphics; }

CGraphics::CGraphics()
{
    g_graphics = this;
    priority = 100;
    perTick = false;
    registerGraphicsProperties(*this);
    ScriptHostSettings& scripts = scriptHostSettings();
    scripts.timeoutScripts = &g_timeoutscripts;
    scripts.allowDeprecated = &g_allowdeprecated;
    scripts.warnDeprecated = &g_warndeprecated;
    // Sprites load textures and animate only with a video driver.
    setSpriteDriverType([] {
        CGraphics* graphics = getGraphics();
        return graphics ? graphics->v_driver : 0;
    });
    // render2d draws through the driver only when it draws (never the null driver).
    render2d::setDriverSource([]() -> irr::video::IVideoDriver* {
        CGraphics* graphics = getGraphics();
        return graphics && graphics->v_driver != 0 ? graphics->getVideoDriver() : nullptr;
    });
    teamTextures = std::make_unique<CTeamTextureTable>();
    installSpriteQuadHost();
    if (g_timeoutscripts > 0)
        watchdog = std::make_unique<CHangWatchdog>(g_timeoutscripts);
}

CGraphics::~CGraphics()
{
    stopScriptTextureTable();
    dropDevice();
    chatConsole.reset();
    watchdog.reset();
    ScriptHostSettings& scripts = scriptHostSettings();
    if (scripts.timeoutScripts == &g_timeoutscripts)
        scripts.timeoutScripts = nullptr;
    if (scripts.allowDeprecated == &g_allowdeprecated)
        scripts.allowDeprecated = nullptr;
    if (scripts.warnDeprecated == &g_warndeprecated)
        scripts.warnDeprecated = nullptr;
    if (g_graphics == this)
        g_graphics = nullptr;
}

bool CGraphics::Start()
{
    CConsole* console = getConsole();
    if (console)
        console->printDefault("Creating video device...");
    dropDevice();
    // A dedicated server, and a joining client alike, run the null driver.
    v_driver = 0;
    if (console) {
        console->printDefault("Checking driver support...");
        console->printDefault("Initializing new video device...");
    }
    irr::SIrrlichtCreationParameters params;
    params.DeviceType = irr::EIDT_BEST;
    params.DriverType = irr::video::EDT_NULL;
    params.WindowSize = irr::core::dimension2d<irr::u32>(800, 600);
    params.Bits = 24;
    params.ZBufferBits = 16;
    params.Fullscreen = false;
    params.Stencilbuffer = false;
    params.Vsync = true;
    params.AntiAlias = 0;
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
    if (device) {
        driver = device->getVideoDriver();
        sceneManager = device->getSceneManager();
        guiEnvironment = device->getGUIEnvironment();
        if (driver) {
            driver->setMinHardwareBufferVertexCount(512);
            driver->setAllowZWriteOnTransparent(true);
        }
    } else if (console) {
        console->print("Video initialization failed.", ConsoleColour::ERROR);
        console->printDefault("USING NULL RENDER DEVICE");
    }
    // Images are read afresh for a new device (the palette too).
    forgetTeamPalette();
    registerGraphicsDeviceProperties(*this);
    // The null driver loads no font: of the console's start only its log
    // is left. The console log opened at the game's start stays while it
    // is to be written; otherwise one without a file takes its place.
    if (console) {
        if (!c_write_console_to_disk)
            console->setLog(new CLogFile(nullptr, true));
        // The application console keeps the last 20 lines run (c_history_size's default).
        console->historySize = 20;
    }
    // Runtime textures start afresh with every start of the device.
    startScriptTextureTable();
    if (!chatConsole) {
        chatConsole = std::make_unique<CChatConsole>();
        const std::string name = c_write_chat_to_disk ? chatLogName() : std::string();
        chatConsole->setLog(new CLogFile(name.empty() ? nullptr : name.c_str(), true));
    }
    return true;
}

void CGraphics::Stop()
{
    stopScriptTextureTable();
    dropDevice();
}

void CGraphics::dropDevice()
{
    // Team textures belong to the driver's cache: forget them with it.
    if (teamTextures)
        teamTextures->forEach([](TeamTexture& record) {
            record.textures().clear();
            record.pixelOffsets().clear();
        });
    if (device)
        device->drop();
    device = nullptr;
    driver = nullptr;
    sceneManager = nullptr;
    guiEnvironment = nullptr;
}

void CGraphics::TickDevice()
{
    if (device && !device->run()) {
        CApplicationState* app = getApplicationState();
        if (app && app->runningModule)
            app->runningModule->Shutdown();
    }
}

u32 CGraphics::computeHWID(irr::IrrlichtDevice* device)
{
    if (!device)
        return 0;
    irr::IOSOperator* os = device->getOSOperator();
    if (!os)
        return 0;
    irr::u32 speed = 0, total = 0, available = 0;
    os->getProcessorSpeedMHz(&speed);
    os->getSystemMemory(&total, &available);
    std::string bytes = os->getOperatingSystemVersion().c_str();
    if (irr::video::IVideoDriver* videoDriver = device->getVideoDriver())
        bytes += videoDriver->getVendorInfo().c_str();
    bytes.push_back(static_cast<char>(speed & 0xFF));
    bytes.push_back(static_cast<char>(total & 0xFF));
    bytes += reportVideoDriverFeatures(device);
    // Every machine of one kernel build reports the same texts; the
    // machine's own value tells them apart.
    bytes += readMachineValue();
    return hardwareIdFromBytes(bytes);
}

bool CGraphics::OnEvent(const irr::SEvent& event)
{
    if (event.EventType == irr::EET_LOG_TEXT_EVENT) {
        if (CConsole* console = getConsole())
            console->printEngineString(event.LogEvent.Level, event.LogEvent.Text ? event.LogEvent.Text : "");
        return true;
    }
    return false;
}

void CGraphics::Update()
{
    render2d::beginFrame();
    flushQueuedConsolePrints();
    PlayWorldInputStreams();
    if (CContentCache* cache = getContentCache()) {
        CNet* net = getNet();
        UpdateFileChangeWatch(*cache, getGameTicks(), net && net->isServer(), g_reloadfiles_count,
                              g_reloadfiles_wait);
    }
    TickDevice();
}
