/*
 * Registers each constructed world in a process-wide pointer that the free functions read, beside
 * two life flags.
 */
#include "rules/WorldState.h"

namespace {
CWorldState* g_worldState = nullptr;
bool g_worldStopping = false;
} // namespace

bool worldAlive = false;

CWorldState* getWorldState() { return g_worldState; }
bool isWorldAlive() { return worldAlive; }
bool isWorldStopping() { return g_worldStopping; }
void setWorldStopping(bool stopping) { g_worldStopping = stopping; }

CWorldState::CWorldState() { g_worldState = this; }

CWorldState::~CWorldState()
{
    g_worldStopping = false;
    // A world constructed later has taken the pointer over and keeps it.
    if (g_worldState == this)
        g_worldState = nullptr;
}
