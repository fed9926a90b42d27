// The engine's side of the main loop: the objects the loop consults each
// frame (the network, the world, the frame-limit settings, the shutdown).
#include "game/TaskSchedulerEnvironment.h"

#include "app/TaskScheduler.h"
#include "effects/InputStreams.h"
#include "game/GameModule.h"
#include "game/WorldTask.h"
#include "gfx/Graphics.h"
#include "net/session/Net.h"

namespace {
// Holds no state: each answer looks its object up again at the moment of the call, so an object
// may appear or go away between frames. A missing object gives a quiet default: false, or 0 for
// the frame limit.
class CEngineSchedulerEnvironment final : public CSchedulerEnvironment
{
public:
    void shutdownGame() override
    {
        if (CGameModule* game = getGameModule())
            game->Shutdown();
    }

    bool networkExists() override { return getNet() != nullptr; }

    bool serverHostOpen() override
    {
        CNet* net = getNet();
        return net && net->isServer();
    }

    bool worldPaused() override
    {
        CWorldTask* world = getWorldTask();
        return world && world->paused;
    }

    // One running stream is enough, whether of events or states, recording or playing; either
    // stream may be null.
    bool inputStreamsActive() override
    {
        CWorldTask* world = getWorldTask();
        if (!world)
            return false;
        const auto active = [](const CInputStream* s) { return s && (s->recording || s->playing); };
        return active(world->inputEvents.get()) || active(world->inputStates.get());
    }

    float fpsLimit() override
    {
        CGraphics* graphics = getGraphics();
        return graphics ? graphics->v_fpslimit : 0.0f;
    }

    // Without graphics the value is dropped, and fpsLimit keeps answering 0.
    void setFpsLimit(float limit) override
    {
        if (CGraphics* graphics = getGraphics())
            graphics->v_fpslimit = limit;
    }

    bool frameCapped() override
    {
        CGraphics* graphics = getGraphics();
        return graphics && graphics->v_capped;
    }
};
} // namespace

// The object is built on the first call and lives until the program exits, so callers may keep the
// reference.
CSchedulerEnvironment& engineSchedulerEnvironment()
{
    static CEngineSchedulerEnvironment environment;
    return environment;
}
