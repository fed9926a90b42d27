// The GUI configuration: colours and per-area fonts read from the skin file,
// with missing and malformed keys keeping their settings.
#include <gtest/gtest.h>

#include <string>

#include "gfx/Graphics.h"
#include "gui/ContextMenu.h"
#include "gui/GuiConfig.h"
#include "script/ScriptTestHost.h"

namespace {

// Gives a complete set of font keys, three for each of eight areas. The chat console comes last,
// so cutting the text at its first key leaves the other seven areas whole.
std::string allFontKeys()
{
    std::string text;
    for (const char* area : {"gui", "console", "intro", "hud", "menu", "menuText", "menuOption", "chatConsole"}) {
        text += std::string(area) + "Font = Fonts/" + area + ".png\n";
        text += std::string(area) + "FontTTFSize = 12\n";
        text += std::string(area) + "FontTTFAntialias = yes\n";
    }
    return text;
}

class GuiConfig : public scripttest::ScriptHostTest
{
protected:
    // The settings and the context menu colours are reached through functions and outlive a single
    // test, so both go back to their defaults before a test and again after it.
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        guiConfig() = GuiConfigSettings();
        contextMenuColours() = ContextMenuColours();
    }
    void TearDown() override
    {
        guiConfig() = GuiConfigSettings();
        contextMenuColours() = ContextMenuColours();
        ScriptHostTest::TearDown();
    }
};

TEST_F(GuiConfig, ColoursTakeThreeOrFourNumbersAndKeepTheirValueOtherwise)
{
    // Four numbers are alpha first, so 128;1;2;3 gives 0x80010203; three numbers take alpha 0xFF.
    // 300 is 0x12C and its low byte 0x2C becomes the red.
    const struct
    {
        const char* value;
        u32 gauge;
    } cases[] = {
        {"128;1;2;3", 0x80010203u},
        {"255;0;0", 0xFFFF0000u},
        {"1;2", 0xFF34F258u},        // too few: the default stays
        {"1;2;3;4;5", 0xFF34F258u},  // too many
        {"", 0xFF34F258u},
        {"300;0;0", 0xFF2C0000u},    // each number's low byte
    };
    for (const auto& c : cases) {
        // Without this reset a refused value would show the colour of the row before: "1;2" would
        // find 0xFFFF0000 instead of the default.
        guiConfig() = GuiConfigSettings();
        readGUIConfigText(std::string("gaugecolor = ") + c.value + "\n" + allFontKeys(), "GUI/guiSkin.cfg");
        EXPECT_EQ(guiConfig().gaugeColour, c.gauge) << c.value;
    }
    guiConfig() = GuiConfigSettings();
    readGUIConfigText("buttoncolor = 255;0;0\n" + allFontKeys(), "GUI/guiSkin.cfg");
    const GuiConfigSettings defaults;
    EXPECT_EQ(guiConfig().buttonColour, 0xFFFF0000u);
    EXPECT_EQ(guiConfig().backgroundColour, defaults.backgroundColour);
    EXPECT_EQ(guiConfig().inventoryHoverColour, defaults.inventoryHoverColour);
    // The context menus draw with the read colours.
    EXPECT_EQ(contextMenuColours().buttonColour, 0xFFFF0000u);
    EXPECT_EQ(contextMenuColours().buttonFontColour, defaults.buttonFontColour);
}

