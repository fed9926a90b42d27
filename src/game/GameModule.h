#pragma once
// The game module: creates every major object of the game in a fixed order,
// runs the autostart script's two entry points, hands control to the task
// scheduler's loop and tears everything down again in a fixed order.
#include <string>

#include "app/CoreTypes.h"
#include "app/GameSettings.h"
#include "game/ModList.h"
#include "app/Module.h"
#include "data/LocaleTable.h"


class CTaskScheduler;
class CGraphics;
class CSoundManager;
class CNetTask;
class CWebTask;
class CWorldTask;
class CSteamManager;
class CScriptSystem;

class CGameModule : public CModule, public CGameSettings
{
public:
    CGameModule();
    ~CGameModule() override;

    // Creates the script system and the console log, enters the base directory,
    // runs the game to its end, then destroys the script system and the game
    // module itself and writes the instance report. Always true.
    bool Start(int argc, char** argv);

    // The whole life of the game: start-up, main loop and tear-down.
    void Run(int argc, char** argv) override;
    // Writes the settings back (unless start-up failed) and stops every task.
    void Shutdown() override;
    // Shutdown with the restart reason "restart" for the process entry.
    void Restart();
    void ResetStarted() override { started = false; }
    bool DownloadFile(const char* baseAddress, const char* fileName, const char* targetDir, int timeoutSeconds) override;
    std::string getPlatformTag() override;

    bool isUpdateAvailable();
    // Loads one mod from the mods directory; true when it is loaded now or was before.
    bool LoadMod(const std::string& name, bool verbose);
    // Forgets every loaded mod.
    void ClearModList();

    // Set when the video device cannot be created; shutting down then saves nothing.
    bool startupFailed = false;

    CTaskScheduler* scheduler = nullptr;
    CGraphics* graphics = nullptr;
    CSoundManager* soundManager = nullptr;
    CNetTask* networkTask = nullptr;
    // The web services' task; null without a web service address.
    CWebTask* webTask = nullptr;
    CWorldTask* worldTask = nullptr;
    CSteamManager* steamManager = nullptr;
    CLocaleTable locales;

    // The mod list read at start-up, and the mods loaded so far.
    ModList modList;
    CModLoader modLoader;

private:
    // Ends a failed start-up: the two log lines and the pause.
    void failStartup(const char* firstLine, const std::string& secondLine);
    // A Ctrl+C aborted an autostart function: says so and ends the start-up.
    void stopStartup();
    // Makes the data directory (the base word's folder) the working
    // directory. A folder that is missing or not named fails the start-up
    // with a line naming it, after the failure pause.
    bool enterDataDirectory(const std::string& baseDir);
    void tearDown();
    // What the graphics object asks of the game module.
    void installGraphicsServices();
    void loadModList(int argc, char** argv);
    // Creates the web services task when a web service address is configured.
    void startWebServices();

    std::string modListFile;
};

// The game module while it exists, else null.
CGameModule* getGameModule();

// True once a game start-up has failed (the process then ends with a failure status).
bool gameStartupHasFailed();

// The pause after a failed start-up, before the process ends: 5 seconds, so
// that the reason stays on screen. Test-only: ORV_STARTUP_FAILURE_PAUSE_SECONDS
// (1 to 60) shortens it for the end-to-end tests, which fail many start-ups.
void pauseAfterFailedStartup();
