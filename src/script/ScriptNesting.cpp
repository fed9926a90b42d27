#include "script/ScriptNesting.h"

#include <angelscript.h>

#include <vector>

using namespace AngelScript;

namespace {
// Script identifiers are ASCII letters, digits and underscores, whatever the locale.
bool isIdentifierChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Statements nest without brackets too: `if (a) if (b) ...` and every link of
// an `else if` chain is one level deeper for the compiler.
bool isNestingKeyword(std::string_view word)
{
    return word == "if" || word == "else" || word == "for" || word == "while" || word == "do" || word == "switch";
}
} // namespace

bool findExcessScriptNesting(std::string_view text, int& row, int& column)
{
    return findExcessScriptNesting(text, row, column, nullptr);
}

bool findExcessScriptNesting(std::string_view text, int& row, int& column, bool* statements)
{
    return findExcessScriptNesting(text, row, column, statements, nullptr);
}

size_t countScriptDeclarations(std::string_view text)
{
    int row = 0;
    int column = 0;
    size_t declarations = 0;
    findExcessScriptNesting(text, row, column, nullptr, &declarations);
    return declarations;
}

bool findExcessScriptNesting(std::string_view text, int& row, int& column, bool* statements, size_t* declarations)
{
    int depth = 0;
    int line = 1;
    size_t lineStart = 0;
    size_t i = 0;
    const size_t n = text.size();
    // Open brackets, innermost last; for each open brace the statement chain
    // of the level around it.
    std::vector<char> open;
    std::vector<int> savedChains;
    // Control keywords without a bracket of their own since the last
    // statement that ended (at this brace level), and over all levels.
    int chain = 0;
    int chainTotal = 0;
    // A statement ended: the chain goes on only if `else` comes next.
    bool statementEnded = false;
    // The last token was `else` (`else if` is one level, not two).
    bool afterElse = false;
    // For each open brace whether it opened a body of code (a function's,
    // an initialiser's) rather than a scope of declarations (a namespace, a
    // class); and whether the declaration being read at the innermost scope
    // has had a bracket or an `=` (so that a brace opens its body).
    std::vector<bool> bodies;
    bool declarationHasCode = false;
    auto inScope = [&] { return bodies.empty() || !bodies.back(); };
    auto declared = [&] {
        if (declarations && inScope())
            ++*declarations;
        declarationHasCode = false;
    };
    auto newline = [&](size_t at) {
        ++line;
        lineStart = at + 1;
    };
    auto tooDeep = [&](size_t at, bool byStatements) {
        row = line;
        column = int(at - lineStart) + 1;
        if (statements)
            *statements = byStatements;
        return true;
    };
    auto beginToken = [&](std::string_view word) {
        if (statementEnded && word != "else") {
            chainTotal -= chain;
            chain = 0;
        }
        statementEnded = false;
        const bool elseIf = afterElse && word == "if";
        afterElse = word == "else";
        return elseIf;
    };
    while (i < n) {
        const char c = text[i];
        if (c == '\n') {
            newline(i);
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r') {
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
            // Heredoc string: brackets inside do not count.
            beginToken({});
            i += 3;
            while (i < n && text.substr(i, 3) != "\"\"\"") {
                if (text[i] == '\n')
                    newline(i);
                ++i;
            }
            i = i < n ? i + 3 : n;
        } else if (c == '"' || c == '\'') {
            // String or character literal (escapes skipped, ends at the line).
            beginToken({});
            ++i;
            while (i < n && text[i] != c && text[i] != '\n') {
                if (text[i] == '\\' && i + 1 < n && text[i + 1] != '\n')
                    ++i;
                ++i;
            }
            if (i < n && text[i] == c)
                ++i;
        } else if (isIdentifierChar(c)) {
            const size_t start = i;
            while (i < n && isIdentifierChar(text[i]))
                ++i;
            const std::string_view word = text.substr(start, i - start);
            if (!beginToken(word) && isNestingKeyword(word)) {
                ++chain;
                if (++chainTotal > kMaxScriptStatementNesting)
                    return tooDeep(start, true);
            }
        } else {
            if (c == '(' || c == '[' || c == '{') {
                beginToken({});
                if (++depth > kMaxScriptNesting)
                    return tooDeep(i, false);
                const bool atScope = open.empty() || open.back() == '{';
                if (c == '{') {
                    const bool body = !inScope() || !atScope || declarationHasCode;
                    if (atScope)
                        declared();
                    bodies.push_back(body);
                } else if (atScope) {
                    declarationHasCode = true;
                }
                open.push_back(c);
                if (c == '{') {
                    savedChains.push_back(chain);
                    chain = 0;
                }
            } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
                beginToken({});
                --depth;
                const char opened = open.back();
                open.pop_back();
                if (opened == '{') {
                    bodies.pop_back();
                    declarationHasCode = false;
                    chainTotal -= chain;
                    chain = savedChains.back();
                    savedChains.pop_back();
                    if (c == '}')
                        statementEnded = true;
                }
            } else if (c == ';') {
                beginToken({});
                if (open.empty() || open.back() == '{') {
                    statementEnded = true;
                    declared();
                }
            } else if (c == '=') {
                beginToken({});
                if (open.empty() || open.back() == '{')
                    declarationHasCode = true;
            } else {
                beginToken({});
            }
            ++i;
        }
    }
    return false;
}

std::string excessNestingMessage(bool statements)
{
    if (statements)
        return "Script nested too deeply: more than " + std::to_string(kMaxScriptStatementNesting) +
               " levels of statements";
    return "Script nested too deeply: more than " + std::to_string(kMaxScriptNesting) + " levels of brackets";
}

bool CheckScriptNesting(asIScriptEngine* engine, const std::string& section, std::string_view text)
{
    int row = 0;
    int column = 0;
    bool statements = false;
    if (!findExcessScriptNesting(text, row, column, &statements))
        return true;
    if (engine)
        engine->WriteMessage(section.c_str(), row, column, asMSGTYPE_ERROR, excessNestingMessage(statements).c_str());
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
