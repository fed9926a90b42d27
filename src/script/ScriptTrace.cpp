/*
 * Turns a context's call stack into text, either printed to the console or returned as lines. Both
 * reporters walk the levels from 0, the innermost, and read each one through the same helper,
 * which tells script functions from engine functions by whether a section name came back. The
 * printed trace shortens deep stacks, while the returned list holds each level.
 */
#include "script/ScriptTrace.h"

#include <angelscript.h>
#include <fmt/format.h>

#include "console/Console.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

namespace {

// Whether the script host's running-file stack holds a file; without a
// script system, whether the engine has an active context on this thread.
bool anyScriptFileRunning()
{
    // With a manager its running-file stack alone decides, even if a context is active on this
    // thread.
    if (CScriptManager* manager = getScriptManager())
        return manager->currentRunningFile() != nullptr;
    return asGetActiveContext() != nullptr;
}

struct Frame {
    const char* section = nullptr; // null for an engine function
    int line = 0;
    const char* declaration = "";
};

// The texts are borrowed from the engine, and GetDeclaration reuses its buffer: use a frame before
// asking for the next one.
Frame frameAt(asIScriptContext* context, asUINT level)
{
    Frame frame;
    asIScriptFunction* function = context->GetFunction(level);
    const char* declaration = function ? function->GetDeclaration(true, true, true) : nullptr;
    frame.declaration = declaration ? declaration : "";
    frame.line = context->GetLineNumber(level, nullptr, &frame.section);
    return frame;
}

} // namespace

void PrintScriptTrace(asIScriptContext* context)
{
    CConsole* console = getConsole();
    if (!console)
        return;
    console->printDefault("");
    console->print("PRINTING SCRIPT EXECUTION TRACE", ConsoleColour::CRAZY);
    console->printDefault(
        "Tip: You can fetch callstack and scriptstack info from string[]@ getCallStack() and string[]@ getScriptStack().");
    console->printDefault("");
    // Tested before the null context, so a null context with no file running still prints this
    // error after the header.
    if (!anyScriptFileRunning()) {
        console->print("No active scripts found. Are you running printTrace() from script prompt?",
                       ConsoleColour::ERROR);
        return;
    }
    if (!context)
        return;
    // A runaway recursion is thousands of frames deep: its first and last
    // frames tell the story, the console keeps room for everything else.
    constexpr asUINT kFirstFrames = 32, kLastFrames = 8;
    const asUINT levels = context->GetCallstackSize();
    for (asUINT level = 0; level < levels; ++level) {
        if (levels > kFirstFrames + kLastFrames && level == kFirstFrames) {
            const asUINT skipped = levels - kFirstFrames - kLastFrames;
            console->printfDefault("... %u frames left out ...", unsigned(skipped));
            // With 100 levels, 0 to 31 are printed; at level 32, 60 are skipped, level becomes 91
            // and the loop's step makes it 92, so the last eight are printed as #93 to #100.
            level += skipped - 1;
            continue;
        }
        Frame frame = frameAt(context, level);
        if (frame.section)
            console->printfDefault("#%d: %s:%d: %s", int(level + 1), frame.section, frame.line, frame.declaration);
        else
            console->printfDefault("#%d: engine function: %s", int(level + 1), frame.declaration);
    }
    console->printDefault("");
}

std::vector<std::string> getContextCallStack(asIScriptContext* context)
{
    std::vector<std::string> lines;
    if (!context)
        return lines;
    const asUINT levels = context->GetCallstackSize();
    for (asUINT i = 0; i < levels; ++i) {
        Frame frame = frameAt(context, i);
        if (frame.section)
            lines.push_back(fmt::format("#{}: {}:{}: {}\n", i + 1, frame.section, frame.line, frame.declaration));
        else
            lines.push_back(fmt::format("#{}: engine function: {}", i + 1, frame.declaration));
    }
    return lines;
}
