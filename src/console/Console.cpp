/*
 * Takes text from the program and turns it into stored rows, log lines and remote output. print
 * applies the output bounds, then writeLine wraps the text, stores the rows, trims the oldest,
 * moves the view and sends one unwrapped copy without control characters to the log and viewers.
 * The row buffer and its byte count must change together. Callers reach the application console
 * through getConsole, which may answer null while a print budget is in force, so the pointer must
 * be tested each time.
 */
#include "console/Console.h"

#include <algorithm>
#include <ctime>

#include <IGUIFont.h>
#include <fmt/format.h>

#include "app/ApplicationState.h"
#include "app/LogFile.h"
#include "app/Profiler.h"
#include "app/PrintfFormat.h"
#include "app/TextUtils.h"
#include "console/ConsoleServices.h"
#include "console/OutputBound.h"

namespace {
CConsole* g_console = nullptr;
bool g_consoleCreated = false;

std::string currentStamp()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

u32 liftDarkByte(u32 value) { return value >= 205 ? 255 : value + 50; }
} // namespace

namespace {
PrintBudget* g_printBudget = nullptr;
} // namespace

// Within a budget scope each successful call costs one unit, whether or not the caller prints; at
// zero the call is counted in held and gets null.
CConsole* getConsole()
{
    if (g_printBudget && g_console) {
        if (g_printBudget->remaining == 0) {
            ++g_printBudget->held;
            return nullptr;
        }
        --g_printBudget->remaining;
    }
    return g_console;
}

// The earlier budget is remembered, so scopes nest; they must end in reverse order, and the budget
// must outlive its scope.
PrintBudgetScope::PrintBudgetScope(PrintBudget& budget) : previous(g_printBudget) { g_printBudget = &budget; }
PrintBudgetScope::~PrintBudgetScope() { g_printBudget = previous; }
void setConsole(CConsole* console)
{
    g_console = console;
    if (console)
        g_consoleCreated = true;
}
bool isConsoleCreated() { return g_consoleCreated; }

CConsole::CConsole()
{
    resetConsoleColours();
    AddBuiltinCommands();
}

CConsole::~CConsole()
{
    log.reset();
    if (g_console == this)
        g_console = nullptr;
}

void CConsole::printDefault(std::string_view text) { print(text, defaultColour); }

std::string ansiColouredLine(std::string_view line, SColor colour)
{
    u32 red = colour.getRed(), green = colour.getGreen(), blue = colour.getBlue();
    // Weighted brightness below 50 is lifted: blue (0, 0, 100) weighs 11 and becomes (50, 50,
    // 150). liftDarkByte stops at 255.
    if (0.3 * red + 0.59 * green + 0.11 * blue < 50) {
        red = liftDarkByte(red);
        green = liftDarkByte(green);
        blue = liftDarkByte(blue);
    }
    return fmt::format("\x1b[38;2;{};{};{}m{}\x1b[0m", red, green, blue, line);
}

void CConsole::print(std::string_view text, SColor colour)
{
    // A text in the silent colour is dropped where it is written and counts
    // for nothing.
    std::string cut;
    if (colour != ConsoleColour::SILENT) {
        switch (judgeOutput(text, cut)) {
        case OutputVerdict::Drop: return;
        // text becomes a view into cut, which is declared outside the block so that it lives until
        // writeLine returns.
        case OutputVerdict::WriteCut: text = cut; break;
        case OutputVerdict::Write: break;
        }
    }
    // Counted once, here: the log's echo on standard output is not counted again.
    OutputCountedScope counted;
    writeLine(text, colour);
}

namespace {
// What a buffer row holds, as writeLine counts it.
size_t heldBytesOf(const ConsoleLine& line)
{
    size_t bytes = sizeof(ConsoleLine) + line.stamp.size() + size_t(line.text.size()) * sizeof(wchar_t);
    for (const std::string& frame : line.callStack)
        bytes += sizeof(std::string) + frame.size();
    return bytes;
}
} // namespace

