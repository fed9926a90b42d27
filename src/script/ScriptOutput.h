#pragma once
// Where the script host's lines go: the console while it exists, standard
// output (with a line break) otherwise.
#include <string_view>

#include "app/CoreTypes.h"
#include "console/Console.h"

void scriptHostPrint(std::string_view text, SColor colour);

template <typename... Args>
void scriptHostPrintf(SColor colour, const char* format, const Args&... args)
{
    std::string text;
    try {
        text = fmt::sprintf(format, args...);
    } catch (const fmt::format_error&) {
        text = format;
    }
    scriptHostPrint(text, colour);
}
