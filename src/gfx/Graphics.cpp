#include "gfx/Graphics.h"
#include "gfx/AvatarCache.h"

#include <IOSOperator.h>
#include <IrrlichtDevice.h>
#include <IVideoDriver.h>
#include <SIrrCreationParameters.h>

#include "app/ApplicationState.h"
#include "app/FileUtils.h"
#include "app/GameSettings.h"
#include "app/HardwareId.h"
#include "app/Module.h"
#include "app/TaskScheduler.h"
#include "components/SpriteLayer.h"
#include "app/LogFile.h"
#include "console/ChatConsole.h"
#include "console/PrintQueue.h"
#include "data/ContentCache.h"
#include "effects/Controls.h"
#include "effects/InputStreams.h"
#include "gfx/DrawingPass.h"
#include "gfx/GraphicsOverlays.h"
#include "gfx/GraphicsProperties.h"
#include "gfx/HangWatchdog.h"
#include "gfx/PostProcessShaders.h"
#include "gfx/SpriteQuadHost.h"
#include "gfx/TeamPalette.h"
#include "gfx/TeamTexture.h"
#include "app/DebugDraw.h"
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
    // Sprites and layers take script textures (SetTexture) from the table.
    SpriteScriptTextures scriptTextures;
    scriptTextures.exists = [] { return getScriptTextureTable() != nullptr; };
    scriptTextures.find = [](const std::string& name) -> irr::video::ITexture* {
        CScriptTextureTable* table = getScriptTextureTable();
        return table ? table->getTexture(name) : nullptr;
    };
    setSpriteScriptTextures(scriptTextures);
    // render2d draws through the driver only when it draws (never the null driver).
    render2d::setDriverSource([]() -> irr::video::IVideoDriver* {
        CGraphics* graphics = getGraphics();
        return graphics && graphics->v_driver != 0 ? graphics->getVideoDriver() : nullptr;
    });
    // Debug time-graph samples are taken only while a driver draws.
    setDrawingDriverQuery([] { return render2d::drawingDriver() != nullptr; });
    teamTextures = std::make_unique<CTeamTextureTable>();
    installSpriteQuadHost();
    if (g_timeoutscripts > 0)
        watchdog = std::make_unique<CHangWatchdog>(g_timeoutscripts);
}

CGraphics::~CGraphics()
{
    // The avatar downloads end and their textures go while the driver is here.
    avatarCache().Stop();
    Shutdown();
    // The console's font was the device's.
    if (CConsole* console = getConsole())
        console->font = nullptr;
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

void CGraphics::dropDevice()
{
    // The tool windows' font texture is the driver's.
    if (auto release = drawingPassHooks().releaseToolWindows)
        release();
    // Team textures belong to the driver's cache: forget them with it.
    if (teamTextures)
        teamTextures->forEach([](TeamTexture& record) {
            record.textures().clear();
            record.pixelOffsets().clear();
        });
    // Draws queued outside a frame's pass would reach the next device with
    // this driver's textures.
    render2d::discardQueues();
    // The render targets are the driver's textures.
    forgetRenderTargets();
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
    // The file reloader, only while this process hosts a server.
    if (CContentCache* cache = getContentCache()) {
        CNet* net = getNet();
        UpdateFileChangeWatch(*cache, getGameTicks(), net && net->isServer(), g_reloadfiles_count,
                              g_reloadfiles_wait);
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

void CGraphics::Update()
{
    render2d::beginFrame();
    flushQueuedConsolePrints();
    CGameSettings* settings = getGameSettings();
    if (settings && windowListOverlay && settings->saveLoginCacheRequest.exchange(false)) {
        if (graphicsServices().saveLoginCache)
            graphicsServices().saveLoginCache();
    }
    // A played recording moves the mouse: the first local player's mouse
    // fields, as the state stream set them, become the graphics object's.
    if (PlayWorldInputStreams())
        if (const CControls* first = CControls::localControls(0)) {
            cursorPosition = first->mouseScreenPos;
            cursorWorldPosition = first->mouseWorldPos;
        }
    TickDevice();
    // What moves is drawn between its last two ticks' places by the
    // fraction of a tick this frame is past the last one.
    if (CTaskScheduler* scheduler = getTaskScheduler())
        interpolationFactor = scheduler->tickFraction();
    DrawFrame();
}
