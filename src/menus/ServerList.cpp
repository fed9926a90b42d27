/*
 * Turns the web service's reply into the rows a server list shows, writes the filter text of the
 * request, picks servers for quick join and keeps the favourites file. buildReceivedList copies
 * the reply, carries over known pings and sorts; buildServerRows then takes that sorted list,
 * drops what the search or the favourites order excludes and reverses the rest. The comparators
 * therefore put first what ends up lowest on screen. A server is identified by its address key,
 * which links old pings, favourites, official servers and blocked servers. The set behind
 * officialServers is shared by callers, so it must be filled before lists are built on several
 * threads.
 */
#include "menus/ServerList.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "web/APIClient.h"
#include "web/ServerBlockList.h"

namespace {

// Changes A-Z only and ignores the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
char lowerByte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the haystack is lower-cased here; a needle that still holds a capital letter can never
// match.
bool contains(const std::string& haystack, const std::string& lowerNeedle)
{
    return lowerAscii(haystack).find(lowerNeedle) != std::string::npos;
}

// Favourites beyond this many lines are not read (the file is ours, but a
// broken one must not make the browser slow).
constexpr size_t kMaxFavouriteLines = 100000;
// The longest key text, four three-digit octets with a five-digit port, takes 21 bytes, so 64
// leaves ample room.
constexpr size_t kMaxFavouriteLineBytes = 64;

} // namespace

// The greater byte wins because the rows are reversed for display: "beta" precedes "alpha" in the
// list, so "alpha" is shown above it. Bytes from 0x80 up count as negative, which puts names
// starting with them last in the list and at the top of the screen.
bool textSortsFirst(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<signed char>(lowerByte(a[i]));
        const auto y = static_cast<signed char>(lowerByte(b[i]));
        if (x != y)
            return x > y;
    }
    // Equal texts give false in both directions, which std::stable_sort requires of its
    // comparison.
    return a.size() < b.size();
}

// The cast turns a negative ping into a large number: -1 becomes 65535, precedes 300 in the list
// and is shown below it.
bool CompareByPing(const APIServer& a, const APIServer& b) { return u16(a.ping) > u16(b.ping); }
bool CompareByPlayerCount(const APIServer& a, const APIServer& b) { return a.currentPlayers < b.currentPlayers; }
bool CompareByGameMode(const APIServer& a, const APIServer& b) { return textSortsFirst(a.gameMode, b.gameMode); }
bool CompareByMapSize(const APIServer& a, const APIServer& b)
{
    // The sides are widened before they are multiplied, so 400 by 400 compares as 160000 instead
    // of being cut to 16 bits. Maps of equal area tie, whatever their shape.
    return u32(a.mapW) * u32(a.mapH) < u32(b.mapW) * u32(b.mapH);
}
bool CompareByServerName(const APIServer& a, const APIServer& b)
{
    return textSortsFirst(a.serverName, b.serverName);
}

void sortServers(std::vector<APIServer>& servers, s32 sortIndex)
{
    bool (*less)(const APIServer&, const APIServer&) = nullptr;
    switch (sortIndex) {
    case SortByPing: less = CompareByPing; break;
    case SortByPlayerCount: less = CompareByPlayerCount; break;
    case SortByGameMode: less = CompareByGameMode; break;
    case SortByMapSize: less = CompareByMapSize; break;
    case SortByServerName: less = CompareByServerName; break;
    // The favourites order sorts by name here; leaving out the other servers is the work of
    // buildServerRows.
    case SortFavouritesOnly: less = CompareByServerName; break;
    default: return;
    }
    // Being stable, the sort keeps servers that tie in the order they had before.
    std::stable_sort(servers.begin(), servers.end(), less);
}

