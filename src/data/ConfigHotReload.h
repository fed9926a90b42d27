#pragma once
// The content cache's side of "rebuild": its config files whose modification
// time differs from the recorded stamp, and their reload.
//
// NOTE: a stand-in until the content cache lands: it holds no configs.
#include <string>
#include <vector>

std::vector<std::string> contentCacheChangedConfigs();
void ReloadChangedFile(const std::string& name);
