/*
 * Finds the config files whose stamp on disk no longer matches the one the content cache recorded,
 * and passes a file's reload on to that cache; without a cache the answer is an empty list and a
 * reload does nothing.
 */
#include "data/ConfigHotReload.h"

#include "data/ContentCache.h"

std::vector<std::string> ChangedConfigFiles(const CContentCache& cache)
{
    // Turns the path-to-index map round, so the result follows stream order. Slots no path claims
    // stay empty and are skipped below.
    std::vector<std::string> byIndex(cache.configStreams.size());
    for (const auto& [path, index] : cache.configIndex)
        if (index >= 0 && size_t(index) < byIndex.size())
            byIndex[size_t(index)] = path;

    std::vector<std::string> changed;
    for (const std::string& path : byIndex) {
        if (path.empty())
            continue;
        const auto recorded = cache.fileStamps.find(path);
        const u32 stamp = recorded == cache.fileStamps.end() ? 0 : recorded->second;
        if (FileStamp(path) != stamp)
            changed.push_back(path);
    }
    return changed;
}

std::vector<std::string> contentCacheChangedConfigs()
{
    const CContentCache* cache = getContentCache();
    return cache ? ChangedConfigFiles(*cache) : std::vector<std::string>();
}

void ReloadChangedFile(const std::string& name)
{
    if (CContentCache* cache = getContentCache())
        ReloadChangedFile(*cache, name);
}
