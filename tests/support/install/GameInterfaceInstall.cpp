// Programs other than the server (tests, fuzzers, benchmarks) start script
// engines without the server's start-up: the game's script interface is
// handed to the script host before main, as the start-up would hand it.
#include "game/ScriptInterfaceRegistration.h"
#include "game/WorldLayerHooks.h"

namespace {
const bool installed = [] {
    installWorldLayerHooks(); // and what the world layers get from above
    installGameScriptInterface();
    return true;
}();
} // namespace
