#pragma once
#include <set>
#include <string>

// The processed text of one script file, as the builder left it, with the
// keys of the files it includes and the words defined when it was processed.
struct CScriptSource
{
    std::string name;
    std::string text;
    std::set<std::string> includes;
    std::set<std::string> definedWords;
};
