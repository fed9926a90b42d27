#pragma once
// The ban flags the web service keeps for each account, as this server last
// received them. Main thread only: replies reach it through the web services'
// main-thread queue. Every account is stored and looked up under one
// normalised key, so that a flag stored for "Name" refuses "name" too.
#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/AccountChecks.h"
#include "web/APIRecords.h"

// Splits a "|"-separated list into a set ("a||b" gives a, b and the empty flag).
void splitBanFlags(std::set<std::string>& out, std::string text);

class BanFlagsStore
{
public:
    // The key of an account name: ASCII letters lowered, nothing else changed.
    static std::string key(const std::string& username);

    // Marks a request as on its way; returns its generation, which the answer
    // must carry to be stored.
    u64 markPending(const std::string& username);
    // Stores an answer; false (nothing stored) when the account was forgotten
    // since the request of `generation` started.
    bool store(const std::string& username, u64 generation, std::unique_ptr<PlayerBanFlags> flags);
    // Nothing stored and nothing pending for the account.
    bool unknown(const std::string& username) const;
    BanFlagsVerdict check(const std::string& username, const std::string& lenientFlags,
                          const std::string& strictFlags) const;
    void forget(const std::string& username);
    size_t size() const { return entries.size(); }
    const PlayerBanFlags* flags(const std::string& username) const;

private:
    struct Entry
    {
        u64 generation = 0;
        bool pending = false;
        std::unique_ptr<PlayerBanFlags> flags;
    };
    std::map<std::string, Entry> entries;
    u64 nextGeneration = 0;
};
