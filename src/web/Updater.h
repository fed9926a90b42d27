#pragma once
// The self-updater.
//
// NOTE: a stand-in until the update service client is built: it fills the
// product information and always reports that no update is needed.
#include <string>

class CUpdater
{
public:
    CUpdater(int argc, char** argv);
    ~CUpdater();

    // Performs the update; the stand-in finds none.
    void run();

    // 0: no restart needed; 10: restart after a major update.
    int restartRequest = 0;
    bool noLauncher = false;
    bool joinRequested = false;
};

// The updater while it exists, else null.
CUpdater* getUpdater();
void setUpdater(CUpdater* updater);

// Blocking download of baseAddress + fileName into targetDir.
//
// NOTE: stand-in: downloads nothing and answers CURLE_FAILED_INIT (2) until
// the web services are built.
namespace CCurl {
int downloadFile(const char* baseAddress, const char* fileName, const char* targetDir, int timeoutSeconds);
}
