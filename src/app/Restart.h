#pragma once
// The text printed before the process executes itself again: every argument
// followed by one blank. The value after "password" or "-password" is shown
// as "***" (the argument vector handed to the new process is unchanged).
#include <string>

std::string restartCommandText(int argc, char** argv);
