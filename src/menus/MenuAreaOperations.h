#pragma once
#include <functional>
#include <string>
#include <vector>

#include "app/CoreTypes.h"

// The locale table's languages as the settings offer them, and the index of
// the one in use (-1: none of them).
struct LocaleChoices
{
    std::vector<std::string> names;
    s32 current = -1;
};

// What the main menu needs of the layers beside it that it cannot reach on
// its own (filled by the start-up root).
struct MainMenuEnvironment
{
    // Ends the program (the decline and quit buttons).
    std::function<void()> shutdown;
    // Runs a solo script's game: resets the session, hosts, loads the map
    // at the path and joins it; the failure text ("" on success).
    std::function<std::string(const std::string& path)> startLocalGame;
    // Where a data file of the path opens (the working directory, then the
    // base data folder), or "" when it opens nowhere.
    std::function<std::string(const std::string& path)> findDataFile;
    // Resets the session's local state: its players, the local player, the
    // respawn queue.
    std::function<void()> resetLocalState;
    // Creates the rules of the scripted main menu and loads its map.
    std::function<void()> startScriptedMenu;
    // The locale's translation of a UTF-8 text (unset: the text itself).
    std::function<std::string(const std::string& text)> translate;
    // Makes the locale at the index of the locale table's list the game's
    // (g_locale) and loads it: its name, or "" for an index off the list.
    std::function<std::string(s32 index)> selectLocale;
    // The languages of the locale table (unset: none offered).
    std::function<LocaleChoices()> localeNames;
};
MainMenuEnvironment& mainMenuEnvironment();
