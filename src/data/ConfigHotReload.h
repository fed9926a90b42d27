#pragma once
// The content cache's side of "rebuild": its config files whose modification
// time differs from the recorded stamp, and their reload.
#include <string>
#include <vector>

class CContentCache;

// The paths of the cache's config streams, in index order, whose file's
// modification time (0 when it cannot be examined) differs from the stamp
// recorded for the path (0 when none is).
std::vector<std::string> ChangedConfigFiles(const CContentCache& cache);

// The same on the game's content cache (none without one), and the reload of
// one of its files.
std::vector<std::string> contentCacheChangedConfigs();
void ReloadChangedFile(const std::string& name);
