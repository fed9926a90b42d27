/*
 * Joins the arguments in one pass, each word deciding whether the next is masked; a null argument
 * counts as empty.
 */
#include "app/Restart.h"

#include <cstring>

std::string restartCommandText(int argc, char** argv)
{
    std::string text;
    bool maskNext = false;
    for (int i = 0; i < argc; ++i) {
        const char* word = argv[i] ? argv[i] : "";
        text += maskNext ? "***" : word;
        text += ' ';
        maskNext = std::strcmp(word, "password") == 0 || std::strcmp(word, "-password") == 0;
    }
    return text;
}
