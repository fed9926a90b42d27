#pragma once
// Limits password guessing per address, for every way in that takes the
// remote-console password (the TCP remote console and the game connection).
// A mistyped password costs nothing; after two wrong ones the address waits
// before its next password is looked at (one second, doubled with each
// further wrong one, up to a cap). A password that arrives during the wait
// is refused without being compared (and without lengthening the wait); the
// refusal is counted, never slept, so the caller stays responsive.
// Addresses that guessed wrong also share one small budget of comparisons a
// second, so that many addresses together guess no faster than a few a
// second; an address with no wrong password on record is compared at once,
// so an operator gets in while others guess. Quiet addresses are forgotten,
// and the table is bounded.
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
    // Passwords from addresses with wrong ones on record compared a second,
    // all such addresses together (and as many at once).
    static constexpr u32 kSharedPerSecond = 4;

    // True when a password from the address may be compared now; false
    // (and counted as a refusal) while the address's wait runs or, for an
    // address with wrong passwords on record, while the shared budget is spent.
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
    // Takes one comparison from the shared budget; false when none is left.
    bool takeShared(Clock::time_point now, bool always);
    std::map<std::string, Entry> entries;
    u64 refusedCount = 0;
    double sharedLeft = kSharedPerSecond;
    Clock::time_point sharedRefilled{};
    bool sharedStarted = false;
};
