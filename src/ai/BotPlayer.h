#pragma once
// Bots: players that the server runs itself, without a connection. A bot is
// a world entity that owns a player registered with the player manager like
// a connected one, bound to a peer record of its own (an address in the
// documentation network 192.0.2.0/24, port 0). Its first update asks the
// rules to spawn it; its blob's brain and scripts make it act.
//
// A bot goes in one of three ways, each removing its player once and the
// bot once: DeleteAllBots (the server host going), the player manager
// removing its player, or the entity list deleting it once killed.
#include <memory>
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "app/Entity.h"
#include "ai/TilePathSearch.h"

class CPlayer;
struct _ENetPeer;

class CBotPlayer : public CEntity
{
public:
    CBotPlayer(s32 team, s32 classNum, const std::string& name, bool spawnNow);
    ~CBotPlayer() override;

    void Reset() override;
    void Update() override;
    // With the debug level set: the bot's paths, shot traces and labels.
    void Render() override;

    _ENetPeer* botPeer = nullptr;
    CPlayer* player = nullptr;
    bool spawnRequested = false;
    // The entity the bot is after (a weak reference: null once it goes).
    CEntityHandle target;
    // Labels drawn as a debug panel, each naming an entity; the one at
    // labelIndex is highlighted.
    struct Label
    {
        std::wstring text;
        CEntityHandle entity;
    };
    std::vector<std::unique_ptr<Label>> labels;
    s32 labelIndex = 0;
    // The searches of the bot's tile path and of its zone path, owned.
    std::unique_ptr<CTilePathSearch> pathSearch;
    std::unique_ptr<CTilePathSearch> highPathSearch;
    // What the bot keeps to draw: a tile path with its highlighted segment,
    // a zone path and the traces of its shots.
    struct ShotTrace
    {
        std::vector<TilePos> trajectory;
    };
    std::vector<TilePos> path;
    s32 pathIndex = 0;
    std::vector<TilePos> highPath;
    std::vector<ShotTrace> shotTraces;
};

// Every live bot, in no particular order.
const std::vector<CBotPlayer*>& botPlayers();

// Adds a bot (team 255 and class 0 unless given) and returns its player.
CBotPlayer* AddBot(const std::string& name);
CBotPlayer* AddBot(const std::string& name, u8 team, u8 classNum);
// The server host goes: every bot is deleted, its player removed first.
void DeleteAllBots();
// The world is gone (its players already deleted): the bots left are
// forgotten without touching their players, and parked peer records freed.
void ClearBots();
// The player manager removes a bot's player: its bot goes with it (installed
// as the manager's bot removal hook).
void forgetBotOfPlayer(CPlayer* player);
