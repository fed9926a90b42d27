/*
 * Splits a line in one pass: blanks outside quotes and closing quotes each hand the collected word
 * to commitWord, whose first call fills the command and later calls add arguments.
 */
#include "console/CommandLineTokenizer.h"

#include "app/TextUtils.h"

CCommandLineTokenizer::CCommandLineTokenizer(const core::stringw& line)
    : line(line)
{
}

CCommandLineTokenizer::~CCommandLineTokenizer() = default;

bool CCommandLineTokenizer::tokenize(core::stringw& command, core::array<core::stringw>& args)
{
    args.clear();
    command = L"";

    // Without a blank the whole line is the command, with quote marks kept in it.
    if (line.findFirst(L' ') < 0) {
        command = line;
        return true;
    }

    inQuotes = false;
    commandTaken = false;
    wordPending = true;
    word = L"";

    for (u32 i = 0; i < line.size(); ++i) {
        const wchar_t c = line[i];
        if (c == L'"') {
            if (inQuotes) {
                commitWord(command, args);
                inQuotes = false;
            } else {
                inQuotes = true;
            }
        } else if (c == L' ' && !inQuotes) {
            commitWord(command, args);
        } else {
            word.append(c);
            wordPending = true;
        }
    }
    // Picks up a last word that no blank or quote ended; the flag keeps a trailing blank from
    // adding an empty argument: "say hi " gives just "hi".
    if (wordPending)
        commitWord(command, args);
    return true;
}

void CCommandLineTokenizer::commitWord(core::stringw& command, core::array<core::stringw>& args)
{
    if (!commandTaken) {
        command = word;
        commandTaken = true;
    } else {
        args.push_back(word);
    }
    wordPending = false;
    word = L"";
}

core::stringc toUtf8Stringc(const core::stringw& text)
{
    const std::string bytes = toUtf8(text);
    // The engine string copies up to the first NUL byte.
    return core::stringc(bytes.c_str());
}
