#include "blob/BlobPreload.h"

bool PreloadThrowAwayBlob(const std::string& /*configPath*/, std::vector<PreloadedScript>& /*scripts*/)
{
    return false;
}

void ClearBlobConfigNames() {}
