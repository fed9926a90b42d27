/*
 * Decides for each text whether it is written whole, cut or dropped, by finding the source of the
 * running code and charging that source's one-second window. The scopes set per-thread state that
 * judgeOutput and outputMayWriteBlock read, and both end in allowBlockAt on one of two shared
 * bounds. Once boundStandardOutput has run, writes to stdout take the same path through a stream
 * hook before reaching the descriptor.
 */
#include "console/OutputBound.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include <unistd.h>

#include "app/ScriptOrigin.h"
#include "app/TextUtils.h"
#include "console/Console.h"

namespace {

// Scripts, packets and the console all run on the main thread; a line
// another thread writes is the process's own.
thread_local OutputSource t_source = OutputSource::Own;
thread_local bool t_counted = false;

OutputClock g_clock = nullptr;

uint64_t steadyMs()
{
    if (g_clock)
        return g_clock();
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The loop stops short of the last character, so a closing line break adds no line: "a\nb\n"
// counts 2, and an empty text counts 1.
uint32_t linesOf(std::string_view text)
{
    uint32_t breaks = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\n')
            ++breaks;
    return breaks + 1;
}

OutputBound* boundOf(OutputSource source)
{
    switch (source) {
    case OutputSource::Received: return &receivedOutputBound();
    case OutputSource::ServerNotice: return &serverNoticeBound();
    case OutputSource::Own: break;
    }
    return nullptr;
}

} // namespace

void setOutputClock(OutputClock clock) { g_clock = clock; }

// An explicit scope wins over the check for received code, so a notice written while such code
// runs is still charged as a notice.
OutputSource currentOutputSource()
{
    if (t_source != OutputSource::Own)
        return t_source;
    return receivedCodeRunning() ? OutputSource::Received : OutputSource::Own;
}

OutputSourceScope::OutputSourceScope(OutputSource source) : previous(t_source) { t_source = source; }
OutputSourceScope::~OutputSourceScope() { t_source = previous; }

OutputCountedScope::OutputCountedScope() : previous(t_counted) { t_counted = true; }
OutputCountedScope::~OutputCountedScope() { t_counted = previous; }

bool OutputBound::allowBlockAt(uint64_t nowMs, uint32_t blockLines, size_t bytes)
{
    // A window starts at the first check after the old one has run out, not on a fixed beat: one
    // opened at 5000 covers up to 5999, and the next may open at 7300.
    if (!started || nowMs - windowMs >= 1000) {
        const uint64_t heldLines = held;
        started = true;
        windowMs = nowMs;
        lines = 0;
        textBytes = 0;
        held = 0;
        if (heldLines) {
            // The counters are already reset and this scope marks the warning as counted, so it
            // uses none of the new window and cannot be held back itself.
            OutputCountedScope told;
            if (CConsole* console = getConsole())
                console->printf(ConsoleColour::WARNING, heldFormat, static_cast<unsigned long long>(heldLines));
        }
    }
    // A refused block spends nothing, so a smaller one may still fit: after 190 lines a block of
    // 20 is held, yet one of 10 goes out.
    if (uint64_t(lines) + blockLines > kLinesPerSecond || textBytes + bytes > kBytesPerSecond) {
        held += blockLines;
        return false;
    }
    lines += blockLines;
    textBytes += bytes;
    return true;
}

OutputBound& receivedOutputBound()
{
    static OutputBound bound;
    return bound;
}

OutputBound& serverNoticeBound()
{
    static OutputBound bound("%llu lines of the server's notices and chat were not printed");
    return bound;
}

OutputVerdict judgeOutput(std::string_view text, std::string& cut)
{
    if (t_counted)
        return OutputVerdict::Write;
    OutputBound* bound = boundOf(currentOutputSource());
    if (!bound)
        return OutputVerdict::Write;
    OutputVerdict verdict = OutputVerdict::Write;
    size_t bytes = text.size();
    if (text.size() > OutputBound::kLineBytes) {
        const bool lineEnd = text.back() == '\n';
        cut = clippedForLine(text, OutputBound::kLineBytes);
        if (lineEnd)
            cut += '\n';
        verdict = OutputVerdict::WriteCut;
        // The view now points into the caller's string, so lines and bytes are counted on the text
        // that will really be written.
        text = cut;
        bytes = cut.size();
    }
    return bound->allowBlockAt(steadyMs(), linesOf(text), bytes) ? verdict : OutputVerdict::Drop;
}

bool outputMayWriteBlock(uint32_t lines, size_t bytes)
{
    if (t_counted)
        return true;
    OutputBound* bound = boundOf(currentOutputSource());
    return !bound || bound->allowBlockAt(steadyMs(), lines, bytes);
}

namespace {

void writeWhole(std::string_view text)
{
    while (!text.empty()) {
        // Writes to the descriptor itself, since going through stdout would lead back into this
        // hook. A short write is continued: 60 of 100 bytes taken leaves 40 for the next pass.
        const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text.remove_prefix(size_t(written));
    }
}

ssize_t writeStandardOutput(void*, const char* data, size_t size)
{
    const std::string_view text(data, size);
    std::string cut;
    switch (judgeOutput(text, cut)) {
    case OutputVerdict::Write: writeWhole(text); break;
    case OutputVerdict::WriteCut: writeWhole(cut); break;
    case OutputVerdict::Drop: break;
    }
    // What was dropped is taken as written: the stream goes on.
    return ssize_t(size);
}

} // namespace

void boundStandardOutput()
{
    static bool done = false;
    if (done)
        return;
    // Text still buffered in the old stream must leave first, or it could come out after later
    // lines.
    std::fflush(stdout);
    cookie_io_functions_t functions{};
    functions.write = writeStandardOutput;
    FILE* bounded = ::fopencookie(nullptr, "w", functions);
    if (!bounded)
        return;
    // Unbuffered: each write is judged as the code that makes it runs, and
    // whole lines still reach a pipe or a file at once (one write a call).
    std::setvbuf(bounded, nullptr, _IONBF, 0);
    stdout = bounded;
    done = true;
}
