#pragma once
// Bots: players that the server runs itself, without a connection.
//
// NOTE: a stand-in until the bots' brains and planning land: a bot here is
// its player with a made-up peer and asks the rules to spawn it; it does not
// steer its blob.
#include <string>

#include "app/CoreTypes.h"

class CPlayer;

class CBotPlayer
{
public:
    // Adds a bot's player to the player manager under a checked name.
    explicit CBotPlayer(const std::string& name);
    ~CBotPlayer();
    CBotPlayer(const CBotPlayer&) = delete;
    CBotPlayer& operator=(const CBotPlayer&) = delete;

    CPlayer* player = nullptr;
};

// Adds a bot and asks the rules to spawn it; the bot lives until its player
// is removed.
CBotPlayer* AddBot(const std::string& name);
// The same with the bot's team and class set before it asks to spawn.
CBotPlayer* AddBot(const std::string& name, u8 team, u8 classNum);
// Destroys every bot object; their players must be gone first (the bots
// hold their peer records).
void ClearBots();
