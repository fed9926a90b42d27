#pragma once
// The processor time another process has used, read from /proc.
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace orvbench {

// utime + stime read from a /proc stat file, in seconds (0 when it cannot be read).
inline double statCpuSeconds(const std::string& path)
{
    std::ifstream stat(path);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name (which may hold blanks) start past the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// utime + stime of the process, in seconds (0 when it cannot be read).
inline double processCpuSeconds(pid_t pid) { return statCpuSeconds("/proc/" + std::to_string(pid) + "/stat"); }

// The processor time of one thread of a process (the main thread's id is
// the process id), in seconds, to the nanosecond: the first field of its
// schedstat (0 when it cannot be read).
inline double threadCpuSeconds(pid_t pid, pid_t tid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
    unsigned long long ns = 0;
    if (!(stat >> ns))
        return 0;
    return static_cast<double>(ns) / 1.0e9;
}

} // namespace orvbench
