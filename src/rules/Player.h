#pragma once
// A connected player (or a bot).
//
// NOTE: a stand-in until the player record and the player manager are built:
// what the map and the blobs read of a player, and its tracked pointers.
#include <string>
#include <vector>

#include "app/CoreTypes.h"

class CBlob;
class CControls;
struct _ENetPeer;

class CPlayer
{
public:
    CPlayer();
    virtual ~CPlayer(); // writes null through every tracked pointer
    CPlayer(const CPlayer&) = delete;
    CPlayer& operator=(const CPlayer&) = delete;

    const std::string& getUsername() const { return username; }
    bool isMyPlayer() const { return local && !bot; }

    // Tracked pointers: addresses of pointer fields that refer to this player.
    void AddReference(CPlayer** slot);
    void RemoveReference(CPlayer** slot); // "[%p] PLAYER BADASS NOT FOUND" when missing

    std::string username;
    CBlob* blob = nullptr;
    CControls* controls = nullptr;
    _ENetPeer* peer = nullptr;
    u16 netId = 0;
    bool local = false;
    bool bot = false;
    Vec2f viewPosition;
    bool freeze = false;
    bool infoChanged = false;
    s16 coins = 0;
    u16 head = 0;
    u8 team = 0;
    u8 classNum = 0;
    u8 sex = 0;
    u8 hat = 0;
    u8 skin = 0;
    std::string blobConfigName;
    std::string blobName;

    // This process's local player (slot 0); null on a dedicated server.
    static CPlayer* localPlayer;

    // Every player, in order of creation.
    static std::vector<CPlayer*>& all();
    // The player of a network peer, or null.
    static CPlayer* findByPeer(const _ENetPeer* peer);
    // The player with a net id (among those with a peer when withPeer is set), or null.
    static CPlayer* findByNetId(u16 id, bool withPeer);

private:
    std::vector<CPlayer**> references;
};
