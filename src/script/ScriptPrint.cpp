/*
 * Gives scripts their print functions and lets native code print the same way. Text is first cut
 * at its first zero byte by cText, then goes to the console that consolePath() yields, or to
 * standard output when it yields none. printIn carries the plain, coloured, warning and error
 * lines, printLabelled the labelled values. Lines for the TCP remote console go another way:
 * scriptTcpr may also print them, and TcprSendLine queues them on the registered session.
 */
#include "script/ScriptPrint.h"

#include <angelscript.h>

#include <cstdio>
#include <ctime>
#include <string>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "app/CoreTypes.h"
#include "console/Console.h"
#include "script/ScriptHostSettings.h"
#include "script/ScriptLibraryMemory.h"
#include "script/ScriptRemoteConsole.h"
#include "script/ScriptTypesEnvironment.h"

using namespace AngelScript;

namespace {

// Text up to its first zero byte.
const char* cText(const std::string& s) { return s.c_str(); }

// Null also while a console exists but scriptConsolePathOpen() is false, so callers then fall back
// to standard output.
CConsole* consolePath()
{
    return scriptConsolePathOpen() ? getConsole() : nullptr;
}

// `fallback` must be a printf format with exactly one %s; it frames the text on standard output
// only. The text is passed as an argument, so a % in it is printed as it stands.
void printIn(const std::string& text, SColor colour, const char* fallback)
{
    // A joined server's lines are bounded where they are written (the
    // console, standard output).
    const std::string shown = cText(text);
    if (CConsole* console = consolePath())
        console->printf(colour, "%s", shown.c_str());
    else
        std::printf(fallback, shown.c_str());
}

void printColoured(const std::string& text, const SColor& colour) { printIn(text, colour, "\n%s\n"); }

void debugPrint(const std::string& text)
{
    if (scriptDebugLevel() == 0)
        return;
    const std::string shown = cText(text);
    if (CConsole* console = consolePath())
        console->print(shown, ConsoleColour::SCRIPT);
    else
        std::puts(shown.c_str());
}

// Labelled values: the same printf-style format on the console and, wrapped
// in line breaks, on standard output.
template <typename... Args>
void printLabelled(const char* format, const Args&... args)
{
    const std::string shown = fmt::sprintf(format, args...);
    if (CConsole* console = consolePath()) {
        console->print(shown, ConsoleColour::SCRIPT);
    } else {
        // printInt("hp", 5) gives "hp 5" on the console, but here a line break, a blank, "hp 5"
        // and a line break.
        std::string text = "\n " + shown + "\n";
        std::fputs(text.c_str(), stdout);
    }
}

void printInt(const std::string& label, int i) { printLabelled("%s %i", cText(label), i); }
// %f writes six decimals: label "x" with 1.5 gives "x 1.500000".
void printFloat(const std::string& label, float f) { printLabelled("%s %f", cText(label), static_cast<double>(f)); }
void printString(const std::string& label, const std::string& s) { printLabelled("%s %s", cText(label), cText(s)); }
void printVec2f(const std::string& label, Vec2f v)
{
    printLabelled("%s %f:%f", cText(label), static_cast<double>(v.X), static_cast<double>(v.Y));
}
void printBool(const std::string& label, bool b) { printLabelled(b ? "%s yes" : "%s no", cText(label)); }

} // namespace

void scriptPrint(const std::string& text) { printIn(text, ConsoleColour::SCRIPT, "\n%s\n"); }
void scriptWarn(const std::string& text) { printIn(text, ConsoleColour::WARNING, "\n SCRIPT WARNING: %s\n"); }
void scriptError(const std::string& text) { printIn(text, ConsoleColour::ERROR, "\n SCRIPT ERROR: %s\n"); }

void TcprSendLine(const std::string& text)
{
    CScriptRemoteConsole* remote = getScriptRemoteConsole();
    if (!remote)
        return;
    std::string line = cText(text);
    // The stamp is local time with two digits a field, so five past nine and seven seconds gives
    // "[09:05:07] " before the text.
    if (remote->tcprTimestamps) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        line = fmt::format("[{:02}:{:02}:{:02}] ", local.tm_hour, local.tm_min, local.tm_sec) + line;
    }
    remote->queueTcprLine(line);
}

void scriptTcpr(const std::string& text)
{
    CScriptRemoteConsole* remote = getScriptRemoteConsole();
    if (remote && remote->sv_print_tcpr_specific) {
        scriptPrint(text);
        // The console forwards what it prints when this is set, so sending the line below as well
        // would deliver it twice.
        if (remote->sv_tcpr_everything)
            return;
    }
    TcprSendLine(text);
}

// The engine must already know string, SColor and Vec2f, or these declarations cannot be parsed.
// Each declaration must match the C++ signature of its function, since the call is made through a
// bare pointer. The script's printf does no formatting: it takes one string and shares its body
// with print.
void RegisterScriptPrintFunctions(asIScriptEngine* engine)
{
    engine->RegisterGlobalFunction("void print(const string &in)", asFUNCTION(scriptPrint), asCALL_CDECL);
    engine->RegisterGlobalFunction("void print(const string &in, const SColor &in)", asFUNCTION(printColoured), asCALL_CDECL);
    engine->RegisterGlobalFunction("void printf(const string &in)", asFUNCTION(scriptPrint), asCALL_CDECL);
    engine->RegisterGlobalFunction("void error(const string &in)", asFUNCTION(scriptError), asCALL_CDECL);
    engine->RegisterGlobalFunction("void warn(const string &in)", asFUNCTION(scriptWarn), asCALL_CDECL);
    engine->RegisterGlobalFunction("void warning(const string &in)", asFUNCTION(scriptWarn), asCALL_CDECL);
    engine->RegisterGlobalFunction("void debug(const string &in)", asFUNCTION(debugPrint), asCALL_CDECL);
    engine->RegisterGlobalFunction("void tcpr(const string &in)", asFUNCTION(scriptTcpr), asCALL_CDECL);
    engine->RegisterGlobalFunction("void printInt(const string &in, int i)", asFUNCTION(printInt), asCALL_CDECL);
    engine->RegisterGlobalFunction("void printFloat(const string &in, f32 f)", asFUNCTION(printFloat), asCALL_CDECL);
    engine->RegisterGlobalFunction("void printString(const string &in, const string &in)", asFUNCTION(printString), asCALL_CDECL);
    engine->RegisterGlobalFunction("void printVec2f(const string &in, Vec2f v)", asFUNCTION(printVec2f), asCALL_CDECL);
    engine->RegisterGlobalFunction("void printBool(const string &in, bool b)", asFUNCTION(printBool), asCALL_CDECL);
}
