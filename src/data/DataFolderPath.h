#pragma once
// Where a relative path leads, judged from its text alone: paths are relative
// to the data directory (the working directory once the game has started),
// whose sibling "../Mods/" holds the mods.
#include <string>

// True when the path, with its "." and ".." parts worked out, names something
// inside the data directory or inside "../Mods/": not absolute, not empty,
// no control character (NUL included), and no ".." that climbs out of both.
bool staysInDataOrModsFolder(const std::string& path);

// Whether the engine opens blob configs only where staysInDataOrModsFolder
// allows: on in every process unless turned off. Programs that read their
// own test configs from the source tree by absolute path turn it off.
bool blobConfigsConfined();
void setBlobConfigsConfined(bool on);
