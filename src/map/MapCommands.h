#pragma once
// What the console's map commands do with the map.
#include <string>

// The savemap command's work: saves the world's map under the path that
// mapSavePath gives for an operator's name, or prints why it cannot.
void saveWorldMapAs(const std::string& name);

// The path a save named by an operator or a script is written to: below
// "Saves/", with the ".orv" extension. False for an empty name, an absolute
// path, a ".." component, a backslash or a control character.
bool mapSavePath(const std::string& name, std::string& path);
