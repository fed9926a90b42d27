#include "gfx/Graphics.h"

#include "app/TaskScheduler.h"
#include "components/SpriteLayer.h"
#include "console/PrintQueue.h"
#include "data/ContentCache.h"
#include "effects/InputStreams.h"
#include "gfx/GraphicsProperties.h"
#include "gfx/HangWatchdog.h"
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
    return true;
}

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
