/*
 * Keeps one global pointer to the remote console constructed last; a destructor clears it only if
 * it is its own.
 */
#include "script/ScriptRemoteConsole.h"

namespace {
CScriptRemoteConsole* g_remoteConsole = nullptr;
} // namespace

CScriptRemoteConsole* getScriptRemoteConsole() { return g_remoteConsole; }

CScriptRemoteConsole::CScriptRemoteConsole() { g_remoteConsole = this; }

CScriptRemoteConsole::~CScriptRemoteConsole()
{
    if (g_remoteConsole == this)
        g_remoteConsole = nullptr;
}