// A null reply gives an empty list, and entries beyond kMaxListedServers are dropped before any
// sorting, so the reply's own order decides which ones stay.
std::vector<APIServer> buildReceivedList(const APIServerList* reply, const std::map<u64, s16>* oldPings,
                                         s32 sortIndex)
{
    std::vector<APIServer> out;
    if (!reply)
        return out;
    const size_t count = std::min(reply->servers.size(), kMaxListedServers);
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const APIServerRecord& record = reply->servers[i];
        out.emplace_back(record);
        if (oldPings) {
            // Servers are matched by address key, so one that was renamed still keeps its ping.
            // One missing from the map keeps the value its record gave it.
            const auto found = oldPings->find(serverAddressKey(out.back()));
            if (found != oldPings->end())
                out.back().ping = found->second;
        }
    }
    // Sorting has to follow the copying of old pings, because SortByPing reads them.
    sortServers(out, sortIndex);
    return out;
}

bool serverMatchesSearch(const APIServer& server, const std::string& lowerSearch)
{
    if (lowerSearch.empty())
        return true;
    if (contains(server.serverName, lowerSearch) || contains(server.description, lowerSearch) ||
        contains(server.serverIPv4Address, lowerSearch) || contains(server.gameMode, lowerSearch))
        return true;
    // A player's name must match whole: "bob" finds the server where Bob plays, but not one where
    // only Bobby does.
    for (const APIPlayerInfo& player : server.players)
        if (lowerAscii(player.username) == lowerSearch)
            return true;
    return false;
}

// The set is created empty on first use and handed out by reference, so a key added to it colours
// the server in the next rows built.
std::set<u64>& officialServers()
{
    static std::set<u64> keys;
    return keys;
}

// Names are compared exactly, case included: "CTF" gives 13, while "ctf", an empty name or any
// other unlisted mode gives 17.
s32 gameModeIcon(const std::string& mode)
{
    if (mode == "CTF" || mode == "Capture the Flag" || mode == "Rapid Capture the Flag")
        return 13;
    if (mode == "Rapid WAR" || mode == "WAR")
        return 14;
    if (mode == "Creative Mode")
        return 15;
    if (mode == "Team Deathmatch" || mode == "Rapid Team Deathmatch" || mode == "TDM")
        return 16;
    if (mode == "Zombie Fortress")
        return 18;
    if (mode == "TTH" || mode == "Take the Halls")
        return 20;
    if (mode == "Challenge" || mode == "Challenges")
        return 21;
    return 17;
}

void serverRowIcons(const APIServer& server, bool favourite, s32 icons[6])
{
    icons[0] = favourite ? 0 : 1;
    // Both flags are needed; a modded server whose mods are not verified shows no icon here,
    // though buildServerRows still colours its row.
    icons[1] = (server.usingMods && server.modsVerified) ? 28 : -1;
    const s16 ping = server.ping;
    // The upper bounds are inclusive: 50 gives 3 and 51 gives 4. The ping is read as signed here,
    // so zero and negative values give no icon.
    icons[2] = ping <= 0 ? -1 : ping <= 50 ? 3 : ping <= 100 ? 4 : ping <= 200 ? 5 : ping <= 350 ? 6 : 7;
    // The full test comes first, so a server with no slots and no players counts as full, not as
    // empty.
    if (server.currentPlayers >= server.maxPlayers) {
        icons[3] = 12;
    } else if (server.currentPlayers == 0) {
        icons[3] = 8;
    } else {
        // For 32 slots, 10 players give 0.31 and icon 9, 16 give 0.5 and icon 10, and 24 give 0.75
        // and icon 11.
        const f32 r = f32(server.currentPlayers) / std::max(f32(server.maxPlayers), 1.0f);
        icons[3] = r < 0.33f ? 9 : r < 0.66f ? 10 : 11;
    }
    icons[4] = gameModeIcon(server.gameMode);
    icons[5] = server.password ? 2 : -1;
}

