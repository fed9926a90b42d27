#pragma once
// The preload of the whole game data before play.
#include <string>
#include <vector>

class CContentCache;

// Empties the content cache's config streams and script list, the blob
// factory's names and the script manager's scripts, then preloads every mod
// in load order and then the data folder ("Entities", "Rules" and the
// images and sounds), and builds every script a config named.
void PreloadGameData(CContentCache& cache, const std::vector<std::string>& modFolders);
