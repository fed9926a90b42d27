/*
 * Turns the command line into server settings: one pass over the arguments pairs each known key
 * with the word after it and writes the value through the matching pointer in the targets. A null
 * pointer drops that value without ending the pass, and when a key is repeated the last one wins.
 * Join links are split first, and numbers go through a helper that also prints them.
 */
#include "game/ServerWords.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// The key without its optional leading "-".
const char* keyOf(const char* word) { return word[0] == '-' ? word + 1 : word; }

// Text that does not start with a number gives 0, and trailing text is ignored, so "12abc" gives
// 12.
s32 toNumber(const char* text) { return static_cast<s32>(std::strtol(text, nullptr, 10)); }

// The format must take exactly one int. The line is printed even when the target is null.
void setNumber(s32* target, const char* value, const char* format)
{
    const s32 number = toNumber(value);
    if (target)
        *target = number;
    std::printf(format, number);
}
} // namespace

void splitJoinLink(const std::string& link, size_t urlSchemeLength, std::string& address, std::string& extra)
{
    const size_t slash = link.rfind('/');
    if (slash == std::string::npos || slash < 1) {
        address = link;
        return;
    }
    extra = link.substr(slash + 1);
    // substr throws when its start lies past the end, so a link shorter than the scheme gives an
    // empty address instead.
    if (link.size() < urlSchemeLength)
        address.clear();
    else if (slash < urlSchemeLength)
        address = link.substr(urlSchemeLength);
    else
        address = link.substr(urlSchemeLength, slash - urlSchemeLength);
}

void applyServerWords(int argc, char** argv, const ServerWordTargets& targets)
{
    for (int i = 0; i < argc; ++i) {
        if (!argv[i])
            continue;
        const char* key = keyOf(argv[i]);
        const bool known = !std::strcmp(key, "join") || !std::strcmp(key, "ip") || !std::strcmp(key, "port") ||
                           !std::strcmp(key, "slots") || !std::strcmp(key, "resslots") ||
                           !std::strcmp(key, "spectatorslots") || !std::strcmp(key, "password") ||
                           !std::strcmp(key, "recordnetlog") || !std::strcmp(key, "playnetlog") ||
                           !std::strcmp(key, "playinput");
        if (!known || i + 1 >= argc || !argv[i + 1])
            continue;
        // Taking the value here keeps it from being read as a key: in "-port -slots 8" the port
        // becomes 0 and the 8 is passed over as unknown.
        const char* value = argv[++i];

        if (!std::strcmp(key, "join")) {
            std::string address, extra;
            splitJoinLink(value, targets.urlSchemeLength, address, extra);
            if (targets.joinAddress)
                *targets.joinAddress = address;
            if (targets.joinExtra)
                *targets.joinExtra = extra;
            if (targets.steamMode)
                *targets.steamMode = true;
            if (targets.useSteam)
                *targets.useSteam = true;
            std::printf("### SHELL JOINING SERVER %s ##\n", address.c_str());
        } else if (!std::strcmp(key, "ip")) {
            std::printf("### Server ip address argument no longer in use, address will not be set \n");
        } else if (!std::strcmp(key, "port")) {
            setNumber(targets.port, value, "### Setting serverPort to %i \n");
        } else if (!std::strcmp(key, "slots")) {
            setNumber(targets.maxPlayers, value, "### Setting maxPlayers to %i \n");
        } else if (!std::strcmp(key, "resslots")) {
            setNumber(targets.reservedSlots, value, "### Setting reservedSlots to %i \n");
        } else if (!std::strcmp(key, "spectatorslots")) {
            setNumber(targets.spectatorSlots, value, "### Setting spectatorSlots to %i \n");
        } else if (!std::strcmp(key, "recordnetlog")) {
            if (targets.recordNetlog)
                *targets.recordNetlog = value;
        } else if (!std::strcmp(key, "playnetlog")) {
            if (targets.playNetlog)
                *targets.playNetlog = value;
        } else if (!std::strcmp(key, "playinput")) {
            if (targets.playInput)
                *targets.playInput = value;
        } else if (!std::strcmp(key, "password")) {
            if (targets.password)
                *targets.password = value;
            // The password itself is never shown.
            std::printf("### Setting server password (%s)\n", *value ? "set" : "empty");
        }
    }
    std::fflush(stdout);
}