ServerRows buildServerRows(const std::vector<APIServer>& sorted, s32 sortIndex, const std::string& lowerSearch,
                           const std::set<u64>& favourites)
{
    ServerRows out;
    out.rows.reserve(sorted.size());
    u16 total = 0;
    for (const APIServer& server : sorted) {
        const u64 key = serverAddressKey(server);
        const bool favourite = favourites.count(key) != 0;
        if (sortIndex == SortFavouritesOnly && !favourite)
            continue;
        if (!serverMatchesSearch(server, lowerSearch))
            continue;
        ServerRow row;
        row.key = key;
        row.name = server.serverName;
        serverRowIcons(server, favourite, row.icons);
        // An official server keeps its own colours even when it uses mods; a row that is neither
        // keeps the defaults of ServerRow.
        if (officialServers().count(key)) {
            row.colour = 0xFFFFFFD2;
            row.textColour = 0xFFFFEE73;
        } else if (server.usingMods) {
            row.colour = 0xFFD2E6FF;
            row.textColour = 0xFFAFFBFF;
        }
        row.players = server.currentPlayers;
        // The sum wraps at 16 bits: 65530 and 10 more players make 4. Only servers that passed
        // both tests above are counted.
        total = static_cast<u16>(total + server.currentPlayers);
        out.rows.push_back(std::move(row));
    }
    // Each row goes on top of the rows before it.
    std::reverse(out.rows.begin(), out.rows.end());
    out.playerTotal = total;
    return out;
}

std::string jsonEscape(const std::string& text)
{
    static const char* const hex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    // Read as unsigned, bytes from 0x80 up do not fall below 0x20, so UTF-8 text is copied as it
    // is.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Modes 1 and 7 fall to the default and so ask for no particular game mode.
std::string quickJoinGameMode(s32 mode)
{
    switch (mode) {
    case 2: return "CTF";
    case 3: return "TTH";
    case 4: return "Team Deathmatch";
    case 5: return "Sandbox";
    case 6: return "Challenge";
    default: return "";
    }
}

void applyQuickJoinPresets(ServerFilters& filters)
{
    const s32 mode = filters.quickJoinMode;
    if (mode < 1 || mode > 7)
        return;
    // Mode 7 asks for modded servers, the other modes take either kind, and all seven exclude
    // servers with a password. Outside 1 to 7 the player's own filters stay.
    filters.modded = mode == 7 ? 1 : 2;
    filters.password = 0;
}

namespace {
std::string fraction(s32 percent)
{
    // Six significant digits, as a stream writes a double by default.
    char text[32];
    // Six digits hide the error of the float division: 33 is written as 0.33 and 100 as 1.
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(static_cast<f32>(percent) / 100.0f));
    return text;
}
} // namespace

// Each clause ends with a comma and the last comma is removed at the end. A lower bound of 25 and
// an upper one of 75 give a "ge" clause with 0.25 followed by an "le" clause with 0.75.
std::string serverListFilters(const ServerFilters& filters)
{
    std::string out;
    if (filters.modded != 2)
        out += "{\"field\":\"usingMods\",\"op\":\"eq\",\"value\":" + std::to_string(filters.modded) + "},";
    if (filters.password != 2)
        out += "{\"field\":\"password\",\"op\":\"eq\",\"value\":" + std::to_string(filters.password) + "},";
    std::string mode;
    // Any quick-join mode other than 0 replaces the chosen game mode, even when it names none
    // itself.
    if (filters.quickJoinMode == 0)
        mode = filters.gameMode == "All Gamemodes" ? std::string() : filters.gameMode;
    else
        mode = quickJoinGameMode(filters.quickJoinMode);
    if (!mode.empty())
        out += "{\"field\":\"gameMode\",\"op\":\"eq\",\"value\":\"" + jsonEscape(mode) + "\"},";
    const bool quick = filters.quickJoinMode != 0;
    // This clause is written in every case, with 0 when there is no lower bound, so the pop_back
    // below always has a comma to remove.
    out += "{\"field\":\"playerPercentage\",\"op\":\"ge\",\"value\":" +
           ((quick || filters.lower <= 0) ? std::string("0") : fraction(filters.lower)) + "},";
    // An upper bound of 100 means no limit and adds no clause; quick join ignores both bounds.
    if (!quick && filters.upper <= 99)
        out += "{\"field\":\"playerPercentage\",\"op\":\"le\",\"value\":" + fraction(filters.upper) + "},";
    out.pop_back();
    return out;
}

