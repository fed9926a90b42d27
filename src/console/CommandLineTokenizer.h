#pragma once
// Splits one console or remote-console command line (its leading "/" or "\"
// already removed) into a command word and argument words. Only the blank
// separates words and only the double quote groups them; there are no escape
// characters (a backslash is an ordinary character).
#include "app/CoreTypes.h"

class CCommandLineTokenizer
{
public:
    explicit CCommandLineTokenizer(const core::stringw& line);
    virtual ~CCommandLineTokenizer();

    // Fills the command word and the argument words. Every line can be split,
    // so the result is always true.
    bool tokenize(core::stringw& command, core::array<core::stringw>& args);

private:
    void commitWord(core::stringw& command, core::array<core::stringw>& args);

    core::stringw line;
    bool inQuotes = false;
    bool commandTaken = false;
    bool wordPending = false;
    core::stringw word;
};

// The wide text as UTF-8 bytes in an engine string; stops at the first NUL.
core::stringc toUtf8Stringc(const core::stringw& text);
