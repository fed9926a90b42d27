#pragma once
// The game module.
//
// NOTE: a stand-in until the game module and its task scheduler are built:
// Start opens the console log, enters the base directory and runs an idle
// frame loop (about 30 frames a second) that carries out Ctrl+C, until
// Shutdown is called.
#include <atomic>
#include <string>

#include "app/CoreTypes.h"

#include "app/Module.h"

class CGameModule : public CModule
{
public:
    CGameModule();
    ~CGameModule() override;

    // Runs the game to its end; always true.
    bool Start(int argc, char** argv);

    void Run(int argc, char** argv) override;
    void Shutdown() override;
    void ResetStarted() override {}
    bool DownloadFile(const char* baseAddress, const char* fileName, const char* targetDir, int timeoutSeconds) override;
    std::string getPlatformTag() override;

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
    s32 gameTicksPerSecond = 0;
    // Start-up loads the precache list only when set.
    bool precacheEnabled = false;

private:
    std::atomic<bool> shutdownRequested{false};
};

// The game module while it exists, else null.
CGameModule* getGameModule();
