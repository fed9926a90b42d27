#pragma once
// Shared pieces of the web client tests: a line collector the handler and
// client print into, and a bounded wait for something another thread does.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace webtest {

inline std::mutex g_linesMutex;
inline std::vector<std::string> g_lines;

inline void collectLine(const char* text)
{
    std::lock_guard<std::mutex> lock(g_linesMutex);
    g_lines.push_back(text);
}

inline std::vector<std::string> takeLines()
{
    std::lock_guard<std::mutex> lock(g_linesMutex);
    std::vector<std::string> out;
    out.swap(g_lines);
    return out;
}

inline bool anyLineContains(const std::vector<std::string>& lines, const std::string& part)
{
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// Waits until `done` holds; a guard against a hang, not a time assertion.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(90))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace webtest
