#pragma once
// The console every subsystem prints to: time-stamped coloured rows kept in
// a bounded buffer, echoed to the console log and standard output (24-bit
// ANSI colour when g_ansiconsole is on) and forwarded to the TCP remote
// console. Main thread only; other threads use console/PrintQueue.h.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/printf.h>

#include "app/CoreTypes.h"
#include "console/CommandRegistry.h"
#include "console/ConsoleColour.h"
#include "console/ConsoleCommand.h"
#include "console/PrintBudget.h"

class CLogFile;
namespace irr::gui { class IGUIFont; }
namespace irr::video { class IVideoDriver; }

// One row of the console buffer.
struct ConsoleLine
{
    core::stringw text;
    SColor colour;
    // Local time of the print, "hh:mm:ss".
    std::string stamp;
    // The running script's call stack when g_debug was on at the print.
    std::vector<std::string> callStack;
};

class CConsole : public CCommandRegistry, public CConsoleOutput
{
public:
    CConsole();
    virtual ~CConsole();

    virtual void printDefault(std::string_view text);
    // Prints one UTF-8 text as console line(s) in the colour. Texts printed in
    // ConsoleColour::SILENT are dropped (by writeLine). What a joined server's code, messages
    // and notices print is checked here against their bounds
    // (console/OutputBound.h): past them it is dropped, and a text too long
    // goes on cut.
    void print(std::string_view text, SColor colour) final;
    // Writes a text print() let through: the rows, the log, standard output
    // and the remote viewers.
    virtual void writeLine(std::string_view text, SColor colour);
    // Empties the buffer (the scroll position is kept).
    virtual void clearLines();

    // Commands (ConsoleExecute.cpp). Runs one line: "/" or "\" and a command
    // word with its arguments, anything else as a script statement. The line
    // is echoed first, passwords masked.
    virtual void Execute(const core::stringw& line);
    // Completes a half-typed command name in the input line.
    virtual void completeCommand();
    // Creates this console's own built-in commands and adds them to its map
    // (BuiltinCommands.cpp); the constructor calls it once.
    void AddBuiltinCommands();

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

    // Word-wraps the text against the window width; without a font the whole
    // text is one row.
    void breakText(const core::stringw& text, core::array<core::stringw>& rows);
    // Number of rows the window shows; false without a font.
    virtual bool calculateLimits(u32& rowsThatFit);
    // The rows of text that fit (two fewer for the marker and the prompt in
    // a tall or expanded window), the row height and the font height; false
    // without a font or a window of no height (outputs unchanged).
    bool calculateLimits(u32& rows, u32& rowHeight, u32& fontHeight);

    // The window (ConsoleWindow.cpp).
    virtual void setVisible(bool show) { visible = show; }
    void toggleVisible() { setVisible(!visible); }
    bool isVisible() const { return visible; }
    // Expands (open) or shrinks the window; on a change the view moves to
    // the newest rows.
    virtual void setOpen(bool expand);
    // Draws the window: background, rows, the marker of rows below the
    // view and, expanded, the prompt with the input line and its cursor.
    virtual void draw(irr::video::IVideoDriver* driver);
    // Loads the font file for the console (name, pixel size, antialias);
    // null when it cannot.
    using FontLoader = std::function<irr::gui::IGUIFont*(const std::string& file, u32 size, bool antialias)>;
    // Empties the buffer and replaces the log (a null path: one without a
    // file; a path of two or more characters: that file, appended; shorter:
    // the log stays). With a GUI environment (its built-in font, null
    // without one) and a drawing driver it then takes the font of
    // `fontName` (the built-in font, and an error line, when the loader
    // gives none), lays the window out and becomes ready and expanded.
    void loadFont(irr::gui::IGUIFont* builtInFont, const char* logPath, bool echo, bool drawingDriver,
                  const FontLoader& loader);

    // Installs the console log (owned; null for none), replacing the old one.
    void setLog(CLogFile* newLog);
    CLogFile* getLog() const { return log.get(); }

