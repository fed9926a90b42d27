// Fuzzes the console tokenizer and the password mask of the echo: the echo
// of a line that sets or sends a secret never shows the secret, however the
// words are quoted, and a line that names a password property in any form
// is never shown whole.
#include <string>
#include <vector>

#include "app/TextUtils.h"
#include "console/CommandLineTokenizer.h"
#include "console/ConsoleCommand.h"
#include "console/GameProperty.h"

namespace {
struct Words
{
    std::string command;
    std::vector<std::string> args;
};

Words split(const std::string& text)
{
    CCommandLineTokenizer tokenizer(fromUtf8(text));
    core::stringw command;
    core::array<core::stringw> args;
    if (!tokenizer.tokenize(command, args))
        __builtin_trap(); // every line splits
    Words words{toUtf8(command), {}};
    for (u32 i = 0; i < args.size(); ++i)
        words.args.push_back(toUtf8(args[i]));
    return words;
}

// A command word that sends a secret: login or a password property, in any
// letter case (the console takes both so).
bool isSecret(const std::string& word)
{
    std::string lower = word;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower == "login" || isPasswordPropertyName(lower);
}
bool isPrefix(char c) { return c == '/' || c == '\\'; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The console works on valid text: the line as the console would hold it.
    const std::string line = toUtf8(fromUtf8(std::string(reinterpret_cast<const char*>(data), size)));
    const std::string echo = maskCommandLinePasswords(line);
    if (line.empty() || !isPrefix(line[0])) {
        // A script statement shows as it is, or as the mask alone when it
        // names a password property.
        if (echo != (namesPasswordProperty(line) ? std::string(passwordMask) : line))
            __builtin_trap();
        return 0;
    }
    const Words words = split(line.substr(1));
    std::vector<std::string> secret;
    // What the echo may show: the prefix and the command words, nothing else.
    std::string shownWords = line.substr(0, 1) + words.command;
    if (isSecret(words.command)) {
        secret = words.args;
    } else if (words.command == "rcon" && !words.args.empty()) {
        std::string sent;
        for (size_t i = 0; i < words.args.size(); ++i)
            sent += (i ? " " : "") + words.args[i];
        const Words remote = split(sent.substr(!sent.empty() && isPrefix(sent[0]) ? 1 : 0));
        if (isSecret(remote.command)) {
            secret = remote.args;
            shownWords += " " + sent.substr(0, !sent.empty() && isPrefix(sent[0]) ? 1 : 0) + remote.command;
        }
    }
    bool anySecret = false;
    for (const std::string& word : secret)
        anySecret |= !word.empty();
    const std::string mask = std::string(" ") + passwordMask;
    if (!anySecret) {
        // A command naming a password property shows its command words at most.
        if (namesPasswordProperty(line) && echo != shownWords && echo != shownWords + mask)
            __builtin_trap();
        return 0;
    }
    if (echo.size() < mask.size() || echo.compare(echo.size() - mask.size(), mask.size(), mask) != 0)
        __builtin_trap(); // a secret line must end in the mask
    if (echo.substr(0, echo.size() - mask.size()) != shownWords)
        __builtin_trap(); // more than the command words shows: the secret may be in it
    return 0;
}
