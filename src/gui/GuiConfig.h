#pragma once
// The GUI configuration: the interface's colours and, per text area, the
// font's name, size and smoothing. It lives in the skin definition file
// ("GUI/guiSkin.cfg"); the values are program-wide settings with built-in
// defaults, overwritten by every key a successful read finds.
//
// A missing or malformed key keeps its setting's value (with a
// rate-bounded line for a missing font key); reading goes on.
#include <string>

#include "app/CoreTypes.h"

struct GuiConfigFonts;

// The text areas, in the order their keys are read.
enum class GuiFontArea { Gui, Console, Intro, Hud, Menu, MenuText, MenuOption, ChatConsole, Count };
inline constexpr size_t kGuiFontAreaCount = size_t(GuiFontArea::Count);

struct GuiFontSetting
{
    std::string name;
    s32 trueTypeSize = 0;
    bool antialias = false;
};

struct GuiConfigSettings
{
    u32 backgroundColour = 0xC8101425;
    u32 outlineColour = 0xC8243E64;
    u32 buttonColour = 0xC8101425;
    u32 buttonOutlineColour = 0xDC4C66AA;
    u32 buttonFontColour = 0xFF5B7AED;
    u32 buttonFontHoverColour = 0xFF34F258;
    u32 errorColour = 0xFF78F214;
    u32 shadowColour = 0x6E01050D;
    u32 gaugeColour = 0xFF34F258;
    u32 inventoryHoverColour = 0xFFFFFFFF;
    GuiFontSetting fonts[kGuiFontAreaCount];
};

GuiConfigSettings& guiConfig();
// The key prefix of a text area ("gui", "console", ..., "chatConsole").
const char* guiFontAreaKey(GuiFontArea area);

// Reads the GUI configuration file, found through the file index; false
// (settings unchanged) when it is not found or is refused (too large, not
// text). The context menus take their colours from it.
bool LoadGUIConfigFile(const char* fileName);
// Reads the configuration from text already in memory.
void readGUIConfigText(const std::string& text, const std::string& fileName);
// The font files, sizes and smoothing of the first seven areas, in the
// graphics object's font-slot order, and the chat console's.
void copyGuiConfigFonts(GuiConfigFonts& out);
