#pragma once
// The game's settings and its life facts, for every layer to read: the tick
// rate, the build number, the map cycle and filter settings. The start-up
// root's game module is one of these and registers itself for its lifetime.
#include <atomic>
#include <string>

#include "app/CoreTypes.h"

// The game's build number (the game module's gameVersion).
inline constexpr s32 kGameVersion = 3850;

class CGameSettings
{
public:
    CGameSettings();
    virtual ~CGameSettings();
    CGameSettings(const CGameSettings&) = delete;
    CGameSettings& operator=(const CGameSettings&) = delete;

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
    // The account password as the login uses it (remembered between runs
    // while auth_remember is on).
    std::string rememberedPassword;
    // Asked (from any thread) to save the login cache at the next frame.
    std::atomic<bool> saveLoginCacheRequest{false};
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
};

// The game's settings while the game module exists, else null.
CGameSettings* getGameSettings();
