/*
 * Checks how KeyValueReader splits text into keys and values, both from text put straight into its
 * buffer and from files added by load. Each call of next moves on by one pair, leaves it in key
 * and value, and returns false at the end of the text.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/OrvProcess.h"
#include "web/KeyValueReader.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs readAll(const std::string& text)
{
    KeyValueReader reader;
    reader.buffer = text;
    reader.cursor = 0;
    Pairs pairs;
    // The pair is stored at once, because the following next replaces key and value.
    while (reader.next())
        pairs.emplace_back(reader.key, reader.value);
    return pairs;
}

struct Case
{
    const char* what;
    std::string text;
    Pairs expected;
};

TEST(KeyValueReader, ReadsThePairsOfEachKindOfLine)
{
    // The first '=' of a line ends the key part, so "url = x=y = z" keeps the rest as its value.
    // Of several words before it only the first is the key. A '#' opens a comment at the start of
    // a line or in a value, but not inside a key.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"blanks, line ends and comments only", "  \t\n# note\r\n\n   # more\n", {}},
        {"simple pairs", "a = 1\nb=2\n", {{"a", "1"}, {"b", "2"}}},
        {"CR LF lines", "a = 1\r\nb = 2\r\n", {{"a", "1"}, {"b", "2"}}},
        {"last line without line end", "a = 1\nb = two words", {{"a", "1"}, {"b", "two words"}}},
        {"key alone", "lonely\nx = 1\n", {{"lonely", ""}, {"x", "1"}}},
        {"words between key and '='", "key more words = value\n", {{"key", "value"}}},
        {"'#' inside a key", "a#b = 1\n", {{"a#b", "1"}}},
        {"'#' ends a value", "a = 1 # comment\nb = 2\n", {{"a", "1"}, {"b", "2"}}},
        {"'=' inside a value", "url = x=y = z  \n", {{"url", "x=y = z"}}},
        {"quotes stay", "\"a\" = \"b c\"\n", {{"\"a\"", "\"b c\""}}},
        {"line starting with '='", "= value\n", {{"", "value"}}},
        {"inner blanks kept, trailing dropped", "k =  a \t b \t \n", {{"k", "a \t b"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readAll(c.text), c.expected) << c.what;
}

TEST(KeyValueReader, AfterTheLastPairNextStaysFalse)
{
    KeyValueReader reader;
    reader.buffer = "a = 1";
    ASSERT_TRUE(reader.next());
    EXPECT_FALSE(reader.next());
    EXPECT_FALSE(reader.next());
}

TEST(KeyValueReader, LoadAppendsTheFileAndAMissingFileAddsNothing)
{
    orvtest::TempDir dir;
    KeyValueReader missing;
    EXPECT_FALSE(missing.load(dir.file("none.cfg").c_str()));
    EXPECT_FALSE(missing.next());

    orvtest::writeFile(dir.file("list.cfg"), "Base/x.cfg = 1\nBase/y.as\n");
    KeyValueReader reader;
    reader.buffer = "first = 0\n";
    // The file goes behind what the buffer already holds, so "first" is read before its pairs.
    ASSERT_TRUE(reader.load(dir.file("list.cfg").c_str()));
    std::vector<std::string> keys;
    while (reader.next())
        keys.push_back(reader.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"first", "Base/x.cfg", "Base/y.as"}));

    KeyValueReader kept;
    kept.buffer = "k = v";
    // True although the file is missing: the result tells whether there is text to read, not
    // whether the file was opened.
    EXPECT_TRUE(kept.load(dir.file("none.cfg").c_str()));
}

} // namespace
