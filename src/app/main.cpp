// Process entry of the Orv dedicated server: runs the application and, when
// it leaves a restart reason, executes the program again with the same
// arguments.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "app/Application.h"
#include "app/LogFile.h"
#include "app/Restart.h"

int main(int argc, char** argv, char** envp)
{
    ::setenv("mesa_glthread", "false", 1);
    try {
        CApplication* app = new CApplication();
        app->Run(argc, argv);
        const core::stringc restartReason = app->restartReason;
        const core::stringc workingDir = app->workingDir;
        delete app;
        delete getAppLog();

        if (restartReason.empty()) {
            std::printf("THE END\n");
            return 0;
        }
        std::printf("***************** RESTARTING *******************\n");
        if (::chdir(workingDir.c_str()) != 0)
            std::fputs("Failed to change directory", stderr);
        std::printf("%s\n", restartReason.c_str());
        std::printf("cmd: %s\n", restartCommandText(argc, argv).c_str());
        std::fflush(stdout);
        std::fflush(stderr);
        ::execve(argv[0], argv, envp);
        std::printf("THE END\n");
        return 0;
    } catch (const char* message) {
        std::printf("Caught exception: %s\n", message);
        std::fflush(stdout);
        throw;
    }
}