// The ranges meet without a gap: 7 players fit preference 1, 8 and 20 fit 2, and 21 fits 3. Other
// values accept any number.
bool sizePreferenceAccepts(s32 preference, u16 players)
{
    switch (preference) {
    case 1: return players < 8;
    case 2: return players >= 8 && players <= 20;
    case 3: return players > 20;
    default: return true;
    }
}

std::vector<APIServer> chooseQuickJoin(const std::vector<APIServer>& servers, s32 sizePreference,
                                       const ServerBlockList* blockList)
{
    std::vector<APIServer> candidates;
    for (const APIServer& server : servers)
        if (u16(server.ping) < 200 && server.currentPlayers < server.maxPlayers &&
            !(blockList && blockList->isBlocked(serverAddressKey(server))))
            candidates.push_back(server);
    // The second stable sort decides and the first only breaks its ties. Pings 150, 40 and 150
    // with 5, 9 and 2 players come out as 150 with 2, 150 with 5, then 40 with 9.
    std::stable_sort(candidates.begin(), candidates.end(), CompareByPlayerCount);
    std::stable_sort(candidates.begin(), candidates.end(), CompareByPing);
    std::vector<APIServer> chosen;
    for (const APIServer& server : candidates)
        if (server.currentPlayers > 0 && sizePreferenceAccepts(sizePreference, server.currentPlayers))
            chosen.push_back(server);
    // This pass can add only empty servers, as fitting ones with players were taken above.
    // Preferences 2 and 3 refuse those too, so for them the result stays empty.
    if (chosen.empty())
        for (const APIServer& server : candidates)
            if (sizePreferenceAccepts(sizePreference, server.currentPlayers))
                chosen.push_back(server);
    return chosen;
}

std::string serverKeyText(u64 key)
{
    // The low 32 bits hold the address with its first octet in the lowest byte, and the port sits
    // in the 16 bits above. A low word of 0x04030201 reads as the octets 1, 2, 3 and 4.
    const u32 address = static_cast<u32>(key & 0xFFFFFFFFu);
    const u16 port = static_cast<u16>((key >> 32) & 0xFFFFu);
    return std::to_string(address & 0xFF) + "." + std::to_string((address >> 8) & 0xFF) + "." +
           std::to_string((address >> 16) & 0xFF) + "." + std::to_string(address >> 24) + ":" +
           std::to_string(port);
}

namespace {
bool parsePort(const std::string& text, u16& port)
{
    // Five digits at most keep the value far from overflowing. Refusing a leading zero gives each
    // port one spelling, which also rules out wrong splits of the older form.
    if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0'))
        return false;
    u32 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + u32(c - '0');
    }
    if (value == 0 || value > 65535)
        return false;
    port = static_cast<u16>(value);
    return true;
}
} // namespace

// The key is written only on success. A line with a colon is judged by that form alone and never
// tried as the older one.
bool parseServerKey(const std::string& line, u64& key)
{
    if (line.empty() || line.size() > kMaxFavouriteLineBytes)
        return false;
    u16 port = 0;
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
        const std::string address = line.substr(0, colon);
        if (!isDottedQuad(address) || !parsePort(line.substr(colon + 1), port))
            return false;
        key = serverAddressKey(address, port);
        return true;
    }
    // The older form: the address immediately followed by the port. Taken
    // only when exactly one split gives an address and a port.
    const size_t lastDot = line.rfind('.');
    if (lastDot == std::string::npos)
        return false;
    int found = 0;
    u64 candidate = 0;
    // The last octet takes one to three digits and leaves at least one for the port. After the
    // last dot, "10080" splits only as 100 and 80, since the other ports would start with a zero;
    // "1234567" fits as 12 and 34567 or 123 and 4567, so it is refused.
    for (size_t cut = lastDot + 2; cut < line.size() && cut <= lastDot + 4; ++cut) {
        const std::string address = line.substr(0, cut);
        if (isDottedQuad(address) && parsePort(line.substr(cut), port)) {
            ++found;
            candidate = serverAddressKey(address, port);
        }
    }
    if (found != 1)
        return false;
    key = candidate;
    return true;
}

