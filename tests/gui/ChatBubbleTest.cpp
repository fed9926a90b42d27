// The chat bubble's word wrap, measured with a stand-in font of fixed-width
// characters (6 pixels each, spaces included).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/ChatBubble.h"

namespace {
const CChatBubble::Measure kSixEach = [](const core::stringw& s) { return s32(s.size()) * 6; };

std::vector<std::wstring> wrap(const std::wstring& text, s32 width, s32 maxLines = -1,
                               const CChatBubble::Measure& measure = kSixEach)
{
    std::vector<core::stringw> lines;
    CChatBubble::WrapText(core::stringw(text.c_str()), lines, measure, width, maxLines);
    std::vector<std::wstring> out;
    for (const core::stringw& line : lines)
        out.emplace_back(line.c_str(), line.size());
    return out;
}
} // namespace

TEST(ChatBubbleWrap, BreaksAtTheWidthAndAtLineBreaks)
{
    struct Case
    {
        const char* name;
        std::wstring text;
        s32 width;
        std::vector<std::wstring> lines;
    };
    const std::wstring wide(40, L'x');
    const std::vector<Case> cases = {
        {"empty", L"", 230, {}},
        {"one character", L"a", 230, {}},
        {"fits", L"hi you", 230, {L"hi you"}},
        {"wraps between words", L"aaaa bbbb cc", 66, {L"aaaa bbbb", L"cc"}},
        {"carriage return and line feed are one break", L"a\r\nb", 230, {L"a ", L"b"}},
        {"a line feed at the end adds an empty line", L"ab\n", 230, {L"ab ", L""}},
        {"a lone carriage return breaks", L"ab\rcd", 230, {L"ab ", L"cd"}},
        {"a too-wide word first ends the empty line", wide + L" y", 230, {L"", wide + L" y"}},
        {"runs of spaces stay inside lines", L"a   b", 230, {L"a   b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrap(c.text, c.width), c.lines) << c.name;
}

TEST(ChatBubbleWrap, NoFontNoLinesAndTheLineBoundStopsEarly)
{
    EXPECT_TRUE(wrap(L"hello there", 230, -1, CChatBubble::Measure()).empty());
    EXPECT_EQ(wrap(L"a\nb\nc\nd\ne", 230).size(), 5u);
    // With at most 2 lines wanted, the wrap stops once a third is out.
    EXPECT_EQ(wrap(L"a\nb\nc\nd\ne", 230, 2), (std::vector<std::wstring>{L"a ", L"b ", L"c "}));
    EXPECT_EQ(wrap(L"a\nb", 230, 0), (std::vector<std::wstring>{L"a "}));
    // A huge text of short lines ends after the few lines wanted.
    std::wstring huge;
    for (int i = 0; i < 200000; ++i)
        huge += L"ab\n";
    EXPECT_EQ(wrap(huge, 230, 3).size(), 4u);
}
