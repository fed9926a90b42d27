/*
 * Runs CLocaleTable against small locale trees written to a scratch folder, and checks both its
 * lookups and the console lines it prints. The files are written first, then the working directory
 * moves there and CFileMatcher is initialised, since the scan finds files through relative paths.
 * ScanLocales lists locales by file name, SetLocale loads one of them by code, and translate
 * returns the stored text or else the key itself. LoadLocaleFile takes a path directly and needs
 * no scan. CFileMatcher's state is shared between tests, so its mod files are cleared before and
 * after use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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
        // Holds four entries, of which two are strings. The doubled backslashes reach the file as
        // JSON \n escapes, so the parsed key contains a real line break.
        filetest::writeFile(dir.path / "Locales/Deutsch_de.json",
                            "// comments are allowed\n{\"Play\": \"Spielen\", \"Count\": 3, \"Nested\": {\"a\": 1},"
                            " \"Line\\nbreak\": \"Zeilen\\numbruch\"}");
        filetest::writeFile(dir.path / "Locales/English.json", "{}");
        filetest::writeFile(dir.path / "Locales/notes.xml", "<x/>");
        // Cut off after a key: the name is well formed, so the scan lists it, and the fault shows
        // only on loading.
        filetest::writeFile(dir.path / "Locales/Broken_xx.json", "{\"a\": ");
        cwd = std::make_unique<filetest::ScopedChdir>(dir.path);
        CFileMatcher::InitFiles();
        CFileMatcher::ClearModFiles();
    }
    void TearDown() override
    {
        CFileMatcher::ClearModFiles();
        // Ends the directory change while dir still exists. The member order gives the same
        // guarantee, as dir is declared first and so destroyed last.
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
    // Sorted so that the test does not depend on the order in which the scan finds the files.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::string>{"de:Deutsch", "en:English", "xx:Broken"}));

    table.SetLocale("de");
    EXPECT_EQ(table.translationCount(), 2u); // the number and the object are ignored
    EXPECT_EQ(table.translate("Play"), "Spielen");
    EXPECT_EQ(table.translate("Line\nbreak"), "Zeilen\numbruch");
    EXPECT_EQ(table.translate("Unknown"), "Unknown");

    // Codes are case sensitive. An unknown code also drops the German texts already loaded, so
    // "Play" falls back to its key.
    table.SetLocale("DE");
    EXPECT_EQ(table.translationCount(), 0u);
    EXPECT_EQ(table.translate("Play"), "Play");
}

TEST_F(LocaleTableTest, BrokenAndMissingFilesLeaveTheTableEmpty)
{
    CLocaleTable table;
    table.ScanLocales();
    // Loads two texts first, so that the count of 0 after the broken file shows that they were
    // cleared, not that nothing was ever there.
    table.SetLocale("de");
    table.SetLocale("xx");
    EXPECT_EQ(table.translationCount(), 0u);
    EXPECT_EQ(console.count("Locale file malformed; could not load from Locales/Broken_xx.json"), 1u);
    EXPECT_EQ(console.lines.back().colour, ConsoleColour::ERROR.color);

    // Fills the table again for the same reason, this time before a path that does not exist.
    table.SetLocale("de");
    table.LoadLocaleFile({"zz", "Nowhere", "Locales/Nowhere_zz.json"});
    EXPECT_EQ(table.translationCount(), 0u);
    // A position of 0 means that the line begins with this text; the rest is left unchecked.
    EXPECT_EQ(console.lines.back().text.find("Locale file not found: "), 0u);
}

TEST_F(LocaleTableTest, MissingTextsAreReportedOnceUntilThePoolIsFull)
{
    CLocaleTable table;
    table.translate("silent while warnings are off");
    EXPECT_TRUE(console.lines.empty());

    // The flag is set on the fixture's CGraphics, which is never handed to the table, and takes
    // effect for a table that already exists.
    graphics.g_locale_warnings = true;
    table.translate("Two\nlines");
    table.translate("Two\nlines");
    table.translate("");
    // The line break is printed as a backslash and an n, which keeps the report on one console
    // line.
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
    // The depth leaves out the outer object, which adds one level: arrays at depth 2 give {"Play":
    // "Spielen", "deep": [[]]}, three levels in all. So kMaxTranslationNesting arrays go one past
    // the limit, and two fewer end one below it.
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
        // Earlier cases print the same message for the same path, so their lines would spoil this
        // case's count.
        console.lines.clear();
        CLocaleTable table;
        table.LoadLocaleFile({"dd", "Deep", "Locales/Deep_dd.json"});
        // A file that loads yields one text, "Play", because the nested value is not a string. A
        // malformed one must not keep "Play" either, although it comes before the deep part.
        EXPECT_EQ(table.translationCount(), c.loads ? 1u : 0u);
        EXPECT_EQ(console.count("Locale file malformed; could not load from Locales/Deep_dd.json"), c.loads ? 0u : 1u);
    }
}

// Only files directly in a folder whose name ends in Locales are taken: with
// no such folder nothing is, and no other data file is warned about.
TEST(LocaleScan, OnlyFilesDirectlyInALocalesFolderAreTranslations)
{
    // Each case builds its own tree, so the fixture is not used: its SetUp would add a Locales
    // folder to all of them.
    struct Case
    {
        const char* name;
        std::vector<std::string> files;
        // Must be given in sorted order, as the result is sorted before the comparison.
        std::vector<std::string> listed; // code:name
        size_t warnings;
    } cases[] = {
        {"no Locales folder", {"Sprites/data.json", "Rules/Main/gamemode.cfg", "Rules/Base/gamemode.cfg"}, {}, 0},
        {"a folder ending in Locales, any case",
         {"ModLocales/Francais_fr.json", "xlocales/Svenska_sv.json", "Sprites/data.json"},
         {"fr:Francais", "sv:Svenska"},
         0},
        {"not directly in it", {"Locales/Sub/Deutsch_de.json", "Locales/English_en.json"}, {"en:English"}, 0},
        {"a badly named file inside", {"Locales/English.json"}, {}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        for (const std::string& file : c.files)
            filetest::writeFile(dir.path / file, "{}");
        // Declared after dir, so it is destroyed before the folder is.
        filetest::ScopedChdir cwd(dir.path);
        CFileMatcher::InitFiles();
        CFileMatcher::ClearModFiles();
        ConsoleCapture console;
        CGraphics graphics;
        CLocaleTable table;
        table.ScanLocales();
        std::vector<std::string> listed;
        for (const LocaleInfo& l : table.getLocales())
            listed.push_back(l.code + ":" + l.name);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, c.listed);
        // Matches part of a line, so a warning is counted whichever file it names.
        auto containing = [&](const std::string& text) {
            return size_t(std::count_if(console.lines.begin(), console.lines.end(), [&](const auto& line) {
                return line.text.find(text) != std::string::npos;
            }));
        };
        EXPECT_EQ(containing("Invalid translation file name"), c.warnings);
        // The first case has two files called gamemode.cfg in different folders, and the scan must
        // not complain about them.
        EXPECT_EQ(containing("Files have the same name!"), 0u);
        EXPECT_EQ(containing("Match not found"), 0u);
        CFileMatcher::ClearModFiles();
    }
}
