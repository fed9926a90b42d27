#include "security/LoginThrottle.h"

#include <algorithm>

bool LoginThrottle::mayTry(const std::string& address, Clock::time_point now)
{
    auto it = entries.find(address);
    if (it == entries.end())
        return true;
    Entry& entry = it->second;
    if (now - entry.lastFailure >= kForgetAfter) {
        entries.erase(it);
        return true;
    }
    if (entry.failures > kFreeFailures && now < entry.notBefore) {
        ++refusedCount;
        return false;
    }
    return true;
}

void LoginThrottle::failed(const std::string& address, Clock::time_point now)
{
    if (entries.size() >= kMaxAddresses && entries.find(address) == entries.end()) {
        auto quietest = std::min_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return a.second.lastFailure < b.second.lastFailure;
        });
        if (quietest != entries.end())
            entries.erase(quietest);
    }
    Entry& entry = entries[address];
    if (entry.failures < 0xFFFFFFFFu)
        ++entry.failures;
    entry.lastFailure = now;
    if (entry.failures > kFreeFailures) {
        const u32 doublings = std::min<u32>(entry.failures - kFreeFailures - 1, 5);
        entry.notBefore = now + std::min<std::chrono::seconds>(std::chrono::seconds(1u << doublings), kMaxDelay);
    }
}

void LoginThrottle::succeeded(const std::string& address) { entries.erase(address); }

void LoginThrottle::forgetQuiet(Clock::time_point now)
{
    for (auto it = entries.begin(); it != entries.end();)
        it = now - it->second.lastFailure >= kForgetAfter ? entries.erase(it) : std::next(it);
}

u32 LoginThrottle::failures(const std::string& address) const
{
    auto it = entries.find(address);
    return it == entries.end() ? 0 : it->second.failures;
}
