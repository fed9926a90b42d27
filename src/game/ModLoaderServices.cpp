// The subsystems a loaded mod reaches: the file index, the content cache,
// the graphics object's team textures.
#include "game/ModList.h"

#include "data/ContentCache.h"
#include "data/FileMatcher.h"
#include "data/Md5.h"

void CModLoader::addModFile(const std::string& path) { CFileMatcher::AddModFile(path); }

void CModLoader::clearModFiles() { CFileMatcher::ClearModFiles(); }

bool CModLoader::recordFileHash(const std::string& path)
{
    if (CContentCache* cache = getContentCache())
        return cache->RecordFileHash(path);
    MD5Digest digest;
    digest.HashFile(path.c_str());
    return !digest.failed;
}

void CModLoader::releaseTeamTextures()
{
    // The dedicated server's graphics object builds no team textures.
}

void CModLoader::clearSearchCache() { CFileMatcher::ClearSearchCache(); }
