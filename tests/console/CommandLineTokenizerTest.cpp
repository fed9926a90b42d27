/*
 * Runs command lines through the tokenizer and compares the words with a table. Each row holds a
 * line, its expected command word and its expected arguments, and one parameterised test is run
 * for every row. That test tokenizes twice with the same object, first into outputs that already
 * hold old words and then into fresh ones, and both runs must agree. A separate test checks the
 * UTF-8 conversion that also names the rows in the listing.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "console/CommandLineTokenizer.h"

namespace {
struct TokenizerCase
{
    const wchar_t* line;
    const wchar_t* command;
    std::vector<const wchar_t*> args;
};

// Copies the words through c_str() into standard strings, so that a whole argument list can be
// compared in one EXPECT_EQ; an embedded NUL would end a word here.
std::vector<std::wstring> toVector(const core::array<core::stringw>& args)
{
    std::vector<std::wstring> out;
    for (u32 i = 0; i < args.size(); ++i)
        out.emplace_back(args[i].c_str());
    return out;
}

// Names the case by its line in the test listing.
void PrintTo(const TokenizerCase& c, std::ostream* os)
{
    *os << '[' << toUtf8Stringc(core::stringw(c.line)).c_str() << ']';
}

class TokenizerTable : public ::testing::TestWithParam<TokenizerCase>
{
};
} // namespace

TEST_P(TokenizerTable, SplitsLikeTheCommandSyntax)
{
    const TokenizerCase& c = GetParam();
    CCommandLineTokenizer tokenizer{core::stringw(c.line)};
    // Both outputs start with old content, so a tokenizer that appends to args or leaves the
    // command alone fails. The row with the empty line depends on this: it expects "" and no
    // arguments.
    core::stringw command = L"stale";
    core::array<core::stringw> args;
    args.push_back(L"stale");
    ASSERT_TRUE(tokenizer.tokenize(command, args));
    EXPECT_EQ(std::wstring(command.c_str()), std::wstring(c.command));
    std::vector<std::wstring> expected(c.args.begin(), c.args.end());
    EXPECT_EQ(toVector(args), expected);

    // The line is never changed: a second run gives the same words.
    core::stringw again;
    core::array<core::stringw> againArgs;
    tokenizer.tokenize(again, againArgs);
    EXPECT_EQ(again, command);
    EXPECT_EQ(toVector(againArgs), expected);
}

// One blank ends a word, so "a  b" has an empty word in the middle, while the single trailing
// blank of "a " adds none. A closing quote ends a word too, so the blank after it yields an extra
// empty one: say "hello world" x gives hello world, an empty word and x.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenizerTable,
    ::testing::Values(TokenizerCase{L"", L"", {}},
                      TokenizerCase{L"kick", L"kick", {}},
                      TokenizerCase{L"kick bob", L"kick", {L"bob"}},
                      TokenizerCase{L"a  b", L"a", {L"", L"b"}},
                      TokenizerCase{L"a ", L"a", {}},
                      TokenizerCase{L"a  ", L"a", {L""}},
                      TokenizerCase{L" a", L"", {L"a"}},
                      TokenizerCase{L"say \"hello world\"", L"say", {L"hello world"}},
                      TokenizerCase{L"say \"hello world\" x", L"say", {L"hello world", L"", L"x"}},
                      TokenizerCase{L"say \"hello world", L"say", {L"hello world"}},
                      TokenizerCase{L"say \"\"", L"say", {L""}},
                      TokenizerCase{L"\"a b", L"a b", {}},
                      TokenizerCase{L"ab\"c d\"e", L"abc d", {L"e"}},
                      TokenizerCase{L"\"abc\"", L"\"abc\"", {}},
                      TokenizerCase{L"run dir\\sub\\x", L"run", {L"dir\\sub\\x"}},
                      TokenizerCase{L"a\\\"b c", L"a\\b c", {}},
                      TokenizerCase{L"a\tb c", L"a\tb", {L"c"}}));

TEST(ToUtf8Stringc, EncodesNonAsciiAndStopsAtNul)
{
    EXPECT_STREQ(toUtf8Stringc(L"abc").c_str(), "abc");
    EXPECT_STREQ(toUtf8Stringc(L"\u00e9").c_str(), "\xc3\xa9");
    EXPECT_STREQ(toUtf8Stringc(L"\u20ac").c_str(), "\xe2\x82\xac");
    EXPECT_STREQ(toUtf8Stringc(L"").c_str(), "");

    // Appended one character at a time, as a NUL inside a literal would end it early.
    core::stringw withNul = L"ab";
    withNul.append(L'\0');
    withNul.append(L'c');
    EXPECT_STREQ(toUtf8Stringc(withNul).c_str(), "ab");
}
