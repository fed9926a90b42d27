#include "data/ContentCache.h"

void contentCacheRecordFileStamp(const std::string& /*path*/) {}
void contentCacheRecordFileHash(const std::string& /*path*/) {}
