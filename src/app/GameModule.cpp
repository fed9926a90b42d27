/*
 * Carries the game module through its life, from start to self-destruction. Start attaches the
 * console log, enters the base directory and blocks in Run; afterwards it deletes the module and
 * returns to the working directory. Run polls for interrupts and flushes queued console prints
 * until Shutdown sets the flag that ends the loop. A global pointer gives other code access to the
 * module while it exists.
 */
#include "app/GameModule.h"

#include <chrono>
#include <ctime>
#include <thread>
#include <unistd.h>

#include "app/Application.h"
#include "app/Interrupt.h"
#include "app/LogFile.h"
#include "console/AppConsole.h"
#include "console/GamePropertyTables.h"
#include "net/Net.h"
#include "console/PrintQueue.h"

namespace {
CGameModule* g_gameModule = nullptr;

// "Logs/console-" and the local time; empty when the time cannot be read.
std::string consoleLogName()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[41];
    // strftime returns 0 when the stamp does not fit; this format needs 17 characters and the
    // terminator.
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local)
        || std::strftime(stamp, sizeof(stamp), "%y-%m-%d-%H-%M-%S", &local) == 0)
        return std::string();
    return std::string("Logs/console-") + stamp + ".txt";
}
} // namespace

CGameModule* getGameModule() { return g_gameModule; }

CGameModule::CGameModule() { g_gameModule = this; }

CGameModule::~CGameModule()
{
    // Clears the application's pointer only if it still names this module, so another running
    // module is left registered.
    if (CApplication* app = getApplication(); app && app->runningModule == this)
        app->runningModule = nullptr;
    if (g_gameModule == this)
        g_gameModule = nullptr;
}

bool CGameModule::Start(int argc, char** argv)
{
    CApplication* app = getApplication();

    const std::string logName = consoleLogName();
    if (CConsole* console = getConsole())
        console->setLog(new CLogFile(logName.empty() ? nullptr : logName.c_str(), true));

    if (CAppLogFile* log = getAppLog()) {
        log->printf("Game DLL initialized.");
        if (app)
            log->printf("Changing game working directory to '%s%s'", app->workingDir.c_str(), app->baseDir.c_str());
    }
    // A failed change is only reported; the game then runs in the directory it was started from.
    if (app && ::chdir(app->baseDir.c_str()) != 0)
        std::fputs("Failed to change directory", stderr);

    Run(argc, argv);

    // The module must have been created with new, and the caller must not touch it after Start
    // returns. `app` was fetched into a local earlier and remains usable below.
    delete this;
    gameModuleAlive = false;
    if (app && ::chdir(app->workingDir.c_str()) != 0)
        std::fputs("Failed to change directory", stderr);
    discardQueuedConsolePrints();
    return true;
}

void CGameModule::Run(int, char**)
{
    // Reset on entry, so a shutdown requested before Run does not end the loop.
    shutdownRequested = false;
    // The game properties get their values from the autoconfig file. The
    // network session stands in for the network task that will create it.
    CNet net;
    if (CApplication* app = getApplication(); app && getConsole())
        registerStartupProperties(*app, *this, *getConsole(), net);
    while (!shutdownRequested) {
        if (takeInterruptRequest())
            Shutdown();
        flushQueuedConsolePrints();
        // After an interrupt the prints are flushed once more, then the loop ends without another
        // 33 ms sleep.
        if (shutdownRequested)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
}

void CGameModule::Shutdown()
{
    // Every game property goes back to the autoconfig file.
    CApplication* app = getApplication();
    // Without a console or application nothing is saved, but the loop is still told to stop.
    if (CAppConsole* console = getAppConsole(); console && app)
        console->DumpConfig(app->getWorkingDirPath(app->autoconfigFile.c_str()).c_str());
    shutdownRequested = true;
}

bool CGameModule::DownloadFile(const char* baseAddress, const char* fileName, const char* targetDir, int timeoutSeconds)
{
    CApplication* app = getApplication();
    return app && app->DownloadFile(baseAddress, fileName, targetDir, timeoutSeconds);
}

std::string CGameModule::getPlatformTag()
{
    CApplication* app = getApplication();
    return app ? app->getPlatformTag() : std::string();
}
