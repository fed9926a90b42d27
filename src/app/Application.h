#pragma once
// The root object of the process: command-line switches, directory names,
// the autoconfig file and the restart reason. Its Run is the process's
// start-up; it ends when the game has ended.
#include <string>
#include <unordered_map>

#include "app/Module.h"
#include "data/ConfigFile.h"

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
    std::string clientUrlScheme;
    std::string webApiUrl;
    int defaultWindowWidth = 1280;
    int defaultWindowHeight = 720;
    float aspectRatio = 0.5625f;
};

class CApplication : public CModule
{
public:
    CApplication();
    ~CApplication() override;

    void Run(int argc, char** argv) override;
    void Shutdown() override;
    void ResetStarted() override;
    bool DownloadFile(const char* baseAddress, const char* fileName, const char* targetDir, int timeoutSeconds) override;
    std::string getPlatformTag() override;

    virtual core::stringc resolveDataFile(const char* path);
    virtual int parseCommandLine(int argc, char** argv);
    // workingDir followed by the path (workingDir ends with "/").
    virtual core::stringc getWorkingDirPath(const char* path);

    int updateResult = 0;
    int g_debug = 0;
    core::stringc baseDir = "Base/";
    core::stringc workingDir;
    core::stringc modsDir = "./../Mods/";
    core::stringc autoconfigFile = "autoconfig.cfg";
    core::stringc autostartScript = "Scripts/server_autostart.as";
    // The game properties' stored values ("=" delimiter, "#" comments).
    ConfigFile autoconfigData;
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
    std::unordered_map<std::string, std::string> standardFiles;
    ProductInfo productInfo;

private:
    bool readAutoconfig();
};

// The application while it exists, else null.
CApplication* getApplication();

// The build number: a day count from a build date such as "Nov  7 2021".
int computeBuildNumber(const char* buildDate);

// The directories created beside the server's executable.
extern const char* const applicationDirectories[8];
