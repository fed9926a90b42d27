// The skin definition: its values, malformed and hostile files.
#include <gtest/gtest.h>

#include <string>

#include "data/ConsoleCapture.h"
#include "gui/GuiSkin.h"
#include "support/OrvProcess.h"

namespace {

// Pins down how skin text becomes numbers and styles, and how bad input is limited. The integer
// and font-size parsers are run over tables of inputs, then whole definitions are parsed from
// strings and their style fields compared. The last test goes through files on disk, where a read
// either fills the text or refuses with an error. Console output is captured because the reported
// lines are part of the expected behaviour, and their budget is shared between definitions, so one
// test's lines can use up another's.
TEST(GuiSkinValues, IntegersAreReadAsWrittenAndSaturate)
{
    const struct
    {
        const char* text;
        int count;
        // The last value is compared only when four numbers were read, so the 0 in shorter rows
        // such as "7" is a filler.
        s32 first, last;
    } cases[] = {
        {"1, 2, 3, 4", 4, 1, 4},
        {"  -1 ,2,   3 ,  +4 # not reached", 4, -1, 4},
        {"7", 1, 7, 0},
        {"7, 8, x", 2, 7, 0},
        {"abc", 0, 0, 0},
        {"", 0, 0, 0},
        {"99999999999999999999, -99999999999999999999, 0, 0", 4, 2147483647, 0},
        {"1, 2, 3, 4, 5", 4, 1, 4},
    };
    for (const auto& c : cases) {
        // Zeroed for each case because "abc" and "" store nothing, and the check on the first
        // value then expects 0.
        s32 values[4] = {0, 0, 0, 0};
        EXPECT_EQ(parseGuiSkinInts(c.text, values), c.count) << c.text;
        EXPECT_EQ(values[0], c.first) << c.text;
        if (c.count == 4)
            EXPECT_EQ(values[3], c.last) << c.text;
    }
    s32 values[4];
    ASSERT_EQ(parseGuiSkinInts("99999999999999999999, -99999999999999999999", values), 2);
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so negating that
    // literal would give a wider type.
    EXPECT_EQ(values[1], -2147483647 - 1);
}

TEST(GuiSkinDefinition, StylesTakeTheirKeysAndFonts)
{
    ConsoleCapture console;
    CGUISkinDefinition definition;
    definition.parse("# a skin\n"
                     "Button.SrcBorder = 4, 5, 6, 7\n"
                     "Button.Texture = GUI/button.png   # the button\n"
                     "Button.Color = 255, 10, 20, 30\n"
                     "Bubble.Color = 300, -5, 20, 30\n"
                     "guiFont = Arial\n"
                     "guiFontTTFSize = 12\n",
                     "GUI/skin.cfg");
    const CGUISkinStyle& button = definition.styles[size_t(GuiSkinStyle::Button)];
    EXPECT_EQ(button.srcBorder[0], 4);
    EXPECT_EQ(button.srcBorder[3], 7);
    EXPECT_EQ(button.srcBorderCopy[2], 6);
    EXPECT_STREQ(button.textureFileName.c_str(), "GUI/button.png");
    // The first number lands in the top byte: 255, 10, 20, 30 become FF, 0A, 14, 1E.
    EXPECT_EQ(button.colour, 0xFF0A141Eu);
    // Each channel keeps its number's low 8 bits: 300 is 44, -5 is 251.
    EXPECT_EQ(definition.styles[size_t(GuiSkinStyle::Bubble)].colour, 0x2CFB141Eu);
    EXPECT_EQ(definition.guiFont, "Arial");
    EXPECT_EQ(definition.guiFontTTFSize, "12");
    EXPECT_EQ(definition.fontSize, 12);
    const struct
    {
        const char* value;
        s32 size;
    } sizes[] = {{"0x10", 16}, {"12", 12}, {"abc", 0}, {"", 0}, {"x", 0}, {"0xFFFFFFFFFFFF", 2147483647}, {"-3", -3}};
    for (const auto& c : sizes)
        EXPECT_EQ(parseGuiSkinFontSize(c.value), c.size) << c.value;
    // Bubble's 300 and -5 are wrapped rather than rejected, so they do not count as malformed.
    EXPECT_EQ(definition.malformedValues, 0u);
    EXPECT_EQ(definition.styles[size_t(GuiSkinStyle::GamePane)].textureFileName.size(), 0u);
    EXPECT_STREQ(guiSkinStyleName(GuiSkinStyle::GameButtonHover), "GameButtonHover");
}

TEST(GuiSkinDefinition, MalformedValuesKeepTheOldValueWithALine)
{
    // Earlier tests' skin lines (a graphics object's start looks for the skin) spend no part of this one's minute.
    resetGuiSkinLineBudget();
    ConsoleCapture console;
    CGUISkinDefinition definition;
    // Preset to a value the text never gives, so a kept colour can be told from one that was
    // overwritten.
    definition.styles[size_t(GuiSkinStyle::Pane)].colour = 0x11223344;
    definition.styles[size_t(GuiSkinStyle::Window)].srcBorder[0] = 9;
    definition.parse("Pane.Color = 1, 2, 3\n"
                     "Window.SrcBorder = 1, 2\n"
                     "Rectangle.SrcBorder = wide\n"
                     "Rectangle.Texture = GUI/rect.png\n"
                     "ToolBar.Color =\n",
                     "GUI/bad.cfg");
    EXPECT_EQ(definition.styles[size_t(GuiSkinStyle::Pane)].colour, 0x11223344u);
    EXPECT_EQ(definition.styles[size_t(GuiSkinStyle::Window)].srcBorder[0], 9);
    EXPECT_EQ(definition.styles[size_t(GuiSkinStyle::ToolBar)].colour, 0xFFFFFFFFu);
    // A border that is no number: the style's other keys are not read.
    EXPECT_EQ(definition.styles[size_t(GuiSkinStyle::Rectangle)].textureFileName.size(), 0u);
    EXPECT_EQ(definition.malformedValues, 3u);
    EXPECT_EQ(console.count("Error while scanning Rectangle"), 1u);
    EXPECT_EQ(console.count("GUI skin GUI/bad.cfg: Pane.Color needs four numbers, kept as it was"), 1u);
}

TEST(GuiSkinDefinition, HostileFilesAreRefusedOrReadInBoundedLines)
{
    orvtest::TempDir dir;
    std::string text, error;
    EXPECT_FALSE(readGuiSkinFile(dir.file("none.cfg"), text, error));
    {
        std::FILE* f = std::fopen(dir.file("big.cfg").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string line(1024, 'x');
        // The <= writes one block more than the limit holds, so the file is too large even if the
        // limit is no multiple of 1024; a limit of 4096 would give five blocks, 5120 bytes.
        for (size_t i = 0; i <= kMaxGuiSkinFileBytes / 1024; ++i)
            std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
    EXPECT_FALSE(readGuiSkinFile(dir.file("big.cfg"), text, error));
    EXPECT_NE(error.find("larger than"), std::string::npos);
    EXPECT_TRUE(text.empty());

    // Every style malformed, many times over: a few lines a minute, not one per value.
    ConsoleCapture console;
    std::string hostile;
    for (int round = 0; round < 50; ++round)
        for (size_t s = 0; s < kGuiSkinStyleCount; ++s)
            hostile += std::string(guiSkinStyleName(GuiSkinStyle(s))) + ".Color = 1\n";
    for (int load = 0; load < 20; ++load) {
        CGUISkinDefinition definition;
        definition.parse(hostile, "GUI/hostile.cfg");
        // Each style's key appears 50 times, yet the count equals the number of styles, so repeats
        // within one parse add nothing.
        EXPECT_EQ(definition.malformedValues, kGuiSkinStyleCount);
    }
    // An upper bound, since the budget is not reset here and earlier tests may have spent part of
    // it.
    EXPECT_LE(console.lines.size(), 9u);
}

} // namespace
