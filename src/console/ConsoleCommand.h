#pragma once
// Console commands: every word the console understands is a CConsoleCommand
// (built-in commands, game properties, scripted commands). A command answers
// through CConsoleOutput, the narrow printing interface of the console that
// runs it.
#include <string>
#include <string_view>
#include <vector>

#include "app/CoreTypes.h"

class CConsole;

// What a command prints its answer through. CConsole implements it.
class CConsoleOutput
{
public:
    virtual ~CConsoleOutput() = default;

    // Level 3 gives ConsoleColour::ERROR, 2 ConsoleColour::WARNING, anything
    // else ConsoleColour::GENERIC.
    virtual SColor colourForLevel(int level);
    virtual void printDefault(std::string_view text) = 0;
    virtual void print(std::string_view text, SColor colour) = 0;
    virtual void clearLines() {}
    virtual void toggleVisible() {}

    // UTF-8 text (normalised through a wide string) in the level's colour.
    void printEngineString(int level, const core::stringc& text);
    // A wide text in ConsoleColour::GENERIC.
    void printWideString(const core::stringw& text);
};

class CConsoleCommand
{
public:
    explicit CConsoleCommand(std::string_view name);
    virtual ~CConsoleCommand();

    CConsoleCommand(const CConsoleCommand&) = delete;
    CConsoleCommand& operator=(const CConsoleCommand&) = delete;

    // args: the words after the command name. Returns false when the command
    // refused its arguments (the console does not act on it).
    virtual bool Execute(const core::array<core::stringw>& args, CConsole& console, CConsoleOutput& output) = 0;
    // Records the current value for the autoconfig dump; nothing for plain commands.
    virtual void recordConfigValue() {}
    virtual void printUsage(CConsoleOutput& output) const;
    virtual void printDescription(CConsoleOutput& output) const;
    // Offers the command's value to scripts as a global; -1 for plain commands.
    virtual int registerScriptGlobal() { return -1; }

    void addDescriptionLine(const char* text);

    // registerScriptGlobal on every live command (after a script engine restart).
    static void registerAllScriptGlobals();

    const std::string& getName() const { return name; }
    const std::vector<std::string>& getDescription() const { return description; }

    std::string name;
    std::string usage;
    std::vector<std::string> description;
};

// Every live command, in order of construction (not owned).
const std::vector<CConsoleCommand*>& allConsoleCommands();

// A command a script asked to bind. Script commands are disabled: running one
// only prints a warning.
class CScriptConsoleCommand : public CConsoleCommand
{
public:
    CScriptConsoleCommand(std::string_view name, std::string_view usage, std::string_view functionSignature,
                          std::string_view fileName);

    bool Execute(const core::array<core::stringw>& args, CConsole& console, CConsoleOutput& output) override;

    std::string fileName;
    std::string functionSignature;
};

// The command line as it may be echoed. The line after "/" or "\" is split
// by the command-line tokenizer, as it is when run: when the command word is
// sv_password, sv_rconpassword, cl_password or login (or rcon, and the line it
// sends starts with one of them), the echo is the prefix, those words without
// quotes and, when any word follows, one blank and the password mask. Any
// other line that names one of those properties anywhere (namesPasswordProperty)
// is shown as the mask alone when it is a script statement (no prefix), and
// as the prefix, its command word, one blank and the mask when it is a
// command. Other lines come back unchanged.
std::string maskCommandLinePasswords(std::string_view line);
