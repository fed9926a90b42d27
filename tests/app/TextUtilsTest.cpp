/*
 * Feeds short inputs with known answers to the text helpers and to the ranged random function,
 * comparing exact bytes or characters. The tests keep to local data except the random one, which
 * reseeds the generator returned by engineRandom() and leaves it advanced. Expected UTF-8 is
 * written as hex escapes, so the results don't depend on the encoding of this source.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/TextUtils.h"
#include "app/Random.h"

TEST(GetFilenameFromPath, LastComponentOfLongerPaths)
{
    EXPECT_STREQ(getFilenameFromPath("Base/Maps/island.png").c_str(), "island.png");
    EXPECT_STREQ(getFilenameFromPath("a/b").c_str(), "a/b"); // under 4 characters: whole
    EXPECT_STREQ(getFilenameFromPath("noslash.txt").c_str(), "noslash.txt");
    // A trailing slash leaves an empty last component, not the folder's name.
    EXPECT_STREQ(getFilenameFromPath("dir/").c_str(), "");
    EXPECT_STREQ(getFilenameFromPath(nullptr).c_str(), "");
}

TEST(FloatToWideString, OneDecimal)
{
    EXPECT_EQ(floatToWideString(3.14159f), core::stringw(L"3.1"));
    EXPECT_EQ(floatToWideString(0.5f), core::stringw(L"0.5"));
}

TEST(FromUtf8, DecodesAndReplacesWhatItCannotHold)
{
    EXPECT_EQ(fromUtf8("abc"), core::stringw(L"abc"));
    // Two bytes make one character: the low bits 0x03 and 0x29 join as 0x03 * 64 + 0x29 = 0xE9.
    EXPECT_EQ(fromUtf8("\xc3\xa9"), core::stringw(L"\u00e9"));
    // Invalid sequence: "?" then the parenthesis.
    EXPECT_EQ(fromUtf8("\xc3\x28"), core::stringw(L"?("));
    // Outside the Basic Multilingual Plane: two surrogates, each "?".
    EXPECT_EQ(fromUtf8("\xf0\x9f\x98\x80"), core::stringw(L"??"));
    EXPECT_EQ(fromUtf8CString(nullptr), core::stringw(L""));
    EXPECT_EQ(fromUtf8CString(""), core::stringw(L""));
}

TEST(ToUtf8, EncodesUtf16UnitsAndStopsAtALoneSurrogate)
{
    EXPECT_EQ(toUtf8(core::stringw(L"a\u00e9\u20ac")), "a\xc3\xa9\xe2\x82\xac");
    core::stringw pair;
    // The halves must combine before encoding: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which
    // takes four bytes.
    pair.append(static_cast<wchar_t>(0xD83D));
    pair.append(static_cast<wchar_t>(0xDE00));
    EXPECT_EQ(toUtf8(pair), "\xf0\x9f\x98\x80");
    // The c after the unpaired half is lost too: output ends there instead of skipping it.
    core::stringw lone = L"ab";
    lone.append(static_cast<wchar_t>(0xD83D));
    lone.append(L'c');
    EXPECT_EQ(toUtf8(lone), "ab");
    // Only the low 16 bits of a character count.
    core::stringw wide;
    wide.append(static_cast<wchar_t>(0x10041));
    EXPECT_EQ(toUtf8(wide), "A");
}

TEST(StripControlCharacters, RemovesTerminalControlsKeepsTextTabsAndNewlines)
{
    struct Case { std::string in, out; };
    // Only the control itself goes, so an escape sequence leaves its printable rest, such as [2J.
    // The c1 literal is split because \x9b31 would read as one hex escape. U+00A0 is the first
    // character past the C1 range and stays.
    const Case cases[] = {
        {"plain text", "plain text"},
        {"bell\a here", "bell here"},
        {"\x1b[2J\x1b]0;title\x07name", "[2J]0;titlename"},
        {"tab\tand\nnewline", "tab\tand\nnewline"},
        {"cr\rback\bdel\x7f", "crbackdel"},
        {"c1 \xc2\x9b" "31m csi", "c1 31m csi"},
        {"keep \xc2\xa0 nbsp and \xc3\xa9", "keep \xc2\xa0 nbsp and \xc3\xa9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stripControlCharacters(c.in), c.out) << c.in;
        EXPECT_EQ(hasControlCharacters(c.in), c.in != c.out) << c.in;
    }
}

TEST(RandomInt, RangedStepOfTheEngineGenerator)
{
    // Equal seeds keep the two generators in step; one extra draw on either side would shift the
    // later comparisons.
    engineRandom().Reset(12345);
    Random same(12345);
    for (int n : {0, -5, 1}) {
        EXPECT_EQ(randomInt(n), 0) << n;
        same.Next(); // every call takes one step
    }
    for (int i = 0; i < 200; ++i) {
        const s32 value = randomInt(10);
        // The cast drops the fraction: a draw of 0.57 gives 5.
        EXPECT_EQ(value, static_cast<s32>(10.0f * same.NextFloat()));
        EXPECT_GE(value, 0);
        EXPECT_LT(value, 10);
    }
}

TEST(ReplaceAll, EveryMatchLeftToRightWithoutOverlap)
{
    // Scanning resumes after the inserted text: "xx" grows to four and stops, though the
    // replacement contains the match. An empty search string changes nothing.
    const struct
    {
        const char* text;
        const char* from;
        const char* to;
        const char* result;
    } cases[] = {
        {"a-b-c", "-", "+", "a+b+c"},
        {"aaa", "aa", "b", "ba"},
        {"xx", "x", "xx", "xxxx"},
        {"abc", "", "z", "abc"},
        {"abc", "abc", "", ""},
        {"", "a", "b", ""},
        {"no match", "zz", "y", "no match"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replaceAll(c.text, c.from, c.to), c.result) << c.text << " / " << c.from;
    // Many matches in a long text, each one replaced.
    const std::string many(1 << 20, 'x');
    const std::string out = replaceAll(many, "x", "yz");
    EXPECT_EQ(out.size(), many.size() * 2);
    EXPECT_EQ(out.find('x'), std::string::npos);
}

TEST(ClippedForLine, LongTextIsCutToWholeCharactersAndMarked)
{
    struct Case
    {
        std::string text;
        size_t limit;
        std::string shown;
    };
    const std::string e = "\xc3\xa9"; // two bytes
    // The limit counts bytes and excludes the dots, so a text exactly at the limit stays unmarked.
    const std::vector<Case> cases = {
        {"", 4, ""},
        {"abcd", 4, "abcd"},
        {"abcde", 4, "abcd..."},
        {"ab" + e + "x", 3, "ab..."},         // the cut falls inside the character: it goes whole
        {"ab" + e + "x", 4, "ab" + e + "..."}, // the cut falls after it
        {std::string(100000, 'n'), 200, std::string(200, 'n') + "..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clippedForLine(c.text, c.limit), c.shown) << c.text.size() << " " << c.limit;
}
