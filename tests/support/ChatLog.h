#pragma once
// The chat logs a process wrote in its folder ("Logs/chat-" and the time),
// and waiting for a text to reach them.
#include <chrono>
#include <string>
#include <thread>

#include "support/OrvProcess.h"

namespace orvtest {

// Every chat log of the folder, one after the other.
inline std::string chatLog(const TempDir& dir)
{
    std::string all;
    for (const std::string& name : listDir(dir.file("Logs")))
        if (name.rfind("chat-", 0) == 0)
            if (auto text = readFile(dir.file("Logs/" + name)))
                all += *text;
    return all;
}

// Waits until a chat log of the folder holds the text; false on time-out.
inline bool chatLogHas(const TempDir& dir, const std::string& text)
{
    const auto end = std::chrono::steady_clock::now() + defaultTimeout;
    while (chatLog(dir).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace orvtest
