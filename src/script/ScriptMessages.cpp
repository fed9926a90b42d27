/*
 * Prints the script compiler's errors and warnings on the console, with a source excerpt and a
 * caret where there is a position, and can pass errors to an external editor.
 * ScriptMessageCallback reads the current path and declaration from the script manager, drops
 * repeats, picks a layout and then logs the message. That log is shared state: it reveals both
 * repeats and messages that continue the one before. For an error, OpenScriptInEditor then builds
 * its arguments with ExternalEditorArguments and runs the command.
 */
#include "script/ScriptMessages.h"

#include <angelscript.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "console/GameProperty.h"
#include "data/FileMatcher.h"
#include "script/ScriptHostSettings.h"
#include "script/ScriptManager.h"
#include "script/ScriptOutput.h"
#include "script/ScriptSystem.h"

extern char** environ;

using namespace AngelScript;

namespace {
void caretLine(int width)
{
    std::string spaces(size_t(width > 0 ? width : 0), ' ');
    scriptHostPrintf(ConsoleColour::WARNING, "%s", spaces + "^ HERE");
}

// Each tab becomes four spaces wherever it stands; printExcerpt counts tabs the same way, and the
// two must agree or the caret drifts.
std::string expandTabs(const std::string& line)
{
    std::string out;
    for (char c : line) {
        if (c == '\t')
            out += "    ";
        else
            out += c;
    }
    return out;
}

// Prints the lines around the error; false when the file cannot be opened.
bool printExcerpt(const std::string& path, int row, int column)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        return false;
    std::string line;
    int n = 0;
    while (std::getline(file, line)) {
        ++n;
        if (n >= row - 1 && n <= row + 2)
            scriptHostPrintf(ConsoleColour::SCRIPT, "%4d | %s", n, expandTabs(line).c_str());
        if (n == row) {
            int width = -1;
            // A column one past the line's end still passes, as the loop reads only the characters
            // before the column. One further out skips the loop, which would index past the
            // string.
            if (column - 1 <= int(line.size())) {
                width = 0;
                for (int i = 0; i < column - 1; ++i)
                    width += line[size_t(i)] == '\t' ? 4 : 1;
            }
            // The "%4d | " prefix takes 7 characters: column 3 on a line starting with one tab
            // gives 7 + 4 + 1 = 12 spaces.
            caretLine(7 + width);
        }
        if (n > row + 2)
            break;
    }
    return true;
}
} // namespace

void ScriptMessageCallback(const asSMessageInfo* info, void* /*parameter*/)
{
    if (!info || !info->message)
        return;
    CScriptManager* manager = getScriptManager();
    std::string section = info->section ? info->section : "";
    const int row = info->row;
    const int column = info->col;
    const bool isError = info->type == asMSGTYPE_ERROR;
    const bool isWarning = info->type == asMSGTYPE_WARNING;
    const char* kind = isError ? "ERROR" : "WARNING";
    const SColor colour = isError ? ConsoleColour::ERROR : ConsoleColour::WARNING;

    const std::string currentPath = manager ? manager->currentScriptPath : std::string();
    const std::string currentDeclaration = manager ? manager->currentDeclaration : std::string();

    // Statements typed at the script console are named "[n]".
    const bool console = !currentPath.empty() && currentPath[0] == '[';
    if (console)
        section = currentPath;
    // The words about a statement that names a password property may quote it.
    const std::string message = console && manager && manager->maskConsoleMessages ? std::string(passwordMask)
                                                                                     : std::string(info->message);

    if (!console && manager) {
        // A repeat must match in section, text, row and column; the same text at another position
        // is still reported.
        for (const CompilerMessage& seen : manager->messageLog)
            if (seen.section == section && seen.message == message && seen.row == row && seen.column == column)
                return;
    }

    std::string shownPath = currentPath;
    if (isError || isWarning) {
        if (!console) {
            // The section is shown only if the file search finds it; otherwise the current path
            // stands in.
            CFileMatcher matcher;
            matcher.search(section);
            if (!matcher.getFirst().empty())
                shownPath = section;
        }
        if (row == 0 && column == 0) {
            if (!console)
                scriptHostPrint("", colour);
            scriptHostPrintf(colour, "%s %s: %s", kind, shownPath.c_str(), message.c_str());
        } else if (!currentDeclaration.empty()) {
            if (!console)
                scriptHostPrint("", colour);
            scriptHostPrintf(colour, "%s %s: (script declaration error): %s", kind, shownPath.c_str(),
                             message.c_str());
        } else if (manager && !manager->messageLog.empty() && manager->messageLog.back().section == section &&
                   manager->messageLog.back().row == row && manager->messageLog.back().column == column) {
            // A message at the position of the last logged one becomes its note, with carets in
            // place of the position: "a.as:12:5:" gives ten.
            std::string position = fmt::format("{}:{}:{}:", shownPath, row, column);
            std::string carets(position.size(), '^');
            scriptHostPrintf(colour, "NOTE  %s %s", carets.c_str(), message.c_str());
        } else {
            if (!console)
                scriptHostPrint("", colour);
            else
                caretLine(column - 1);
            scriptHostPrintf(colour, "%s %s:%d:%d: %s", kind, shownPath.c_str(), row, column, message.c_str());
            if (!console && !printExcerpt(shownPath, row, column)) {
                // The message is already printed, so this only decides which path the editor gets:
                // the current one if it opens, else the section.
                shownPath = currentPath;
                if (!std::ifstream(shownPath, std::ios::binary).is_open()) {
                    shownPath = section;
                    scriptHostPrint("<script file not found>", ConsoleColour::WARNING);
                }
            }
        }
    }

    // Logged only after printing, because the note test above needs the previous message as the
    // last entry.
    if (manager)
        manager->messageLog.push_back(CompilerMessage{section, message, row, column});

    if (scriptApplicationRunning() && isError && scriptExternalEditor().size() >= 7)
        OpenScriptInEditor(shownPath, row, column, message);
}

std::vector<std::string> ExternalEditorArguments(const std::string& commandTemplate, const std::string& fullPath,
                                                 const std::string& message, int line, int column)
{
    std::vector<std::string> words;
    int strings = 0;
    int numbers = 0;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < commandTemplate.size(); ++i) {
        char c = commandTemplate[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        // Set apart from the word's text, so that a %s filled with an empty message still yields
        // an argument.
        inWord = true;
        if (c == '%' && i + 1 < commandTemplate.size()) {
            char next = commandTemplate[i + 1];
            if (next == 's' && strings < 2) {
                word += strings++ == 0 ? fullPath : message;
                ++i;
                continue;
            }
            if (next == 'i' && numbers < 2) {
                word += std::to_string(numbers++ == 0 ? line : column);
                ++i;
                continue;
            }
        }
        word += c;
    }
    if (inWord)
        words.push_back(word);
    return words;
}

void OpenScriptInEditor(const std::string& scriptPath, int line, int column, const std::string& message)
{
    const std::string commandTemplate = scriptExternalEditor();
    if (!scriptApplicationRunning() || scriptHostSettings().dedicatedServer || commandTemplate.size() < 6)
        return;
    char cwd[4096];
    std::string directory = ::getcwd(cwd, sizeof cwd) ? cwd : "";
    std::vector<std::string> words =
        ExternalEditorArguments(commandTemplate, directory + "/" + scriptPath, message, line, column);
    if (words.empty())
        return;
    // These pointers refer into words, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return;
    // Blocks until the command exits, so compiling waits for it too; a wait interrupted by a
    // signal is resumed.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}
