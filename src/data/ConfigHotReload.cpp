#include "data/ConfigHotReload.h"

std::vector<std::string> contentCacheChangedConfigs() { return {}; }

void ReloadChangedFile(const std::string& /*name*/) {}
