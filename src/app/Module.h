#pragma once
// Common base of the application and the game module.
#include <string>

#include "app/CoreTypes.h"

class CModule
{
public:
    virtual ~CModule() = default;
    // Runs the module to its end.
    virtual void Run(int argc, char** argv) = 0;
    // Asks the module to stop.
    virtual void Shutdown() = 0;
    virtual void ResetStarted() = 0;
    // Downloads baseAddress/fileName into targetDir; true when downloaded.
    virtual bool DownloadFile(const char* baseAddress, const char* fileName, const char* targetDir, int timeoutSeconds) = 0;
    // The update path of this platform.
    virtual std::string getPlatformTag() = 0;

    core::stringc name;
    core::stringc version;
};
