#include "script/ScriptNesting.h"

#include <angelscript.h>

using namespace AngelScript;

bool findExcessScriptNesting(std::string_view text, int& row, int& column)
{
    int depth = 0;
    int line = 1;
    size_t lineStart = 0;
    size_t i = 0;
    const size_t n = text.size();
    auto newline = [&](size_t at) {
        ++line;
        lineStart = at + 1;
    };
    while (i < n) {
        const char c = text[i];
        if (c == '\n') {
            newline(i);
            ++i;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            i += 2;
            while (i < n && !(text[i] == '*' && i + 1 < n && text[i + 1] == '/')) {
                if (text[i] == '\n')
                    newline(i);
                ++i;
            }
            i = i < n ? i + 2 : n;
        } else if (c == '"' && text.substr(i, 3) == "\"\"\"") {
            // A heredoc string runs to the next three quotes.
            i += 3;
            while (i < n && text.substr(i, 3) != "\"\"\"") {
                if (text[i] == '\n')
                    newline(i);
                ++i;
            }
            i = i < n ? i + 3 : n;
        } else if (c == '"' || c == '\'') {
            // A string ends at its quote or at the line end.
            ++i;
            while (i < n && text[i] != c && text[i] != '\n') {
                if (text[i] == '\\' && i + 1 < n && text[i + 1] != '\n')
                    ++i;
                ++i;
            }
            if (i < n && text[i] == c)
                ++i;
        } else {
            if (c == '(' || c == '[' || c == '{') {
                if (++depth > kMaxScriptNesting) {
                    row = line;
                    column = int(i - lineStart) + 1;
                    return true;
                }
            } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
                --depth;
            }
            ++i;
        }
    }
    return false;
}

std::string excessNestingMessage()
{
    return "Script nested too deeply: more than " + std::to_string(kMaxScriptNesting) + " levels of brackets";
}

bool CheckScriptNesting(asIScriptEngine* engine, const std::string& section, std::string_view text)
{
    int row = 0;
    int column = 0;
    if (!findExcessScriptNesting(text, row, column))
        return true;
    if (engine)
        engine->WriteMessage(section.c_str(), row, column, asMSGTYPE_ERROR, excessNestingMessage().c_str());
    return false;
}

int AddCheckedScriptSection(asIScriptModule* module, const std::string& name, const std::string& text)
{
    if (!module)
        return asINVALID_ARG;
    if (!CheckScriptNesting(module->GetEngine(), name, text))
        return asERROR;
    return module->AddScriptSection(name.c_str(), text.c_str(), text.size(), 0);
}
