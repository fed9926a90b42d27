#pragma once
// What the script host reads of the rest of the game: game properties
// (g_debug, g_externaleditor, g_timeoutscripts, g_allowdeprecated,
// g_warndeprecated) and the application's life flags.
#include <string>

class CBitStream;

struct ScriptHostSettings
{
    // The graphics object's game properties g_timeoutscripts,
    // g_allowdeprecated and g_warndeprecated: the graphics object points these
    // at its variables while it exists; null reads as the default (0, on, off).
    const float* timeoutScripts = nullptr;
    const bool* allowDeprecated = nullptr;
    const bool* warnDeprecated = nullptr;
    // A dedicated server never starts an external editor.
    bool dedicatedServer = true;
};

ScriptHostSettings& scriptHostSettings();

// What the script host asks of the world, handed in by the start-up: whether
// a world exists, and the script console's "reloadall". Null: no world, and
// nothing to reload.
void setScriptWorldHooks(bool (*worldExists)(), void (*reloadWorld)());
// The "reloadall" of the script console (nothing without a world hook).
void scriptReloadWorld();

// What a rebuild of scripts needs from above, handed in by the start-up:
// sending a packet to every connected client (the network session's; the
// sources of recompiled client scripts go out that way), and what follows the
// "rebuild" word (the world re-links what it built from scripts). Null:
// nothing is sent, nothing follows.
void setScriptRebuildHooks(void (*sendToAllClients)(const CBitStream& packet), void (*afterRebuild)());
// Hands the packet to the session for every client (nothing without a hook).
void scriptSendToAllClients(const CBitStream& packet);
// Runs the world's work after "rebuild" (nothing without a hook).
void scriptAfterRebuild();

// g_debug of the application (0 without one).
int scriptDebugLevel();
// g_externaleditor of the game module (empty without one).
std::string scriptExternalEditor();
// The game module's build number (the game's own without a game module).
unsigned int scriptGameBuildNumber();
// g_timeoutscripts, in seconds (0: no time-out).
float scriptTimeoutSeconds();
// From the application's start until the game module has been destroyed.
bool scriptApplicationRunning();
// Whether the world task exists.
bool scriptWorldExists();
