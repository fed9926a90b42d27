#pragma once
// What the rules, the players and the respawn queue use of blobs, in one
// place: each entry is the blob layer's operation. Tests may replace entries;
// an empty entry makes its caller act as if there were no blob.
#include <functional>
#include <string>

#include "app/CoreTypes.h"

class CBlob;
class CPlayer;
class CRespawnPoint;

struct ActorSpawnRequest
{
    std::string actorName;  // the actor factory
    std::string configFile; // the blob's config
    s32 blobTeam = -1;
    Vec2f position;
    u8 playerTeam = 0;
    u8 playerClass = 0;
    CPlayer* player = nullptr;
};

struct BlobServices
{
    std::function<u16(CBlob*)> netId;
    std::function<CBlob*(u16)> byNetId;
    // Links a blob and a player both ways (null unlinks).
    std::function<void(CBlob*, CPlayer*)> setPlayer;
    std::function<bool(CBlob*)> isDead;
    // Marks a blob dead on the server (the player manager's 1, 30).
    std::function<void(CBlob*)> setDead;
    // Sets the blob's die-hooks flag and runs its onDie hooks; false when the
    // flag was set already.
    std::function<bool(CBlob*)> runDieHooksOnce;
    std::function<CPlayer*(CBlob*)> playerOfRecentDamage;
    std::function<u8(CBlob*)> recentDamageData;
    // Every blob lets go of the player (controls, damage owner, recent damage).
    std::function<void(CPlayer*, bool killControlled)> releasePlayer;
    // Creates a blob through the actor factory of its name, places it, loads
    // its config, sets the player's team and class and links the two. Null,
    // after "Incorrect actor name on respawn: %s", for an unknown actor.
    std::function<CBlob*(const ActorSpawnRequest&)> spawnActor;
    // The blob's own respawn point, or null.
    std::function<CRespawnPoint*(CBlob*)> respawnPointOf;
    // Where a respawn without a point goes: the top middle of the map.
    std::function<Vec2f()> mapTopMiddle;
};

BlobServices& blobServices();
// Puts the blob layer's operations back.
void resetBlobServices();

u16 blobNetId(CBlob* blob);
CBlob* blobByNetId(u16 id);
