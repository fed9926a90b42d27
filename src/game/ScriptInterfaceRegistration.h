#pragma once
// The game's script interface: every subsystem's registration, in the order
// the scripts rely on, handed to the script host at start-up.
namespace AngelScript {
class asIScriptEngine;
} // namespace AngelScript
class CScriptManager;

// Registers the whole game interface into a started engine (after the
// script host's generic add-ons).
void registerGameScriptInterface(CScriptManager& manager, AngelScript::asIScriptEngine* engine);

// Hands the registration and the JIT to the script host (every engine
// started from now on gets them), and what the script host asks of the
// world: whether it exists, its "reloadall", the session's sending to every
// client and the re-link after "rebuild".
void installGameScriptInterface();
