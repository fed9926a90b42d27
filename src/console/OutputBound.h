#pragma once
// What a joined server may make this client write: the console's and the
// chat's rows, their log files and standard output, all checked where the
// text is written (CConsole::print, the process's standard output), not by
// each function that prints, so that nothing a server's code reaches writes
// past it.
//
// Three sources: the process's own lines (not bounded), the server's code
// and the server's messages (the lines a received script's call writes, and
// the messages the server sends for the chat: one bound together), and the
// server's notices (a kick's or ban's reason, the disconnect line) with
// other players' relayed chat, on a bound of their own so that a script's
// flood never hides them. Each bound lets 200 lines and 64 KiB a second out;
// the lines held back are told with the first line after their second. A
// bounded text longer than 16 KiB goes out cut to it, with a marker.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class OutputSource : uint8_t
{
    Own,
    Received,
    ServerNotice,
};

// The source of what this thread writes now: what the innermost
// OutputSourceScope says, else Received while received code runs
// (app/ScriptOrigin.h), else Own.
OutputSource currentOutputSource();

// Marks what is written in the scope as coming from a source (a server's
// message, a notice, relayed chat). Only the writing goes inside: a script
// called in the scope would write as the scope says.
class OutputSourceScope
{
public:
    explicit OutputSourceScope(OutputSource source);
    ~OutputSourceScope();
    OutputSourceScope(const OutputSourceScope&) = delete;
    OutputSourceScope& operator=(const OutputSourceScope&) = delete;

private:
    OutputSource previous;
};

// What is written inside the scope was counted already (a block let out
// whole, or a console line on its way to the log and standard output): the
// writers below let it out as it is.
class OutputCountedScope
{
public:
    OutputCountedScope();
    ~OutputCountedScope();
    OutputCountedScope(const OutputCountedScope&) = delete;
    OutputCountedScope& operator=(const OutputCountedScope&) = delete;

private:
    bool previous;
};

struct OutputBound
{
    static constexpr uint32_t kLinesPerSecond = 200;
    static constexpr size_t kBytesPerSecond = size_t(64) << 10;
    // A longer text goes out cut to this, with a marker ("..."), so that it
    // fits in a second's bytes beside other lines.
    static constexpr size_t kLineBytes = kBytesPerSecond / 4;

    explicit OutputBound(const char* heldFormat = "%llu lines of the server's scripts were not printed")
        : heldFormat(heldFormat)
    {
    }
    // Whether a line of `bytes` may go out at nowMs; counted when it may.
    bool allowAt(uint64_t nowMs, size_t bytes) { return allowBlockAt(nowMs, 1, bytes); }
    // The same for a block of lines (a call stack): all of it or none. The
    // first call of a new second tells the lines the last one held back.
    bool allowBlockAt(uint64_t nowMs, uint32_t blockLines, size_t bytes);
    uint64_t heldBack() const { return held; }

    // The warning that tells the held-back lines ("%llu" their count).
    const char* heldFormat;
    uint64_t windowMs = 0;
    uint32_t lines = 0;
    size_t textBytes = 0;
    uint64_t held = 0;
    bool started = false;
};
// The bound of the server's code and messages, and that of its notices and
// relayed chat.
OutputBound& receivedOutputBound();
OutputBound& serverNoticeBound();

// What a writer does with a text.
enum class OutputVerdict
{
    Write,
    WriteCut,
    Drop,
};
// The writer's check of one text now: Write for the process's own and for
// what was counted already; for a bounded source Drop past its bound, else
// Write, or WriteCut with the cut text in `cut` (a trailing line break kept).
// A text counts as many lines as it holds line breaks, the last one aside.
OutputVerdict judgeOutput(std::string_view text, std::string& cut);
// Whether a block of lines may be written now, all of it or none; what is
// then written for it belongs inside an OutputCountedScope.
bool outputMayWriteBlock(uint32_t lines, size_t bytes);

// The clock the writers' checks read, in milliseconds (null: the steady
// clock). Tests.
using OutputClock = uint64_t (*)();
void setOutputClock(OutputClock clock);

// From here on the process's standard output goes through judgeOutput, a
// write at a time, to file descriptor 1. Start-up, once.
void boundStandardOutput();
