/*
 * Decides whether a password from an address may be compared now, from a record of wrong ones per
 * address and a token budget that addresses share. A caller asks mayTry before comparing and then
 * reports the result to failed or succeeded, since mayTry itself records no outcome. Times are
 * passed in and have to come from the same clock.
 */
#include "security/LoginThrottle.h"

#include <algorithm>

// A token bucket: elapsed time refills it up to kSharedPerSecond, so half a second adds 2 tokens.
// With always set the answer is true even when no whole token is left.
bool LoginThrottle::takeShared(Clock::time_point now, bool always)
{
    if (!sharedStarted || now < sharedRefilled) {
        sharedStarted = true;
        sharedRefilled = now;
    }
    const double seconds = std::chrono::duration<double>(now - sharedRefilled).count();
    sharedLeft = std::min<double>(kSharedPerSecond, sharedLeft + seconds * kSharedPerSecond);
    sharedRefilled = now;
    if (sharedLeft >= 1.0) {
        sharedLeft -= 1.0;
        return true;
    }
    return always;
}

bool LoginThrottle::mayTry(const std::string& address, Clock::time_point now)
{
    auto it = entries.find(address);
    if (it != entries.end() && now - it->second.lastFailure >= kForgetAfter) {
        entries.erase(it);
        it = entries.end();
    }
    // An address with a clean record is compared at once (and spends from
    // the shared budget what is there, so the guessers get less).
    if (it == entries.end())
        return takeShared(now, true);
    const Entry& entry = it->second;
    // The wait is tested first, so an address still waiting spends nothing of the shared budget.
    if ((entry.failures >= kFreeFailures && now < entry.notBefore) || !takeShared(now, false)) {
        ++refusedCount;
        return false;
    }
    return true;
}

void LoginThrottle::failed(const std::string& address, Clock::time_point now)
{
    // Only an address that is new to a full table pushes another one out.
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
    if (entry.failures >= kFreeFailures) {
        // Two failures give 1 second, four give 4, seven or more give 32; the cap of 5 also bounds
        // the shift.
        const u32 doublings = std::min<u32>(entry.failures - kFreeFailures, 5);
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
