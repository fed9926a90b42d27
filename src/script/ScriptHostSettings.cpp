/*
 * Gives the script host its view of the game through small accessors, so that it needs no
 * knowledge of the world or the network session. Settings are read from their owners on each call,
 * with a fallback while an owner is absent. Actions on the world and the session go through four
 * function pointers that stay null until the two setters are called; until then the calls do
 * nothing and the world counts as absent.
 */
#include "script/ScriptHostSettings.h"

#include "app/ApplicationState.h"
#include "app/GameSettings.h"

ScriptHostSettings& scriptHostSettings()
{
    // Constructed on the first call, so code that runs during static initialisation can already
    // use it.
    static ScriptHostSettings settings;
    return settings;
}

int scriptDebugLevel()
{
    CApplicationState* app = getApplicationState();
    return app ? app->g_debug : 0;
}

std::string scriptExternalEditor()
{
    CGameSettings* game = getGameSettings();
    return game ? game->g_externaleditor : std::string();
}

unsigned int scriptGameBuildNumber()
{
    CGameSettings* game = getGameSettings();
    // A game module whose gameVersion is still 0 counts like a missing one: both give
    // kGameVersion.
    return static_cast<unsigned int>(game && game->gameVersion ? game->gameVersion : kGameVersion);
}

float scriptTimeoutSeconds()
{
    // The pointer leads to the owner's live variable, so a changed time-out shows at the next
    // call. The owner has to reset the pointer to null before that variable goes away.
    const float* timeout = scriptHostSettings().timeoutScripts;
    return timeout ? *timeout : 0.0f;
}

bool scriptApplicationRunning() { return gameModuleAlive; }

namespace {
bool (*g_worldExists)() = nullptr;
void (*g_reloadWorld)() = nullptr;
} // namespace

// Both pointers are replaced together, so passing null for one of them removes that hook even if
// it was set before.
void setScriptWorldHooks(bool (*worldExists)(), void (*reloadWorld)())
{
    g_worldExists = worldExists;
    g_reloadWorld = reloadWorld;
}

void scriptReloadWorld()
{
    if (g_reloadWorld)
        g_reloadWorld();
}

// The null test comes first, so without a hook the answer is false and nothing is called.
bool scriptWorldExists() { return g_worldExists && g_worldExists(); }

namespace {
void (*g_sendToAllClients)(const CBitStream&) = nullptr;
void (*g_afterRebuild)() = nullptr;
} // namespace

// Replaces both hooks at once, like setScriptWorldHooks; the two pairs are independent of each
// other.
void setScriptRebuildHooks(void (*sendToAllClients)(const CBitStream& packet), void (*afterRebuild)())
{
    g_sendToAllClients = sendToAllClients;
    g_afterRebuild = afterRebuild;
}

// The packet is passed on by reference and only during this call; without a hook it is dropped
// silently.
void scriptSendToAllClients(const CBitStream& packet)
{
    if (g_sendToAllClients)
        g_sendToAllClients(packet);
}

void scriptAfterRebuild()
{
    if (g_afterRebuild)
        g_afterRebuild();
}
