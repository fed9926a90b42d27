#pragma once
// What the server keeps for each connected peer. A peer is either still
// joining (it has a join record) or admitted (it has a player and a pump);
// the tag says which, so a join packet from an admitted peer is never read
// into a join record and a player is never taken for one.
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "console/RateBoundedLine.h"
#include "net/session/PacketType.h"

struct _ENetPeer;
class CPlayer;

// States of a join record.
enum JoinState : u32 {
    JOIN_CREATED = 0,
    JOIN_SECURITY_SENT = 1,
    JOIN_ACCOUNT_CHECK = 2,
    JOIN_CLEARED = 3,
    JOIN_RESOURCES_SENT = 4,
    JOIN_CACHES_SENT = 5,
    JOIN_SCRIPTS_SENT = 6,
    JOIN_SENDING_FILES = 7,
    JOIN_REFUSED = 255,
};

// The join record of a connected peer that is not yet a player.
struct SecurityData
{
    _ENetPeer* peer = nullptr;
    u32 key = 0;
    std::string name;
    std::string token;
    u32 pending = 0;
    bool rcon = false;
    bool gold = false;
    bool guard = false;
    bool dev = false;
    bool tester = false;
    u8 tier = 0;
    bool oldGold = false;
    bool banFlagsArrived = false;
    bool infoArrived = false;
    // True only when the account service confirmed the token: without it the
    // user name is a claim, and nothing listed under that name applies.
    bool tokenVerified = false;
    s32 status = 0;
    // The reason a join that times out while its account is checked is given:
    // the service did not answer, or did not confirm the token.
    u8 accountTimeoutReason = DISCONNECT_NOT_AUTHORISED;
    // The account check on its way (0: none).
    u64 accountTicket = 0;
    u32 state = JOIN_CREATED;
    u32 hwid = 0;
    std::vector<std::string> missingFiles;
    // How many of missingFiles have been handed to the file transfer: it
    // sends a bounded number to a peer at once, the rest as those go out.
    size_t missingFilesQueued = 0;
};

// Counts the console lines that bad input from one peer prints, so that a
// flood of bad packets prints a bounded number of lines a second.
using BadInputLines = LinesASecond;

// What one player may make the server do of one kind of request: a burst,
// then a steady rate. A sender over it is told once, until it has been quiet
// long enough for the whole burst to come back.
struct RequestBudget
{
    RequestBudget(u32 burst, u32 millisecondsPerRequest)
        : burst(burst), millisecondsPerRequest(millisecondsPerRequest), left(burst)
    {
    }
    u32 burst;
    u32 millisecondsPerRequest;
    u32 left;
    u64 refilledMs = 0;
    bool started = false;
    bool told = false;
    // True when one more request may be taken now (nowMs: a steady clock).
    bool take(u64 nowMs);
};

// The chat lines one player may make the server relay.
struct ChatBudget : RequestBudget
{
    static constexpr u32 kBurstLines = 10;
    static constexpr u32 kMillisecondsPerLine = 500;
    ChatBudget() : RequestBudget(kBurstLines, kMillisecondsPerLine) {}
};

// The spawn requests (packet 7) of one player the server takes: each runs
// the rules' spawn hook and is answered.
struct SpawnRequestBudget : RequestBudget
{
    static constexpr u32 kBurstRequests = 10;
    static constexpr u32 kMillisecondsPerRequest = 250;
    SpawnRequestBudget() : RequestBudget(kBurstRequests, kMillisecondsPerRequest) {}
};

// The player info updates (packet 21: team changes, names, looks) of one
// player the server takes: each may run the rules' team hook and goes to
// every player.
struct PlayerInfoBudget : RequestBudget
{
    static constexpr u32 kBurstUpdates = 10;
    static constexpr u32 kMillisecondsPerUpdate = 500;
    PlayerInfoBudget() : RequestBudget(kBurstUpdates, kMillisecondsPerUpdate) {}
};

struct PeerLink
{
    enum class Kind { Joining, Admitted };
    Kind kind = Kind::Joining;
    _ENetPeer* peer = nullptr;
    SecurityData* join = nullptr; // while joining
    CPlayer* player = nullptr;    // once admitted
    void* pump = nullptr;         // once admitted: the replication side's pump
    u32 connectId = 0;
    u32 address = 0;
    u16 port = 0;
    u64 connectTick = 0;
    // When it connected (netNowMs), and whether it has sent a packet since.
    u64 connectMs = 0;
    bool heardFrom = false;
    // Admitted: when its map last went out (the map answer's deadline runs from it).
    u64 mapSentTick = 0;
    // Set once the session dropped the peer: what else it sent is ignored.
    bool dropping = false;
    BadInputLines lines;
    ChatBudget chat;
    SpawnRequestBudget spawnRequests;
    PlayerInfoBudget playerInfoUpdates;
};
