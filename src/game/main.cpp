// Process entry of the Orv dedicated server.
#include <cstdio>
#include <cstdlib>

#include "app/Interrupt.h"
#include "console/OutputBound.h"
#include "game/Application.h"
#include "game/ProcessEntry.h"

int main(int argc, char** argv, char** envp)
{
    ::setenv("mesa_glthread", "false", 1);
    // First thing: a Ctrl+C that comes while the server starts is never lost,
    // not even when the process was started with SIGINT ignored.
    installInterruptHandler();
    ignoreFileSizeSignal();
    // Whole lines reach a pipe or a file at once, so nothing printed is lost
    // when the process is ended by a second Ctrl+C.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // What a joined server makes this process write on standard output is
    // bounded where it is written, whichever function writes it.
    boundStandardOutput();
    CApplication* app = nullptr;
    try {
        app = new CApplication();
    } catch (const char* message) {
        std::printf("Caught exception: %s\n", message);
        throw;
    }
    return runProcessEntry(app, argc, argv, envp);
}
