#pragma once
// The root object of the process: command-line switches, directory names,
// the autoconfig file and the restart reason. Its Run is the process's
// start-up; it ends when the game has ended.
#include <string>
#include <unordered_map>

#include "app/ApplicationState.h"
#include "app/Module.h"
#include "data/ConfigFile.h"


class CApplication : public CModule, public CApplicationState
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

    // The game properties' stored values ("=" delimiter, "#" comments).
    ConfigFile autoconfigData;
    // Set when "Logs/" cannot be written: the line that says so, printed on
    // standard error at start-up and once more in the console when the game
    // has opened it.
    std::string logsWarning;

private:
    bool readAutoconfig();
};

// The application while it exists, else null.
CApplication* getApplication();

// The build number: a day count from a build date such as "Nov  7 2021".
int computeBuildNumber(const char* buildDate);

// The directories created beside the server's executable.
extern const char* const applicationDirectories[8];
