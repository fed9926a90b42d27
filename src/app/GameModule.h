#pragma once
// The game module.
//
// NOTE: a stand-in until the game module and its task scheduler are built:
// Start opens the console log, enters the base directory and runs an idle
// frame loop (about 30 frames a second) that carries out Ctrl+C, until
// Shutdown is called.
#include <atomic>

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

private:
    std::atomic<bool> shutdownRequested{false};
};

// The game module while it exists, else null.
CGameModule* getGameModule();
