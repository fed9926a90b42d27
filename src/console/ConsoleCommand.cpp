/*
 * Keeps one process-wide list of live commands, which a command joins in its base constructor and
 * leaves in its destructor, and supplies the usage, description and level-coloured printing that
 * commands share. The list holds bare pointers in construction order. Script-bound commands print
 * on the console that getConsole returns instead of the output handed to them.
 */
#include "console/ConsoleCommand.h"

#include <algorithm>

#include "app/TextUtils.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"

namespace {
std::vector<CConsoleCommand*>& commandList()
{
    // Built on first use, so a command that is a global object in another source file can join
    // before this file's own globals are initialised. It is also destroyed after such a command,
    // whose destructor still needs it.
    static std::vector<CConsoleCommand*> list;
    return list;
}
} // namespace

const std::vector<CConsoleCommand*>& allConsoleCommands() { return commandList(); }

// ---------------------------------------------------------------------------
// CConsoleOutput

SColor CConsoleOutput::colourForLevel(int level)
{
    if (level == 3)
        return ConsoleColour::ERROR;
    if (level == 2)
        return ConsoleColour::WARNING;
    return ConsoleColour::GENERIC;
}

void CConsoleOutput::printEngineString(int level, const core::stringc& text)
{
    const std::string normalised = toUtf8(fromUtf8(std::string_view(text.c_str(), text.size())));
    print(normalised, colourForLevel(level));
}

void CConsoleOutput::printWideString(const core::stringw& text) { print(toUtf8(text), colourForLevel(1)); }

// ---------------------------------------------------------------------------
// CConsoleCommand

CConsoleCommand::CConsoleCommand(std::string_view name) : name(name) { commandList().push_back(this); }

CConsoleCommand::~CConsoleCommand()
{
    // Erasing keeps the order of the remaining commands, which the list promises.
    auto& list = commandList();
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end())
        list.erase(it);
}

// A null text becomes an empty line, because a std::string must not be built from a null pointer.
void CConsoleCommand::addDescriptionLine(const char* text) { description.emplace_back(text ? text : ""); }

void CConsoleCommand::printUsage(CConsoleOutput& output) const
{
    output.printDefault("Command : " + name);
    output.printDefault("usage : ");
    output.printDefault(" " + usage);
}

void CConsoleCommand::printDescription(CConsoleOutput& output) const
{
    printUsage(output);
    output.printDefault("description :");
    for (const std::string& line : description)
        output.printDefault(" " + line);
}

void CConsoleCommand::registerAllScriptGlobals()
{
    // A registration may create or destroy nothing, but copy anyway so that the
    // walk never depends on the list staying put.
    const std::vector<CConsoleCommand*> commands = commandList();
    // The copy protects the walk but not the commands: a registration must not destroy another
    // command, whose pointer would still be in the copy.
    for (CConsoleCommand* command : commands)
        if (command)
            command->registerScriptGlobal();
}

// ---------------------------------------------------------------------------
// CScriptConsoleCommand

CScriptConsoleCommand::CScriptConsoleCommand(std::string_view name, std::string_view usage,
                                             std::string_view functionSignature, std::string_view fileName)
    : CConsoleCommand(name), fileName(fileName), functionSignature(functionSignature)
{
    // Keeps the text before the first NUL. Without one, find gives npos and substr keeps
    // everything.
    this->usage = std::string(usage.substr(0, usage.find('\0')));
    if (CConsole* console = getConsole()) {
        console->printf(ConsoleColour::SCRIPT, "binding %s from %s to %s with usage \"%s\" ", this->functionSignature,
                        this->fileName, this->name, this->usage);
        console->print("warning: script commands are currently disabled due to security issues - they simply won't "
                       "do anything for the time being.",
                       ConsoleColour::WARNING);
        console->print("         if you want something _like_ this, you can use a rules script and other signaling "
                       "(cmd, tcpr, whatever) to trigger.",
                       ConsoleColour::WARNING);
    }
}

bool CScriptConsoleCommand::Execute(const core::array<core::stringw>&, CConsole&, CConsoleOutput&)
{
    if (CConsole* console = getConsole())
        console->print("warning: script commands are currently disabled due to security issues",
                       ConsoleColour::WARNING);
    // True means the arguments were not refused, although they are not looked at.
    return true;
}
