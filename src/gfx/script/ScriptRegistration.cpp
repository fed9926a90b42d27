/*
 * Counts the registrations that the script engine answers with a negative code, over all
 * ScriptRegistration objects together, and prints them while a console exists.
 */
#include "gfx/script/ScriptRegistration.h"

#include "console/Console.h"

namespace {
u32 failures = 0;
}

void ScriptRegistration::check(int result, const char* what)
{
    if (result >= 0)
        return;
    ++failures;
    if (CConsole* console = getConsole())
        console->printf(ConsoleColour::ERROR, "Script registration of %s refused: %s (%i)", type ? type : "", what,
                        result);
}

u32 graphicsScriptRegistrationFailures() { return failures; }
