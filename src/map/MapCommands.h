#pragma once
// The map's console commands.
#include <string>

// Adds "savemap" to the application console.
void registerMapCommands();

// The path a save named by an operator or a script is written to: below
// "Saves/", with the ".orv" extension. False for an empty name, an absolute
// path, a ".." component, a backslash or a control character.
bool mapSavePath(const std::string& name, std::string& path);