void CConsole::writeLine(std::string_view text, SColor colour)
{
    if (colour == ConsoleColour::SILENT)
        return;
    const core::stringw wide = fromUtf8(text);
    core::array<core::stringw> rows;
    breakText(wide, rows);
    const std::string stamp = currentStamp();

    std::vector<std::string> callStack;
    if (CApplicationState* app = getApplicationState(); app && app->g_debug != 0)
        callStack = runningScriptCallStack();

    // What a row holds beside its text.
    const size_t rowBytes = heldBytesOf(ConsoleLine{core::stringw(), colour, stamp, callStack});
    for (u32 i = 0; i < rows.size(); ++i) {
        // A row past the whole bound is kept cut to it.
        const size_t textRoom = (kMaxLineBytes - std::min(kMaxLineBytes, rowBytes)) / sizeof(wchar_t);
        if (rows[i].size() > textRoom)
            rows[i] = rows[i].subString(0, s32(textRoom));
        lines.push_back(ConsoleLine{rows[i], colour, stamp, callStack});
        lineBytes += heldBytesOf(lines.back());
    }
    s32 removed = 0;
    // The byte bound always leaves the newest row, whereas maxLines empties the buffer when it is
    // 0. One very long print can push out its own first rows.
    while (!lines.empty() && (lines.size() > maxLines || (lineBytes > kMaxLineBytes && lines.size() > 1))) {
        lineBytes -= std::min(lineBytes, heldBytesOf(lines.front()));
        lines.pop_front();
        ++removed;
    }

    // Scroll moves by the net growth: 3 rows added and 1 dropped moves it by 2, so the view keeps
    // its distance from the newest row. Nothing moves while all rows fit.
    if (!holdScrollWhileTyping || inputLine.size() < 2) {
        u32 fit = 0;
        if (calculateLimits(fit) && lines.size() > fit)
            scroll += static_cast<s32>(rows.size()) - removed;
    }

    // Whatever the text holds, the terminal, the log and the players who
    // watch the console get no control characters from it (BEL, ESC and the
    // rest); the colour sequence below is the console's own.
    const std::string plain = stripControlCharacters(toUtf8(wide));
    // The remote console is fed only while a log is installed.
    if (log) {
        const std::string logLine = fmt::format("[{}] {}", stamp, plain);
        if (consoleUsesAnsiColours())
            log->write(logLine, ansiColouredLine(logLine, colour));
        else
            log->write(logLine, logLine);

        forwardToRemoteConsole(plain);
    }
    // With a log or without one.
    forwardToConsoleViewers(plain);
}

void CConsole::clearLines()
{
    lines.clear();
    lineBytes = 0;
}

void CConsole::addHistory(const core::stringw& line)
{
    if (line.empty())
        return;
    if (!history.empty() && history[history.size() - 1] == line)
        return;
    // A loop, so lowering historySize shrinks the history at the next stored line; at 0 it is
    // emptied and nothing is kept.
    while (!history.empty() && history.size() >= historySize)
        history.erase(0);
    if (historySize > 0)
        history.push_back(line);
}

// Yields at least one row, even for empty text. Letters wait in word and the gap before them in
// blanks, so a gap at a wrap is dropped: with limit 100, a row of 80, a gap of 5 and a word of 30,
// 115 is too wide and the word starts a new row at 30.
void CConsole::breakText(const core::stringw& text, core::array<core::stringw>& rows)
{
    CProfileScope scope("<breaktext>");
    rows.clear();
    if (!font) {
        rows.push_back(text);
        return;
    }

    core::stringw row, word, blanks;
    s32 rowWidth = 0;
    const s32 limit = windowRight - windowLeft - 6;
    const u32 size = text.size();
    for (u32 i = 0; i < size; ++i) {
        const wchar_t c = text[i];
        const bool newline = c == L'\n';
        // The last character counts as a break so the word before it gets placed; in "ab", "a"
        // joins the row and "b" follows through blanks after the loop.
        const bool isBreak = newline || c == L' ' || c == 0 || i + 1 == size;
        if (!isBreak) {
            word.append(c);
            continue;
        }
        if (!word.empty()) {
            const s32 blanksWidth = blanks.empty() ? 0 : static_cast<s32>(font->getDimension(blanks.c_str()).Width);
            const s32 wordWidth = static_cast<s32>(font->getDimension(word.c_str()).Width);
            rowWidth += blanksWidth + wordWidth;
            if (rowWidth > limit) {
                // A word wider than the window on an empty row stays on that
                // row instead of leaving an empty one before it.
                if (!row.empty())
                    rows.push_back(row);
                row = word;
                rowWidth = wordWidth;
            } else {
                row += blanks;
                row += word;
            }
            word = L"";
            blanks = L"";
        }
        blanks.append(newline ? L' ' : c);
        if (newline) {
            row += blanks;
            rows.push_back(row);
            row = L"";
            word = L"";
            blanks = L"";
            rowWidth = 0;
        }
    }
    row += blanks;
    row += word;
    rows.push_back(row);
}

void CConsole::setLog(CLogFile* newLog) { log.reset(newLog); }

std::string CConsole::formatPrintf(const char* format, fmt::printf_args args) { return formatPrintfText(format, args); }
