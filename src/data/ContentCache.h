#pragma once
// Stand-in for the content cache's file stamps and hashes until the content
// cache lands: the script host reports every built script file and include.
#include <string>

void contentCacheRecordFileStamp(const std::string& path);
void contentCacheRecordFileHash(const std::string& path);
