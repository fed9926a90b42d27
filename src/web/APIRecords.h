#pragma once
// The records the web API client fills: the header every result begins with,
// the player-info result and the compact account record, the server record
// and the browser entry built from it, the ban flags of one account, and the
// small token and truth results.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "security/PlayerBanFlags.h"

namespace Json {
class Value;
}
struct JsonSpan;

struct APIResponse
{
    virtual ~APIResponse() = default;
    s32 requestId = -1;
    std::string body;
    s32 httpCode = 404;
    bool success = false;
    s32 curlCode = 0;
    std::string statusMessage = "response object not found or missing";
    s32 statusSubCode = 1;
    u64 userData = 0;
};

struct APIPlayerInfoResponse : APIResponse
{
    std::string username;
    bool banned = false;
    bool active = false;
    bool termsAccepted = false;
    bool receiveEmails = false;
    u32 regUnixTime = 0;
    std::string banReason;
    std::string banExpiration;
    s16 role = 0;
    f64 rating = 0.0;
    // The account's gold (premium) flag, its support tier (0 to 255; a value
    // outside that range reads as 0) and its old-gold flag.
    bool gold = false;
    s16 supportTier = 0;
    bool oldGold = false;
};

// The compact account record; scripts see it as APIPlayer.
struct APIPlayerInfo
{
    APIPlayerInfo() = default;
    explicit APIPlayerInfo(const APIPlayerInfoResponse& response);
    std::string username;
    bool banned = false;
    bool active = false;
    bool termsAccepted = false;
    u32 registrationTime = 0;
    std::string banReason;
    std::string banExpiration;
    s16 role = 0;
    bool gold = false;
    s16 supportTier = 0;
    bool oldGold = false;
};

struct APIServerRecord : APIResponse
{
    bool password = false;
    bool DNCycle = false;
    bool connectable = false;
    bool usingMods = false;
    bool modsVerified = false;
    std::string name;
    std::string description;
    std::string lastUpdate;
    std::string firstSeen;
    u16 maxPlayers = 0;
    u16 currentPlayers = 0;
    s16 ping = -2;
    std::string gameMode;
    u16 build = 0;
    u16 port = 0;
    std::string IPv4Address;
    u16 mapW = 0;
    u16 mapH = 0;
    u16 gameState = 0;
    u16 DNState = 0;
    std::vector<std::string> playerList;
    s32 reservedPlayers = 0;
    s32 spectatorPlayers = 0;
    s32 maxSpectatorPlayers = 0;
    std::string mapName;
};

// Servers a list answer is read for at most: a service listing more (a few
// megabytes of empty entries would otherwise become millions of records)
// gets its first ones read and the rest counted.
constexpr size_t kMaxListedServers = 10000;
// The line that says a list answer was cut at the bound.
std::string serverListCutLine(size_t beyond);

struct APIServerList : APIResponse
{
    std::vector<APIServerRecord> servers;
    // Entries of the answer beyond kMaxListedServers, not read.
    size_t beyondBound = 0;
};

// A texture the video driver made from a server's minimap (ServerBrowserSupport.h).
struct MinimapTexture;

// One entry of the server browser.
struct APIServer
{
    APIServer() = default;
    explicit APIServer(const APIServerRecord& record);
    bool password = false;
    bool DNCycle = false;
    bool connectable = false;
    bool usingMods = false;
    bool modsVerified = false;
    std::string serverName;
    std::string description;
    std::string lastUpdate;
    std::string firstSeen;
    u16 maxPlayers = 0;
    u16 currentPlayers = 0;
    s16 ping = -2;
    std::string gameMode;
    u16 build = 0;
    u16 serverPort = 0;
    std::string serverAddress;
    std::string serverIPv4Address;
    u16 mapW = 0;
    u16 mapH = 0;
    u16 gameState = 0;
    u16 DNState = 0;
    s32 reservedPlayers = 0;
    s32 spectatorPlayers = 0;
    s32 maxSpectatorPlayers = 0;
    std::vector<APIPlayerInfo> players;

    // The server's minimap as PNG bytes (none until a load stored them, under
    // the server-list mutex) and the texture made from them at the first
    // draw (shared by the copies of the entry).
    std::vector<u8> minimapData;
    size_t minimapSize = 0;
    std::shared_ptr<MinimapTexture> minimapTexture;
    // Which store of bytes these are (0: none): the texture made of them is
    // found again by it. The bytes made no texture (or nothing draws here):
    // not tried again.
    u64 minimapGeneration = 0;
    bool minimapRefused = false;

    // Bits 0-31: the IPv4 address (first octet lowest), bits 32-47: the port.
    u64 getAddressKey() const;
    // Starts loading the minimap in the background when it is missing.
    void loadMinimap();
    // Draws the part of the minimap at framePos of size dim at pos, scaled.
    void drawMinimap(const Vec2f& pos, const Vec2f& framePos, const Vec2f& dim, f32 scale);
    // The texture's size in pixels; (0, 0) without one.
    Vec2f getMinimapDim() const;
};

struct APIBanFlagsResponse : APIResponse
{
    std::set<std::string> current;
    std::set<std::string> all;
};


struct APITokenResponse : APIResponse
{
    std::string token;
};

struct APIBoolResponse : APIResponse
{
    bool result = false;
};

// The web service's record of a registered mod.
struct APIModInfo : APIResponse
{
    bool fullRestricted = false;
    bool clientRestricted = false;
    bool serverRestricted = false;
    bool downloadAvailable = false;
    std::string developer;
    std::string nameURL;
    std::string description;
    std::string devType;
    std::string modID;
    std::string name;
    std::string registered;
    u32 gameID = 0;
};
// Reads "modInfo" of a reply; members of another type give the defaults.
void readModInfoReply(const Json::Value& reply, APIModInfo& record);

// Reads the player fields of one account object into `record`.
void parsePlayerInfo(const Json::Value& object, APIPlayerInfoResponse& record);
// Unwraps "playerInfo" (else "playerInfoPrivate") and reads the account when
// it names a user; other replies leave the player fields as they were.
void readPlayerInfoReply(const Json::Value& reply, APIPlayerInfoResponse& record);
// Reads "playerBanFlags" (or the reply itself): "current" and "all".
void readBanFlagsReply(const Json::Value& reply, APIBanFlagsResponse& record);
// Reads "serverList" into `list.servers`.
void readServerListReply(const Json::Value& reply, APIServerList& list);
// The same for a reply parsed apart from its list (parseJsonReplyApartFrom
// with "serverList"): the list's elements are read from `text` one at a time.
void readServerListReply(const Json::Value& reply, const std::string& text, APIServerList& list);
// Calls `take` with each object element of the reply's "serverList", the
// first kMaxListedServers of them; read from `text` one at a time when the
// list lies there (`list` not empty), else from the parsed reply. Returns
// the object elements beyond the bound, which are counted, not read.
size_t forEachListedServer(const Json::Value& reply, const std::string& text, const JsonSpan& list,
                           const std::function<void(const Json::Value& object)>& take);
// Reads one server object; a value that is no object gives the defaults.
APIServerRecord readServerRecord(const Json::Value& object);
