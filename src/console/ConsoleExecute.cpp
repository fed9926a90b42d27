// Running console lines and completing command names.

#include <string>
#include <vector>

#include "app/TextUtils.h"
#include "console/CommandLineTokenizer.h"
#include "console/Console.h"
#include "console/ConsoleCommand.h"
#include "console/ConsoleServices.h"
#include "console/GameProperty.h"

namespace {
bool isCommandPrefix(wchar_t c) { return c == L'/' || c == L'\\'; }

// Whatever the letter case: a line that some path takes as a login in
// another case must not show its password in any.
bool isSecretWord(std::string_view word)
{
    std::string lower(word);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower == "login" || isPasswordPropertyName(word) || isPasswordPropertyName(lower);
}

// The words a command receives from a line (its prefix already removed),
// split by the same tokenizer that runs the line.
struct CommandWords
{
    std::string command;
    std::vector<std::string> args;
};
CommandWords splitCommandWords(std::string_view text)
{
    CCommandLineTokenizer tokenizer(fromUtf8(text));
    core::stringw command;
    core::array<core::stringw> args;
    tokenizer.tokenize(command, args);
    CommandWords words{toUtf8(command), {}};
    for (u32 i = 0; i < args.size(); ++i)
        words.args.push_back(toUtf8(args[i]));
    return words;
}
} // namespace

std::string maskCommandLinePasswords(std::string_view line)
{
    // A script statement that names a password property may set it in any
    // form: none of it is shown.
    if (line.empty() || !isCommandPrefix(static_cast<unsigned char>(line[0])))
        return namesPasswordProperty(line) ? std::string(passwordMask) : std::string(line);
    const CommandWords words = splitCommandWords(line.substr(1));
    std::string shown = std::string(line.substr(0, 1)) + words.command;
    // Any other command whose words name a password property shows its
    // command word only (rcon may send a statement that sets one).
    const auto maskedUnlessClean = [&]() {
        return namesPasswordProperty(line.substr(1)) ? shown + " " + passwordMask : std::string(line);
    };
    const std::vector<std::string>* secret = &words.args;
    CommandWords remote;
    if (!isSecretWord(words.command)) {
        if (words.command != "rcon" || words.args.empty())
            return maskedUnlessClean();
        // rcon sends its words, joined by blanks, as one line to the server,
        // which splits it again: that line's own first word decides.
        std::string sent;
        for (size_t i = 0; i < words.args.size(); ++i)
            sent += (i ? " " : "") + words.args[i];
        const bool prefixed = !sent.empty() && isCommandPrefix(static_cast<unsigned char>(sent[0]));
        remote = splitCommandWords(std::string_view(sent).substr(prefixed ? 1 : 0));
        if (!isSecretWord(remote.command))
            return maskedUnlessClean();
        shown += " " + sent.substr(0, prefixed ? 1 : 0) + remote.command;
        secret = &remote.args;
    }
    for (const std::string& word : *secret) {
        if (!word.empty()) {
            shown += ' ';
            shown += passwordMask;
            break;
        }
    }
    return shown;
}

void CConsole::Execute(const core::stringw& line)
{
    const std::string text = toUtf8(line);
    printDefault(maskCommandLinePasswords(text));
    if (line.empty())
        return;

    if (!isCommandPrefix(line[0])) {
        runConsoleScriptLine(text);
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
