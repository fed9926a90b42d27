#include <gtest/gtest.h>

#include <string>

#include "ConsoleCapture.h"
#include "FileFixtures.h"
#include "data/FileMatcher.h"
#include "data/LocaleTable.h"
#include "gfx/Graphics.h"

namespace {

class LocaleTableTest : public testing::Test
{
protected:
    void SetUp() override
    {
        filetest::writeFile(dir.path / "Locales/English_en.json", R"({"Play": "Play", "Quit": "Quit"})");
        filetest::writeFile(dir.path / "Locales/Deutsch_de.json",
                            "// comments are allowed\n{\"Play\": \"Spielen\", \"Count\": 3, \"Nested\": {\"a\": 1},"
                            " \"Line\\nbreak\": \"Zeilen\\numbruch\"}");
        filetest::writeFile(dir.path / "Locales/English.json", "{}");
        filetest::writeFile(dir.path / "Locales/notes.xml", "<x/>");
        filetest::writeFile(dir.path / "Locales/Broken_xx.json", "{\"a\": ");
        cwd = std::make_unique<filetest::ScopedChdir>(dir.path);
        CFileMatcher::InitFiles();
        CFileMatcher::ClearModFiles();
    }
    void TearDown() override
    {
        CFileMatcher::ClearModFiles();
        cwd.reset();
    }

    ScratchDir dir;
    std::unique_ptr<filetest::ScopedChdir> cwd;
    ConsoleCapture console;
    CGraphics graphics;
};

} // namespace

TEST_F(LocaleTableTest, ScanListsWellNamedFilesAndLoadsByExactCode)
{
    CLocaleTable table;
    table.ScanLocales();
    EXPECT_EQ(console.count("Invalid translation file name for 'Locales/English.json': expected "
                            "'Locales/Fullname_XX.json'!"),
              1u);
    std::vector<std::string> codes;
    for (const LocaleInfo& l : table.getLocales())
        codes.push_back(l.code + ":" + l.name);
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::string>{"de:Deutsch", "en:English", "xx:Broken"}));

    table.SetLocale("de");
    EXPECT_EQ(table.translationCount(), 2u); // the number and the object are ignored
    EXPECT_EQ(table.translate("Play"), "Spielen");
    EXPECT_EQ(table.translate("Line\nbreak"), "Zeilen\numbruch");
    EXPECT_EQ(table.translate("Unknown"), "Unknown");

    table.SetLocale("DE");
    EXPECT_EQ(table.translationCount(), 0u);
    EXPECT_EQ(table.translate("Play"), "Play");
}

TEST_F(LocaleTableTest, BrokenAndMissingFilesLeaveTheTableEmpty)
{
    CLocaleTable table;
    table.ScanLocales();
    table.SetLocale("de");
    table.SetLocale("xx");
    EXPECT_EQ(table.translationCount(), 0u);
    EXPECT_EQ(console.count("Locale file malformed; could not load from Locales/Broken_xx.json"), 1u);
    EXPECT_EQ(console.lines.back().colour, ConsoleColour::ERROR.color);

    table.SetLocale("de");
    table.LoadLocaleFile({"zz", "Nowhere", "Locales/Nowhere_zz.json"});
    EXPECT_EQ(table.translationCount(), 0u);
    EXPECT_EQ(console.lines.back().text.find("Locale file not found: "), 0u);
}

TEST_F(LocaleTableTest, MissingTextsAreReportedOnceUntilThePoolIsFull)
{
    CLocaleTable table;
    table.translate("silent while warnings are off");
    EXPECT_TRUE(console.lines.empty());

    graphics.g_locale_warnings = true;
    table.translate("Two\nlines");
    table.translate("Two\nlines");
    table.translate("");
    EXPECT_EQ(console.count("Missing translation for 'Two\\nlines'"), 1u);
    EXPECT_EQ(console.lines.size(), 1u);

    for (int i = 0; i < 999; ++i)
        table.translate("text " + std::to_string(i));
    EXPECT_EQ(console.lines.size(), 1000u);
    EXPECT_EQ(table.translate("one too many"), "one too many");
    EXPECT_EQ(table.translate("and another"), "and another");
    EXPECT_EQ(console.count("Missing translation pool is full! Will no more display missing translations."), 1u);
    EXPECT_EQ(console.lines.size(), 1001u);
}

// A file nested too deeply (the reader would throw past its own limit, or
// recurse once per level) is a malformed file: a line, an empty table, and
// the game goes on.
TEST_F(LocaleTableTest, DeeplyNestedFilesAreMalformed)
{
    auto nested = [](const std::string& open, const std::string& close, int depth) {
        std::string text = "{\"Play\": \"Spielen\", \"deep\": ";
        for (int i = 0; i < depth; ++i)
            text += open;
        for (int i = 0; i < depth; ++i)
            text += close;
        return text + "}";
    };
    struct Case
    {
        const char* name;
        std::string text;
        bool loads;
    } cases[] = {
        {"arrays 1,000 deep", nested("[", "]", 1000), false},
        {"objects 1,000 deep", nested("{\"a\":", "}", 1000), false},
        {"arrays 100,000 deep", nested("[", "]", 100000), false},
        {"just past the limit", nested("[", "]", kMaxTranslationNesting), false},
        {"within the limit", nested("[", "]", kMaxTranslationNesting - 2), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        filetest::writeFile(dir.path / "Locales/Deep_dd.json", c.text);
        console.lines.clear();
        CLocaleTable table;
        table.LoadLocaleFile({"dd", "Deep", "Locales/Deep_dd.json"});
        EXPECT_EQ(table.translationCount(), c.loads ? 1u : 0u);
        EXPECT_EQ(console.count("Locale file malformed; could not load from Locales/Deep_dd.json"), c.loads ? 0u : 1u);
    }
}
