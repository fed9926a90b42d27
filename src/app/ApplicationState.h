#pragma once
// What the application knows of this process, for every layer to read: its
// data, working and mods folders, the debug level and locale, the product's
// names and addresses, the module that runs and the restart reason. The
// start-up root's application object is one of these and registers itself
// for its lifetime.
#include <string>
#include <unordered_map>

#include "app/CoreTypes.h"

class CModule;

// Set from the start of the application's Run until the game module has
// been destroyed.
extern bool gameModuleAlive;
// Whether the game runs in Steam mode (copied from useSteam when the game starts).
extern bool steamMode;

// Installation settings: titles and web addresses.
struct ProductInfo
{
    std::string fullTitle;
    std::string shortName;
    std::string siteUrl;
    std::string updateBaseUrl;
    std::string newsKey;
    std::string clientUrlScheme;
    std::string webApiUrl;
    std::string webApiTestUrl;
    // The service that tells this machine its public IPv4 address.
    std::string whoAmIUrl;
    // The web site's host name in avatar addresses, and the avatar host that
    // replaces it (both empty: no replacement).
    std::string siteHost;
    std::string avatarHost;
    // Peers from loopback and private addresses join without the account
    // check. An installation behind a forwarding proxy or a NAT, where every
    // peer looks local, turns this off so that every join is checked.
    bool localJoinShortcut = true;
    // The game's number on the web service and with the storefront platform.
    int gameId = 1;
    std::string apiPathWords;
    // The screen-text overlay's help hint is drawn while this is set.
    bool helpHint = true;
    int defaultWindowWidth = 1280;
    int defaultWindowHeight = 720;
    float aspectRatio = 0.5625f;
};

class CApplicationState
{
public:
    CApplicationState();
    virtual ~CApplicationState();
    CApplicationState(const CApplicationState&) = delete;
    CApplicationState& operator=(const CApplicationState&) = delete;

    int updateResult = 0;
    int g_debug = 0;
    core::stringc baseDir = "Base/";
    core::stringc workingDir;
    core::stringc modsDir = "./../Mods/";
    core::stringc autoconfigFile = "autoconfig.cfg";
    core::stringc autostartScript = "Scripts/server_autostart.as";
    std::string g_locale;
    CModule* runningModule = nullptr;
    core::array<core::stringc> usedDataFiles;
    bool autoUpdate = true;
    bool scriptedMenus = false;
    bool useSteam = false;
    bool onlyAutoUpdate = false;
    core::stringc restartReason;
    // Set when the start-up stopped before the game module ran (the
    // autoconfig file could not be read or made): the process then ends with
    // a failure status.
    bool startupFailed = false;
    // Set when the game ended in a way that the process reports as a failure
    // (a client without a window whose server kicked, refused or lost it).
    bool endedFailed = false;
    std::unordered_map<std::string, std::string> standardFiles;
    ProductInfo productInfo;
};

// The application's state while the application exists, else null.
CApplicationState* getApplicationState();
