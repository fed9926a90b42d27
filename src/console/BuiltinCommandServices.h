#pragma once
// What the built-in console commands read and do above the console: the
// network session, the world, its map, rules and players, the net objects.
// The game module fills it in at start-up (app/BuiltinCommandWiring.cpp). A
// service left empty stands for "not there": no server or client host, no
// map, no player manager, no net objects.
#include <functional>
#include <string>
#include <vector>

#include "app/CoreTypes.h"

class CConsoleOutput;

// One player as the listing commands show him.
struct PlayerListing
{
    std::string username;
    std::string characterName;
    u16 netId = 0;
    bool bot = false;
    bool local = false;
    // The player has a network peer; the figures below are the peer's.
    bool hasPeer = false;
    // The peer's IPv4 address as dotted text.
    std::string address;
    // The hardware id as stored (the listings show it plus 100).
    u32 hwid = 0;
    // The peer's packet loss and its variance (65536 stands for all lost).
    u32 packetLoss = 0;
    u32 packetLossVariance = 0;
};

// One live net object as netobjects shows it.
struct NetObjectListing
{
    std::string factoryName;
    u16 netId = 0;
    u8 netClass = 0;
    bool removed = false;
};

struct BuiltinCommandServices
{
    // Sides: the network session has a server host / a client host.
    std::function<bool()> isServer;
    std::function<bool()> isClient;
    // The game module's build number.
    std::function<s32()> gameVersion;

    // Network session.
    // A client host with a pump to its server.
    std::function<bool()> hasServerConnection;
    // Sends a remote-console line to the server.
    std::function<void(const std::string& line)> sendRcon;
    // Ends any client and server session, then connects to "host:port" or "host".
    std::function<void(const std::string& address)> connect;
    // Sends a text to every connected player.
    std::function<void(const std::string& text)> sendMessageToAll;
    // Queues a file (relative to the data directory) for every moderator.
    std::function<void(const std::string& fileName)> sendFileToModerators;
    // Drops the first queued remote "/nextmap" or "/loadmap" line, when a
    // TCP remote console exists.
    std::function<void()> dropPendingMapCommand;

    // World.
    std::function<bool()> hasMap;
    // The name of the world's map.
    std::function<std::string()> mapName;
    // The best file match for a map name ("" for none).
    std::function<std::string(const std::string& name)> findMapFile;
    // Loads the named map for the world ("" starts the next map of the cycle).
    std::function<void(const std::string& name)> loadMap;
    // The sv_mapautocycle property.
    std::function<bool()> mapAutoCycle;
    std::function<void(bool)> setMapAutoCycle;
    // Saves the world's map under an operator's name; refusals are printed there.
    std::function<void(const std::string& name)> saveMap;

    // Listings. players: false when the world has no player manager;
    // mapScripts / rulesScripts: false when the world has no map / no rules.
    std::function<bool(std::vector<PlayerListing>& out)> players;
    std::function<std::vector<NetObjectListing>()> netObjects;
    std::function<bool(std::vector<std::string>& fileNames)> mapScripts;
    std::function<bool(std::vector<std::string>& fileNames)> rulesScripts;
};

// The process-wide services of the built-in commands.
BuiltinCommandServices& builtinCommandServices();
