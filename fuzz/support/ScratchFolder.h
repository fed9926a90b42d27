#pragma once
// A fuzzer's scratch folder under /tmp: made once for the process and
// removed with everything in it when the process exits (the fixtures that
// use it are never destroyed, so their destructors cannot).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

inline std::string makeScratchFolder(const char* prefix)
{
    static std::string folder;
    if (!folder.empty())
        std::abort(); // one scratch folder a process
    std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
    if (!mkdtemp(pattern.data()))
        std::abort();
    folder = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    return folder;
}
