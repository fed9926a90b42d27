#pragma once
// The server browser's list work that needs no window: the sort orders, the
// instant search, the rows with their icons and colours, the filter clauses
// of the list request, quick join's choice and the favourites file. All of it
// works on lists the caller owns, so it runs on any thread; the browser
// builds off the main thread what it can and swaps the result in at once.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "security/Seclev.h" // lowerAscii
#include "web/APIRecords.h"

class ServerBlockList;

// Sort box indexes.
enum ServerSort : s32
{
    SortByPing = 0,
    SortByPlayerCount = 1,
    SortByGameMode = 2,
    SortByMapSize = 3,
    SortByServerName = 4,
    SortFavouritesOnly = 5,
    ServerSortCount = 6
};

// Comparators of the list (a sorts before b); the rows are shown in the
// reverse of the list's order.
bool CompareByPing(const APIServer& a, const APIServer& b);
bool CompareByPlayerCount(const APIServer& a, const APIServer& b);
bool CompareByGameMode(const APIServer& a, const APIServer& b);
bool CompareByMapSize(const APIServer& a, const APIServer& b);
bool CompareByServerName(const APIServer& a, const APIServer& b);
// The text order: bytes as signed 8-bit numbers, A-Z lower-cased; true when
// a sorts first (the greater byte at the first difference, or the shorter of
// a text and its prefix).
bool textSortsFirst(const std::string& a, const std::string& b);

// Sorts the list in place, stably, by a sort index (other indexes and the
// favourites order leave it as it is).
void sortServers(std::vector<APIServer>& servers, s32 sortIndex);

// The entries of a list answer, in its order, sorted by a sort index. With
// old pings, a server listed before keeps its ping.
std::vector<APIServer> buildReceivedList(const APIServerList* reply, const std::map<u64, s16>* oldPings,
                                         s32 sortIndex);

// Whether a listed server passes the search (already lower-cased; empty
// passes everything): name, description, address or game mode contain it,
// or a player's name equals it.
bool serverMatchesSearch(const APIServer& server, const std::string& lowerSearch);

// Official servers (address key); none unless an installation lists them.
std::set<u64>& officialServers();

// One row of the list as the browser shows it.
struct ServerRow
{
    u64 key = 0;            // the server's address key (serverAddressKey)
    std::string name;       // UTF-8
    s32 icons[6] = {-1, -1, -1, -1, -1, -1};
    u32 colour = 0xFFFFFFFF; // every colour type
    u32 textColour = 0;      // the text colour type; 0: not set
    u16 players = 0;
};
// The six icons of a server's row: star, verified mods, ping, fullness, game
// mode and password.
void serverRowIcons(const APIServer& server, bool favourite, s32 icons[6]);
s32 gameModeIcon(const std::string& gameMode);

struct ServerRows
{
    std::vector<ServerRow> rows; // in display order (the list's reverse)
    u32 playerTotal = 0;         // 16-bit arithmetic as the caption shows it
};
// The rows of a sorted list that pass the search; with the favourites order
// only favourites are shown.
ServerRows buildServerRows(const std::vector<APIServer>& sorted, s32 sortIndex, const std::string& lowerSearch,
                           const std::set<u64>& favourites);

// The filter state a list request is made of.
struct ServerFilters
{
    s32 modded = 2;       // 0 without, 1 with, 2 any
    s32 password = 2;
    std::string gameMode; // untranslated name; empty or "All Gamemodes": any
    s32 lower = 0;        // player percentage bounds
    s32 upper = 100;
    s32 quickJoinMode = 0;
};
// The game mode a quick-join mode asks for ("" for none).
std::string quickJoinGameMode(s32 quickJoinMode);
// Applies the quick-join presets (modes 1 to 7) to the filter state.
void applyQuickJoinPresets(ServerFilters& filters);
// The comma-separated filter clauses of the list request (never empty).
// Texts in clauses are JSON-escaped; the web client percent-encodes the
// whole list for the query.
std::string serverListFilters(const ServerFilters& filters);
// A text as a JSON string's content (quotes, backslashes and control bytes escaped).
std::string jsonEscape(const std::string& text);

// Quick join's choice: the servers, in order, it would join (the first one
// is joined). Candidates ping below 200 (as u16), are not full and are not
// blocked; ordered by ping from the highest, then by fewer players; first
// those with players that the size preference accepts, else any it accepts.
std::vector<APIServer> chooseQuickJoin(const std::vector<APIServer>& servers, s32 sizePreference,
                                       const ServerBlockList* blockList);
bool sizePreferenceAccepts(s32 sizePreference, u16 currentPlayers);

// The favourites file: one server a line as "address:port". Lines of the
// older form without a separator are taken only where the split is
// unambiguous. A missing file reads as empty.
std::set<u64> readFavourites(const std::string& path);
// Writes the file through a temporary file that replaces it; false on failure.
bool writeFavourites(const std::string& path, const std::set<u64>& favourites);
// "a.b.c.d:port" of a key.
std::string serverKeyText(u64 key);
// Parses "a.b.c.d:port" (or the older unambiguous form); false otherwise.
bool parseServerKey(const std::string& line, u64& key);