std::set<u64> readFavourites(const std::string& path)
{
    std::set<u64> out;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return out;
    // Read in pieces, never more than the lines taken could fill: a line
    // longer than any key is skipped as it streams past, never kept whole.
    const size_t mostBytes = kMaxFavouriteLines * (kMaxFavouriteLineBytes + 2);
    std::string line;
    bool tooLong = false;
    size_t lines = 0, total = 0;
    // Ends one line: text from a NUL byte on is cut off, and a line that does not parse is skipped
    // but still counts towards the limit. Repeated servers merge in the set.
    auto endLine = [&] {
        ++lines;
        const size_t nul = line.find('\0');
        if (nul != std::string::npos)
            line.resize(nul);
        u64 key = 0;
        if (!tooLong && parseServerKey(line, key))
            out.insert(key);
        line.clear();
        tooLong = false;
    };
    char buffer[4096];
    while (lines < kMaxFavouriteLines && total < mostBytes) {
        // The smaller of the buffer and the remaining allowance is read, so the total never passes
        // 100000 times 66 bytes.
        const size_t got = std::fread(buffer, 1, std::min(sizeof(buffer), mostBytes - total), file);
        if (got == 0)
            break;
        total += got;
        for (size_t i = 0; i < got && lines < kMaxFavouriteLines; ++i) {
            if (buffer[i] == '\n') {
                endLine();
            } else if (!tooLong) {
                line += buffer[i];
                // A line of exactly 64 bytes is still kept. At the 65th its text is dropped, and
                // the flag discards the rest up to the newline.
                if (line.size() > kMaxFavouriteLineBytes) {
                    tooLong = true;
                    line.clear();
                }
            }
        }
    }
    // The last line may lack its newline and would otherwise be lost.
    if (lines < kMaxFavouriteLines && (!line.empty() || tooLong))
        endLine();
    std::fclose(file);
    return out;
}

bool writeFavourites(const std::string& path, const std::set<u64>& favourites)
{
    std::error_code error;
    const std::filesystem::path target(path);
    // A failure here is not checked, because the temporary file then cannot be created and the
    // function returns false anyway.
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), error);
    // A temporary of our own, made anew beside the file (never one that
    // someone placed there, nor a link that leads elsewhere).
    std::string temporary = path + ".XXXXXX";
    // mkstemp writes the name it chose over the six X's, so from here on the string names the real
    // file. Being in the target's directory, it can replace the target by a plain rename.
    const int fd = ::mkstemp(&temporary[0]);
    if (fd < 0)
        return false;
    std::string text;
    for (u64 key : favourites)
        text += serverKeyText(key) + '\n';
    bool written = true;
    // A write may take only part of the text, so the loop goes on from where it stopped. An
    // interrupted call is repeated; any other failure ends the loop.
    for (size_t at = 0; at < text.size() && written;) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n > 0)
            at += size_t(n);
        else if (!(n < 0 && errno == EINTR))
            written = false;
    }
    // Closing can report an error that the writes did not, so it must succeed before the old file
    // is replaced.
    if (::close(fd) != 0)
        written = false;
    // Only a complete file takes the target's place; after a failure the previous favourites
    // remain.
    if (written)
        std::filesystem::rename(temporary, target, error);
    if (!written || error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}
