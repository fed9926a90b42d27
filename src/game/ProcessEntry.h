#pragma once
// The process entry's work after the application object exists: run it,
// tear it and the application log down, then end or execute the program
// again when a restart reason was left.
class CApplication;

// Takes ownership of the application. Returns the process's exit status
// (0), or does not return when the program is executed again.
int runProcessEntry(CApplication* app, int argc, char** argv, char** envp);
