#pragma once
// The resident memory of another process, read from /proc.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/types.h>

#include "support/OrvProcess.h"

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

// Waits for the line, sampling the process's resident set meanwhile; the
// largest sample goes into `peakKiB`.
inline bool waitForLineSampling(OrvProcess& orv, const std::string& text, long& peakKiB)
{
    const auto deadline = std::chrono::steady_clock::now() + defaultTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        peakKiB = std::max(peakKiB, residentKiB(orv.pid()));
        if (orv.waitForLine(text, std::chrono::milliseconds(50)))
            return true;
    }
    return false;
}

} // namespace orvtest
