#pragma once
// The console every subsystem prints to.
//
// NOTE: this is the first cut of the printing side (stamped lines to standard
// output); the buffer, the console log, ANSI colour and forwarding, the command
// registry and execution are completed by the console's own work.
#include <string>
#include <string_view>

#include <fmt/printf.h>

#include "app/CoreTypes.h"
#include "console/ConsoleColour.h"

class CConsole
{
public:
    CConsole();
    virtual ~CConsole();

    virtual void printDefault(std::string_view text);
    virtual void print(std::string_view text, SColor colour);

    // printf-style formatting ("%s", "%i", ...); nothing is cut.
    template <typename... Args>
    void printf(SColor colour, const char* format, const Args&... args)
    {
        print(formatPrintf(format, fmt::make_printf_args(args...)), colour);
    }
    template <typename... Args>
    void printfDefault(const char* format, const Args&... args)
    {
        printDefault(formatPrintf(format, fmt::make_printf_args(args...)));
    }

    SColor defaultColour{0xc8c8c8c8};

protected:
    static std::string formatPrintf(const char* format, fmt::printf_args args);
};

// The application console (null before it is created and after it is gone).
CConsole* getConsole();
void setConsole(CConsole* console);
// True once the application console has been constructed; never cleared.
bool isConsoleCreated();
