// Running console lines and completing command names.

#include "app/TextUtils.h"
#include "console/CommandLineTokenizer.h"
#include "console/Console.h"
#include "console/ConsoleCommand.h"
#include "console/GameProperty.h"
#include "script/ScriptSystem.h"

namespace {
bool isCommandPrefix(wchar_t c) { return c == L'/' || c == L'\\'; }

bool isSecretWord(std::string_view word)
{
    return word == "login" || isPasswordPropertyName(word);
}

// The next blank-separated word from pos; pos moves past it.
std::string_view nextWord(std::string_view text, size_t& pos)
{
    const size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) {
        pos = text.size();
        return {};
    }
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos)
        end = text.size();
    pos = end;
    return text.substr(start, end - start);
}
} // namespace

std::string maskCommandLinePasswords(std::string_view line)
{
    if (line.empty() || (line[0] != '/' && line[0] != '\\'))
        return std::string(line);
    size_t pos = 1;
    std::string_view word = nextWord(line, pos);
    if (word == "rcon") {
        word = nextWord(line, pos);
        if (!word.empty() && (word[0] == '/' || word[0] == '\\'))
            word.remove_prefix(1);
    }
    if (!isSecretWord(word))
        return std::string(line);
    std::string masked(line.substr(0, pos));
    if (line.find_first_not_of(' ', pos) != std::string_view::npos) {
        masked += ' ';
        masked += passwordMask;
    }
    return masked;
}

void CConsole::Execute(const core::stringw& line)
{
    const std::string text = toUtf8(line);
    printDefault(maskCommandLinePasswords(text));
    if (line.empty())
        return;

    if (!isCommandPrefix(line[0])) {
        if (CScriptSystem* scripts = getScriptSystem())
            scripts->ExecuteConsoleLine(text);
        return;
    }

    CCommandLineTokenizer tokenizer(line.subString(1, line.size() - 1));
    core::stringw commandWord;
    core::array<core::stringw> args;
    if (!tokenizer.tokenize(commandWord, args)) {
        printWideString(L"The command syntax is incorrect or it could not be parsed");
        return;
    }
    const std::string name = toUtf8(commandWord);
    CConsoleCommand* command = tryFindCommand(name);
    if (!command) {
        print("command [" + name + "] is not a valid command", colourForLevel(1));
        printDefault("for a list of messages type \"help\" or \"list\"");
        return;
    }
    command->Execute(args, *this, *this);
    printDefault("");
}

void CConsole::completeCommand()
{
    if (inputLine.empty() || !isCommandPrefix(inputLine[0]))
        return;
    const core::stringw partial = inputLine.subString(1, inputLine.size() - 1);
    core::array<core::stringw> names;
    collectCommandNames(names);
    for (u32 i = 0; i < names.size(); ++i) {
        const core::stringw& name = names[i];
        if (name.size() == partial.size()) {
            if (name == partial)
                return;
        } else if (name.size() > partial.size() && name.equalsn(partial, partial.size())) {
            inputLine = core::stringw(L"\\") + name;
            return;
        }
    }
}
