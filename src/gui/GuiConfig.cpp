/*
 * Fills one program-wide settings object from the interface's key=value text and passes parts of
 * it on to the drawing code. A load finds the file through the index, reads it whole with the skin
 * files' reader, and only then lets the text change settings, so a refused file changes nothing.
 * Reading the text ends by copying three button colours to the context menus. The fonts are not
 * pushed: the graphics side gets them when it calls for a copy, so that call has to come after the
 * load.
 */
#include "gui/GuiConfig.h"

#include <sstream>

#include "console/Console.h"
#include "data/ConfigFile.h"
#include "data/FileMatcher.h"
#include "gfx/Graphics.h"
#include "gui/ContextMenu.h"
#include "gui/GuiSkin.h"

namespace {
const char* const kAreaKeys[kGuiFontAreaCount] = {"gui",  "console",  "intro",      "hud",
                                                  "menu", "menuText", "menuOption", "chatConsole"};
} // namespace

GuiConfigSettings& guiConfig()
{
    static GuiConfigSettings settings;
    return settings;
}

const char* guiFontAreaKey(GuiFontArea area)
{
    // A value outside the enum, negative ones included, becomes an index too large for the table
    // and gives the empty string.
    const size_t i = size_t(area);
    return i < kGuiFontAreaCount ? kAreaKeys[i] : "";
}

void readGUIConfigText(const std::string& text, const std::string& fileName)
{
    ConfigFile file;
    file.fileName = fileName;
    file.delimiter = "=";
    file.commentMarker = "#";
    file.endMarker = "EndConfigFile";
    std::istringstream in(text);
    file.Parse(in);

    GuiConfigSettings& settings = guiConfig();
    const std::pair<const char*, u32*> colours[] = {
        {"backgroundcolor", &settings.backgroundColour},
        {"outlinecolor", &settings.outlineColour},
        {"buttoncolor", &settings.buttonColour},
        {"buttonoutlinecolor", &settings.buttonOutlineColour},
        {"buttonfontcolor", &settings.buttonFontColour},
        {"buttonfonthovercolor", &settings.buttonFontHoverColour},
        {"errorcolor", &settings.errorColour},
        {"shadowcolor", &settings.shadowColour},
        {"gaugecolor", &settings.gaugeColour},
        {"inventoryhovercolor", &settings.inventoryHoverColour},
    };
    for (const auto& [key, value] : colours)
        file.readColor(*value, key);

    // A missing font key keeps that setting as it was; the rest are read.
    // One line a read names the first missing key and counts the others.
    std::string firstMissing;
    u32 missingCount = 0;
    // Each missing key is counted but just the first is named: with three missing, the line names
    // one and says 2 more.
    auto missing = [&](const std::string& key) {
        if (missingCount++ == 0)
            firstMissing = key;
    };
    for (size_t a = 0; a < kGuiFontAreaCount; ++a) {
        GuiFontSetting& font = settings.fonts[a];
        const std::string area = kAreaKeys[a];
        // The area "hud" gives hudFont, hudFontTTFSize and hudFontTTFAntialias.
        const std::string nameKey = area + "Font", sizeKey = area + "FontTTFSize",
                          smoothKey = area + "FontTTFAntialias";
        if (const std::string* value = file.find(nameKey))
            font.name = *value;
        else
            missing(nameKey);
        if (const std::string* value = file.find(sizeKey))
            font.trueTypeSize = ConfigFile::string_as_s32(*value);
        else
            missing(sizeKey);
        if (const std::string* value = file.find(smoothKey))
            font.antialias = ConfigFile::string_as_bool(*value);
        else
            missing(smoothKey);
    }

    if (missingCount > 0) {
        if (CConsole* console = getConsole()) {
            if (missingCount == 1)
                console->printf(ConsoleColour::WARNING,
                                "Key not found [%s] in config file '%s'; that setting stays as it was",
                                firstMissing.c_str(), fileName.c_str());
            else
                console->printf(ConsoleColour::WARNING,
                                "Key not found [%s] in config file '%s' (and %u more keys); those settings stay as "
                                "they were",
                                firstMissing.c_str(), fileName.c_str(), missingCount - 1);
        }
    }

    // The menus keep their own copies, so a colour changed in the settings later reaches them only
    // at the next read.
    ContextMenuColours& menus = contextMenuColours();
    menus.buttonColour = settings.buttonColour;
    menus.buttonFontColour = settings.buttonFontColour;
    menus.buttonFontHoverColour = settings.buttonFontHoverColour;
}

bool LoadGUIConfigFile(const char* fileName)
{
    const std::string name = fileName ? fileName : "";
    CFileMatcher matcher;
    matcher.search(name);
    const std::string resolved = matcher.getFirst();
    if (resolved.empty())
        return false;
    std::string text, error;
    if (!readGuiSkinFile(resolved, text, error)) {
        printGuiSkinLine(ConsoleColour::WARNING,
                         "GUI config file " + name + " refused: the file is " + error + "; the settings stay");
        return false;
    }
    // Messages carry the name the caller asked for, not the resolved path.
    readGUIConfigText(text, name);
    return true;
}

void copyGuiConfigFonts(GuiConfigFonts& out)
{
    const GuiConfigSettings& settings = guiConfig();
    // The first seven areas must stay the ones before ChatConsole in the enum; that one goes to
    // its own fields below.
    for (size_t a = 0; a < 7; ++a) {
        out.files[a] = settings.fonts[a].name;
        // Zero and negative sizes become 0; a bare cast would turn -1 into 4294967295.
        out.trueTypeSize[a] = settings.fonts[a].trueTypeSize > 0 ? u32(settings.fonts[a].trueTypeSize) : 0u;
        out.antialias[a] = settings.fonts[a].antialias;
    }
    const GuiFontSetting& chat = settings.fonts[size_t(GuiFontArea::ChatConsole)];
    out.chatConsoleFile = chat.name;
    out.chatConsoleSize = chat.trueTypeSize > 0 ? u32(chat.trueTypeSize) : 0u;
    out.chatConsoleAntialias = chat.antialias;
}
