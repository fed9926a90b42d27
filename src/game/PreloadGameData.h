#pragma once
// The preload of the whole game data before play.
#include <string>
#include <vector>

class CContentCache;

// Empties the content cache's config streams and script list, the blob
// factory's names and the script manager's scripts, then preloads every mod
// in load order and then the data folder ("Entities", "Rules" and the
// images and sounds), and builds every script a config named.
//
// With keepScriptFiles (a running world reloads everything) the script
// files are not destroyed, since the world's objects hold them: each is
// built again from its file in place, and the cached sources and include
// stamps start afresh as they would.
void PreloadGameData(CContentCache& cache, const std::vector<std::string>& modFolders,
                     bool keepScriptFiles = false);
