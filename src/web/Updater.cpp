#include "web/Updater.h"

#include <cstring>
#include <ctime>

#include "app/ApplicationState.h"
#include "app/LogFile.h"
#include "app/Random.h"

namespace {
CUpdater* g_updater = nullptr;
} // namespace

CUpdater* getUpdater() { return g_updater; }
void setUpdater(CUpdater* updater) { g_updater = updater; }

CUpdater::CUpdater(int argc, char** argv)
{
    if (CApplicationState* app = getApplicationState()) {
        app->productInfo.fullTitle = "Orv";
        app->productInfo.shortName = "Orv";
    }
    for (int i = 0; i < argc; ++i) {
        if (!argv[i])
            continue;
        if (std::strcmp(argv[i], "nolauncher") == 0)
            noLauncher = true;
        if (std::strcmp(argv[i], "join") == 0 || std::strcmp(argv[i], "-join") == 0)
            joinRequested = true;
    }
}

CUpdater::~CUpdater()
{
    if (g_updater == this)
        g_updater = nullptr;
}

void CUpdater::run()
{
    engineRandom().Reset(static_cast<std::uint32_t>(std::time(nullptr)));
    // There is no update service yet: nothing to compare, nothing to fetch.
    // From here on failed file opens are reported, as after a real check.
    restartRequest = 0;
    reportFileOpenErrors = true;
}

int CCurl::downloadFile(const char*, const char*, const char*, int)
{
    return 2; // CURLE_FAILED_INIT
}
