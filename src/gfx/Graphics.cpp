#include "gfx/Graphics.h"

#include "app/TaskScheduler.h"
#include "components/SpriteLayer.h"
#include "app/LogFile.h"
#include "console/ChatConsole.h"
#include "console/PrintQueue.h"
#include "data/ContentCache.h"
#include "effects/InputStreams.h"
#include "gfx/GraphicsProperties.h"
#include "gfx/HangWatchdog.h"
#include "gfx/script/ImageData.h"
#include "net/session/Net.h"
#include "script/ScriptHostSettings.h"

namespace {
CGraphics* g_graphics = nullptr;
} // namespace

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
    if (g_timeoutscripts > 0)
        watchdog = std::make_unique<CHangWatchdog>(g_timeoutscripts);
}

CGraphics::~CGraphics()
{
    stopScriptTextureTable();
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
    // A dedicated server always runs the null driver.
    v_driver = 0;
    registerGraphicsDeviceProperties(*this);
    // The null driver loads no font: of the console's start only its log
    // is left. The console log opened at the game's start stays while it
    // is to be written; otherwise one without a file takes its place.
    if (CConsole* console = getConsole()) {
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

void CGraphics::Stop() { stopScriptTextureTable(); }

void CGraphics::Update()
{
    flushQueuedConsolePrints();
    PlayWorldInputStreams();
    if (CContentCache* cache = getContentCache()) {
        CNet* net = getNet();
        UpdateFileChangeWatch(*cache, getGameTicks(), net && net->isServer(), g_reloadfiles_count,
                              g_reloadfiles_wait);
    }
}
