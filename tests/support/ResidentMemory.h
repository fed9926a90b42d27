#pragma once
// The resident memory of another process, read from /proc.
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/types.h>

namespace orvtest {

// VmRSS of the process in KiB (0 when it cannot be read).
inline long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

} // namespace orvtest
