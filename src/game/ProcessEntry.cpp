/*
 * Runs the application, destroys it and the log, and then either returns an exit status or
 * replaces the process with a new run of the same program.
 */
#include "game/ProcessEntry.h"

#include <cstdio>
#include <unistd.h>

#include "game/Application.h"
#include "game/GameModule.h"
#include "app/LogFile.h"
#include "app/Restart.h"

int runProcessEntry(CApplication* app, int argc, char** argv, char** envp)
{
    try {
        app->Run(argc, argv);
        // These are copies because the application is deleted before they are used.
        const core::stringc restartReason = app->restartReason;
        const core::stringc workingDir = app->workingDir;
        const bool startupFailed = app->startupFailed || app->endedFailed || gameStartupHasFailed();
        delete app;
        delete getAppLog();

        if (restartReason.empty()) {
            std::printf("THE END\n");
            // Every failed start-up, and a game that ended failed, ends with a failure status.
            return startupFailed ? 1 : 0;
        }
        std::printf("***************** RESTARTING *******************\n");
        if (::chdir(workingDir.c_str()) != 0)
            std::fputs("Failed to change directory", stderr);
        std::printf("%s\n", restartReason.c_str());
        std::printf("cmd: %s\n", restartCommandText(argc, argv).c_str());
        // execve discards the process's memory, so text still buffered would be lost without the
        // flushes.
        std::fflush(stdout);
        std::fflush(stderr);
        ::execve(argv[0], argv, envp);
        // Reached only when execve failed, since on success it does not return.
        std::printf("THE END\n");
        return 0;
    } catch (const char* message) {
        std::printf("Caught exception: %s\n", message);
        std::fflush(stdout);
        // The message is only reported here; the exception goes on to the caller.
        throw;
    }
}
