#pragma once
// The precache list of textures (plain text, one path a line): the textures
// the video driver held in the previous run, loaded ahead at start-up.
#include <string>

// Loads every ".png" line of the list (lines naming "Mods" left out) while
// the graphics object has a video driver.
void PrecacheAll(const std::string& path);
// Writes the list of the video driver's textures (data folder paths, some
// folders left out); an empty file without a real video driver.
void SavePrecache(const std::string& path);
