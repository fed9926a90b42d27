// Programs other than the server (tests, fuzzers, benchmarks) start script
// engines and other parts of the engine without the server's start-up: the
// game's script interface is handed to the script host, and the base layers
// their services, before main, as the start-up would hand them; the once
// messages handed to the pumps are recorded for the tests to read.
#include "data/DataFolderPath.h"
#include "game/BaseLayerServices.h"
#include "game/ScriptInterfaceRegistration.h"
#include "net/OnceMessages.h"

namespace {
const bool installed = [] {
    installGameScriptInterface();
    installBaseLayerServices();
    // Tests read the once messages the game queued for its peers.
    recordOnceMessages(true);
    // The unit tests make blobs from configs in the source tree, named by
    // absolute path; the cases of the confinement itself turn it back on.
    setBlobConfigsConfined(false);
    return true;
}();
} // namespace
