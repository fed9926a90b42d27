#pragma once
// What the main menu's front-end windows call in the other areas of the
// menus: the in-game menu, popup messages and web links (marking the popups for closing is the graphics object's
// closePopups, which its ClearGUI calls). Each area hands in its operations when it is built; an unset
// entry does nothing (and an event for it is not handled).
#include <functional>
#include <string>

#include <IEventReceiver.h>

#include "app/CoreTypes.h"

class CMainMenu;

struct MenuAreaOperations
{
    // Builds the in-game menu at a screen position (sets the menu's inGameMenu).
    std::function<void(CMainMenu& menu, s32 x, s32 y)> buildInGameMenu;
    // Shows a popup message (not modal).
    std::function<void(const std::string& text)> showPopup;
    // Asks "Open external web browser?" for the address (UTF-8).
    std::function<void(CMainMenu& menu, const std::string& address)> confirmOpenWebsite;
    // Opens the address without asking (the question's Yes).
    std::function<void(const std::string& address)> openWebPage;
};
MenuAreaOperations& menuAreaOperations();

// What the main menu needs of the layers beside it that it cannot reach on
// its own (filled by the start-up root).
struct MainMenuEnvironment
{
    // Ends the program (the decline and quit buttons).
    std::function<void()> shutdown;
    // Runs a solo script's game: resets the session, hosts, loads the map
    // at the path and joins it; the failure text ("" on success).
    std::function<std::string(const std::string& path)> startLocalGame;
    // Creates the rules of the scripted main menu and loads its map.
    std::function<void()> startScriptedMenu;
    // The locale's translation of a UTF-8 text (unset: the text itself).
    std::function<std::string(const std::string& text)> translate;
    // The number of heads in a heads pack (0 to 3).
    std::function<s32(s32 pack)> headsInPack;
    // Makes the locale at the index of the locale table's list the game's
    // (g_locale) and loads it: its name, or "" for an index off the list.
    std::function<std::string(s32 index)> selectLocale;
    // The number of heads packs.
    std::function<s32()> headsPackCount;
};
MainMenuEnvironment& mainMenuEnvironment();
