/*
 * Keeps ban flags per account and decides from them whether a player is refused. A request is
 * announced with markPending, its generation travels with the answer, and store accepts the answer
 * only while that generation is still current. check then compares the stored flags with two
 * configured lists.
 */
#include "web/BanFlagsStore.h"

void splitBanFlags(std::set<std::string>& out, std::string text)
{
    std::set<std::string> result;
    size_t bar;
    while ((bar = text.find('|')) != std::string::npos) {
        result.insert(text.substr(0, bar));
        text.erase(0, bar + 1);
    }
    // Text after the last bar counts only when there is some: "a|" gives just a, while "|a" gives
    // the empty flag and a.
    if (!text.empty())
        result.insert(text);
    out.swap(result);
}

// Only A to Z move, by 32 ('A' 65 becomes 'a' 97); other bytes stay as they are.
std::string BanFlagsStore::key(const std::string& username)
{
    std::string out = username;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

u64 BanFlagsStore::markPending(const std::string& username)
{
    // A generation lasts from the account's first request until it is
    // forgotten: answers to requests from before a forget are dropped, and
    // several requests of one generation are all stored (the latest wins).
    auto [it, inserted] = entries.try_emplace(key(username));
    if (inserted)
        it->second.generation = ++nextGeneration;
    it->second.pending = true;
    return it->second.generation;
}

bool BanFlagsStore::store(const std::string& username, u64 generation, std::unique_ptr<PlayerBanFlags> flags)
{
    // An account forgotten and requested again has a higher generation, so an answer from before
    // the forget fails here.
    auto found = entries.find(key(username));
    if (found == entries.end() || found->second.generation != generation)
        return false;
    found->second.pending = false;
    found->second.flags = std::move(flags);
    return true;
}

bool BanFlagsStore::unknown(const std::string& username) const { return entries.count(key(username)) == 0; }

// The pointer stays owned by the store: a later store or forget for this account ends its life.
const PlayerBanFlags* BanFlagsStore::flags(const std::string& username) const
{
    auto found = entries.find(key(username));
    return found == entries.end() ? nullptr : found->second.flags.get();
}

BanFlagsVerdict BanFlagsStore::check(const std::string& username, const std::string& lenientFlags,
                                     const std::string& strictFlags) const
{
    auto found = entries.find(key(username));
    // A marked account without flags is still Pending; during a repeated request the older flags
    // go on deciding.
    if (found == entries.end() || !found->second.flags)
        return BanFlagsVerdict::Pending;
    std::set<std::string> lenient, strict;
    splitBanFlags(lenient, lenientFlags);
    splitBanFlags(strict, strictFlags);
    for (const std::string& flag : found->second.flags->current)
        if (lenient.count(flag))
            return BanFlagsVerdict::Refuse;
    for (const std::string& flag : found->second.flags->all)
        if (strict.count(flag))
            return BanFlagsVerdict::Refuse;
    return BanFlagsVerdict::Pass;
}

void BanFlagsStore::forget(const std::string& username) { entries.erase(key(username)); }
