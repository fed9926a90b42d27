#pragma once
// The script print functions: print, printf, error, warn, warning, debug, tcpr, printInt, printFloat, printString, printVec2f, printBool.
#include <cstddef>
#include <cstdint>
#include <string>

namespace AngelScript { class asIScriptEngine; }

// Registers the thirteen print functions in their fixed order.
void RegisterScriptPrintFunctions(AngelScript::asIScriptEngine* engine);

// The bodies, for native callers (the dictionary warns through scriptWarn).
void scriptPrint(const std::string& text);
void scriptWarn(const std::string& text);
void scriptError(const std::string& text);
void scriptTcpr(const std::string& text);
// Queues a line for the TCP remote console (with a time stamp when the
// network session asks for one); nothing without a session.
void TcprSendLine(const std::string& text);

// What a joined server's scripts may print on this client a second (their
// print functions, warnings and errors): the lines past it are dropped, and
// how many is said with the first line after that second. The process's own
// scripts are not bounded.
struct ScriptPrintBound
{
    static constexpr uint32_t kLinesPerSecond = 200;
    static constexpr size_t kBytesPerSecond = size_t(64) << 10;
    // A longer line goes out clipped to this, with a marker ("..."), so that
    // it fits in a second's bytes beside other lines.
    static constexpr size_t kLineBytes = kBytesPerSecond / 4;
    // Whether a line of `bytes` may go out at nowMs; counted when it may.
    bool allowAt(uint64_t nowMs, size_t bytes);
    // The same for a block of lines (a call stack): all of it or none.
    bool allowBlockAt(uint64_t nowMs, uint32_t blockLines, size_t bytes);
    uint64_t heldBack() const { return held; }

    uint64_t windowMs = 0;
    uint32_t lines = 0;
    size_t textBytes = 0;
    uint64_t held = 0;
    bool started = false;
};
ScriptPrintBound& scriptPrintBound();
// Whether the running scripts may print a block of lines now: always for the
// process's own, within scriptPrintBound() for a joined server's.
bool scriptMayPrintBlock(uint32_t lines, size_t bytes);
