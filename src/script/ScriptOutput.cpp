/*
 * Prints a line through the console when getConsole() returns one, else to standard output,
 * flushed at once.
 */
#include "script/ScriptOutput.h"

#include <cstdio>

void scriptHostPrint(std::string_view text, SColor colour)
{
    if (CConsole* console = getConsole()) {
        console->print(text, colour);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
