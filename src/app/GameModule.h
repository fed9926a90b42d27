#pragma once
// The game module: creates every major object of the game in a fixed order,
// runs the autostart script's two entry points, hands control to the task
// scheduler's loop and tears everything down again in a fixed order.
#include <string>

#include "app/CoreTypes.h"
#include "app/ModList.h"
#include "app/Module.h"
#include "data/LocaleTable.h"

// The game's build number (the game module's gameVersion).
inline constexpr s32 kGameVersion = 3850;

class CTaskScheduler;
class CGraphics;
class CSoundManager;
class CNetTask;
class CWorldTask;
class CSteamManager;
class CScriptSystem;

class CGameModule : public CModule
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
    CWorldTask* worldTask = nullptr;
    CSteamManager* steamManager = nullptr;
    CLocaleTable locales;

    // Variables of game properties (registerGameProperties).
    std::string g_externaleditor;
    bool k_rendersync = false;
    s32 g_filtersort = 1;
    bool g_verbosefilesending = false;
    s32 g_filterplayerlower = 0;
    s32 g_filterplayerupper = 100;
    s32 g_filtergold = 2;
    s32 g_filterpass = 2;
    std::string g_filtermode;
    s32 g_filtercategory = 0;
    bool g_videorecording = false;
    s32 m_width = 256;
    s32 m_height = 128;
    s32 m_seed = 0;
    s32 auth_autologin = 0;
    std::string auth_login;
    bool auth_remember = false;
    std::string sv_gamemode;
    std::string sv_mapcycle;
    bool sv_mapcycle_shuffle = true;
    bool sv_mapautocycle = true;
    u32 g_registrationtime = 0;
    bool sv_canpause = true;
    bool sv_test = false;
    bool sv_restart_on_update = true;
    f32 cl_mouse_scale = 2.0f;

    // The tick rate the scheduler is built with.
    s32 gameTicksPerSecond = 30;
    // The configuration's version, written back as 1.
    s32 cfg_version = -1;
    // Start-up loads the precache list only when set.
    bool precacheEnabled = false;
    // The world task has been added.
    bool worldReady = false;
    // The network, graphics and sound tasks have been added.
    bool started = false;
    s32 gameVersion = 0;
    std::string buildDate;
    std::string joinAddress;
    std::string joinExtra;
    s32 autojoinAttempts = 0;

    // The mod list read at start-up, and the mods loaded so far.
    ModList modList;
    CModLoader modLoader;

private:
    // Ends a failed start-up: the two log lines and the pause.
    void failStartup(const char* firstLine, const std::string& secondLine);
    // Makes the data directory (the base word's folder) the working
    // directory. A folder that is missing or not named fails the start-up
    // with a line naming it, after the failure pause.
    bool enterDataDirectory(const std::string& baseDir);
    void tearDown();
    void loadModList(int argc, char** argv);

    std::string modListFile;
};

// The game module while it exists, else null.
CGameModule* getGameModule();

// True once a game start-up has failed (the process then ends with a failure status).
bool gameStartupHasFailed();