    const std::deque<ConsoleLine>& getLines() const { return lines; }
    // What the buffer's rows hold, in bytes (their texts, stamps and call
    // stacks): at most kMaxLineBytes, the oldest rows dropped first and a
    // row longer than that cut (the log and standard output have it whole),
    // so that a script printing long lines holds no more than that in the
    // buffer, whatever maxLines says.
    size_t heldLineBytes() const { return lineBytes; }
    static constexpr size_t kMaxLineBytes = size_t(8) << 20;

    // Stores a line that was run in the command history: not an empty one,
    // nor one equal to the newest entry; when the history is full its
    // oldest entry goes first.
    void addHistory(const core::stringw& line);
    const core::array<core::stringw>& getHistory() const { return history; }
    // The most lines the history keeps.
    u32 historySize = 10;

    SColor backgroundColour{0xfa0a0a46};
    SColor defaultColour{0xc8c8c8c8};
    // Key code that opens and closes the window (c_key).
    s16 key = 192;
    irr::gui::IGUIFont* font = nullptr;
    // Window rectangle in screen pixels.
    s32 windowLeft = 0, windowTop = 0, windowRight = 0, windowBottom = 0;
    // Set while a script has placed the window (the screen size then does not).
    bool customLayout = false;
    // The window from the screen size: a third of its width and a height
    // from the chat font size (layoutFontSize), taller when expanded,
    // placed by the alignments; nothing while a script placed it.
    void updateLayout(s32 screenWidth, s32 screenHeight);
    // The same with the screen size of the console's services.
    void updateLayout();
    // The chat font size (pixels) the window's height is made from.
    u32 layoutFontSize = 0;
    // Share of the screen height when expanded.
    f32 openDimensionY = 0.95f;
    // Added to the first row's position.
    s32 textOffsetX = 0, textOffsetY = 0;
    // Drawn before ">" in front of the input line.
    std::string promptLabel = "cmd";
    // Pixel size and smoothing of a TrueType console font.
    u32 fontSize = 12;
    bool fontAntialias = true;
    // A font has been set up: drawing needs it.
    bool ready = false;
    // Character index of the cursor in the input line.
    s32 cursor = 0;
    // The cursor's blink, counted over every console's drawn prompts: shown
    // for 30 of every 61.
    static u32 cursorBlinkFrames;
    core::stringw inputLine;
    // Index of the first row shown.
    s32 scroll = 0;
    // When set, new text moves the view only while the input line holds at most one character.
    bool holdScrollWhileTyping = false;
    // Size of the text buffer.
    u32 maxLines = 2500;
    // Display settings (c_ and cc_ properties): the window's share of the
    // screen, the pixels between rows and before each row, and its alignment
    // (0 left/top, 1 centre/middle, 2 right/bottom).
    f32 dimensionX = 1.0f;
    f32 dimensionY = 0.9f;
    u32 lineSpacing = 1;
    u32 indent = 1;
    u32 hAlign = 2;
    u32 vAlign = 0;
    // Whether the window draws its background; the font's name in the GUI configuration.
    bool drawBackground = false;
    std::string fontName;
    // The input prompt is open; the window shows.
    bool open = false;
    bool visible = true;

protected:
    static std::string formatPrintf(const char* format, fmt::printf_args args);

    // Oldest first; a deque, so dropping the oldest moves none of the others.
    std::deque<ConsoleLine> lines;
    size_t lineBytes = 0;
    // Lines run earlier, oldest first.
    core::array<core::stringw> history;
    std::unique_ptr<CLogFile> log;
};

// The stdout form of a console log line: 24-bit ANSI foreground colour (dark
// colours lifted) and a reset.
std::string ansiColouredLine(std::string_view line, SColor colour);

// The application console (null before it is created and after it is gone).
CConsole* getConsole();
void setConsole(CConsole* console);

class PrintBudgetScope
{
public:
    explicit PrintBudgetScope(PrintBudget& budget);
    ~PrintBudgetScope();
    PrintBudgetScope(const PrintBudgetScope&) = delete;
    PrintBudgetScope& operator=(const PrintBudgetScope&) = delete;

private:
    PrintBudget* previous;
};
// True once the application console has been constructed; never cleared.
bool isConsoleCreated();