TEST_F(GuiConfig, FontAreasAndAMissingFontKeyKeepsItsSettingWithoutEscaping)
{
    std::string keys = allFontKeys();
    // 25 is the length of the text being replaced. A changed key needs a changed count, or the
    // line after it is damaged.
    keys.replace(keys.find("hudFontTTFAntialias = yes"), 25, "hudFontTTFAntialias = no");
    readGUIConfigText(keys, "GUI/guiSkin.cfg");
    EXPECT_EQ(guiConfig().fonts[size_t(GuiFontArea::Hud)].name, "Fonts/hud.png");
    EXPECT_FALSE(guiConfig().fonts[size_t(GuiFontArea::Hud)].antialias);
    EXPECT_TRUE(guiConfig().fonts[size_t(GuiFontArea::Menu)].antialias);
    EXPECT_EQ(guiConfig().fonts[size_t(GuiFontArea::ChatConsole)].trueTypeSize, 12);

    // A file that ends before the chat console's keys: the seven areas are
    // read, the chat console's settings stay, a line says which key is missing.
    guiConfig() = GuiConfigSettings();
    guiConfig().fonts[size_t(GuiFontArea::ChatConsole)].name = "kept";
    std::string text = allFontKeys();
    // Cutting at the first of the chat console's keys drops all three, hence one key named in the
    // message and "2 more keys" counted.
    text = text.substr(0, text.find("chatConsoleFont"));
    text.replace(text.find("introFontTTFSize = 12"), 21, "introFontTTFSize = -4");
    EXPECT_NO_THROW(readGUIConfigText(text, "GUI/short.cfg"));
    EXPECT_EQ(guiConfig().fonts[size_t(GuiFontArea::MenuOption)].name, "Fonts/menuOption.png");
    EXPECT_EQ(guiConfig().fonts[size_t(GuiFontArea::ChatConsole)].name, "kept");
    EXPECT_NE(console->joined().find("Key not found [chatConsoleFont] in config file 'GUI/short.cfg' (and 2 more keys)"),
              std::string::npos)
        << console->joined();

    // The graphics object's font slots: the first seven areas; a size below
    // zero is no size.
    GuiConfigFonts fonts;
    // Slot 1 is the console, 2 the intro, 3 the HUD. The intro's -4 becomes 0 here instead of
    // wrapping to a huge unsigned size, and the chat console is copied to fields of its own.
    copyGuiConfigFonts(fonts);
    EXPECT_EQ(fonts.files[0], "Fonts/gui.png");
    EXPECT_EQ(fonts.files[6], "Fonts/menuOption.png");
    EXPECT_EQ(fonts.trueTypeSize[2], 0u);
    EXPECT_EQ(fonts.trueTypeSize[1], 12u);
    EXPECT_TRUE(fonts.antialias[3]);
    EXPECT_EQ(fonts.chatConsoleFile, "kept");
    EXPECT_EQ(fonts.chatConsoleSize, 0u);
}

TEST_F(GuiConfig, TheFileComesThroughTheIndexAndARefusedFileChangesNothing)
{
    // Nothing has been written yet, so the name finds no file; a null name is answered with false
    // as well.
    EXPECT_FALSE(LoadGUIConfigFile("GUI/guiSkin.cfg"));
    EXPECT_FALSE(LoadGUIConfigFile(nullptr));
    write("GUI/guiSkin.cfg", "# skin and colours\nButton.SrcBorder = 1,1,1,1\nerrorcolor = 1;2;3\n" + allFontKeys() +
                                 "EndConfigFile\nshadowcolor = 9;9;9\n");
    EXPECT_TRUE(LoadGUIConfigFile("GUI/guiSkin.cfg"));
    EXPECT_EQ(guiConfig().errorColour, 0xFF010203u);
    EXPECT_EQ(guiConfig().shadowColour, GuiConfigSettings().shadowColour); // after the end marker
    // The length is given because a plain C string would end at the first zero byte and lose what
    // gets this file refused. The valid line before the zeros shows that a refused file is not
    // applied in part.
    write("GUI/binary.cfg", std::string("errorcolor = 4;5;6\n\0\0", 22));
    EXPECT_FALSE(LoadGUIConfigFile("GUI/binary.cfg"));
    EXPECT_EQ(guiConfig().errorColour, 0xFF010203u);
    // Again a valid colour line comes first, now followed by 300 KiB of comment, and the colour of
    // the first file has to survive.
    write("GUI/huge.cfg", "errorcolor = 4;5;6\n" + std::string(300 * 1024, '#'));
    EXPECT_FALSE(LoadGUIConfigFile("GUI/huge.cfg"));
    EXPECT_EQ(guiConfig().errorColour, 0xFF010203u);
}

} // namespace
