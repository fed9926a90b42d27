#pragma once
// A script file that a throw-away object of the preload built, with the files
// it includes: the content cache records which config named each.
#include <string>
#include <vector>

struct PreloadedScript
{
    std::string path;
    std::vector<std::string> includes;
};
