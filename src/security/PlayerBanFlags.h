#pragma once
// The account service's ban flags of one account: the flags in force now and
// every flag the account has had. The security manager keeps one per user
// name and decides admission from it; the web client fills it.
#include <set>
#include <string>

struct PlayerBanFlags
{
    PlayerBanFlags() = default;
    PlayerBanFlags(const std::set<std::string>& currentIn, const std::set<std::string>& allIn)
        : current(currentIn), all(allIn)
    {
    }
    virtual ~PlayerBanFlags() = default;
    std::set<std::string> current;
    std::set<std::string> all;
};
