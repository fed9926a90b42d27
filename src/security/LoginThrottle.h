#pragma once
// Limits password guessing per address, for every way in that takes the
// remote-console password (the TCP remote console and the game connection).
// A mistyped password or two cost nothing; from then on each wrong one
// doubles the wait before the next password from that address is looked at,
// up to a cap. A password that arrives during the wait is refused without
// being compared (and without lengthening the wait); the refusal is counted,
// never slept, so the caller stays responsive. Other addresses are never
// held up. Quiet addresses are forgotten, and the table is bounded.
#include <chrono>
#include <cstddef>
#include <map>
#include <string>

#include "app/CoreTypes.h"

class LoginThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr u32 kFreeFailures = 2;
    static constexpr std::chrono::seconds kMaxDelay{32};
    static constexpr std::chrono::seconds kForgetAfter{600};
    // Addresses remembered at once; beyond it the quietest is forgotten.
    static constexpr size_t kMaxAddresses = 4096;

    // True when a password from the address may be compared now; false
    // (and counted as a refusal) while the address's wait runs.
    bool mayTry(const std::string& address, Clock::time_point now);
    // A wrong password from the address.
    void failed(const std::string& address, Clock::time_point now);
    // A right password: the address starts afresh.
    void succeeded(const std::string& address);
    // Drops addresses that were quiet for kForgetAfter.
    void forgetQuiet(Clock::time_point now);

    // Wrong passwords in a row from the address (0 when unknown).
    u32 failures(const std::string& address) const;
    // Passwords refused unread because they came during a wait.
    u64 refused() const { return refusedCount; }
    size_t addressCount() const { return entries.size(); }

private:
    struct Entry
    {
        u32 failures = 0;
        Clock::time_point notBefore{};
        Clock::time_point lastFailure{};
    };
    std::map<std::string, Entry> entries;
    u64 refusedCount = 0;
};
