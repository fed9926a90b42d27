#pragma once
// Respawn points and the respawn queue.
//
// Blobs publish respawn points; dead players wait in the queue, and when an
// entry's ticks run out the server creates the player's new blob at its
// point. The points travel in saved worlds as a bit stream.
#include <memory>
#include <string>
#include <vector>

#include "app/CoreTypes.h"

class CBitStream;
class CBlob;
class CPlayer;

class CRespawnPoint
{
public:
    CRespawnPoint(const std::string& name, u8 team, const Vec2f& position);
    ~CRespawnPoint(); // writes null through every tracked pointer
    CRespawnPoint(const CRespawnPoint&) = delete;
    CRespawnPoint& operator=(const CRespawnPoint&) = delete;

    void AddReference(CRespawnPoint** slot);
    void RemoveReference(CRespawnPoint** slot); // "[%p] BADASS NOT FOUND" when missing

    std::string name; // the category name (actorName of scripts)
    Vec2f position;
    // The team is an 8-bit value; scripts write the field as an int, and
    // every reader takes its low 8 bits (teamValue).
    s32 team = 0;
    u8 teamValue() const { return u8(team); }
    s32 index = -1;
    f32 radius = 1.0f;
    std::string parentActorName;
    std::string parentActorScriptName;
    s32 disabled = 0;

private:
    std::vector<CRespawnPoint**> references;
    bool referencesSorted = true;
};

class CRespawnQueueActor
{
public:
    CRespawnQueueActor() = default;
    ~CRespawnQueueActor(); // releases its player and point
    CRespawnQueueActor(const CRespawnQueueActor&) = delete;
    CRespawnQueueActor& operator=(const CRespawnQueueActor&) = delete;

    void setPlayer(CPlayer* p);
    void setPoint(CRespawnPoint* p);

    std::string actorName;
    std::string actorConfigFile;
    s32 blobTeam = -1;
    s16 ticks = 0;
    // 8-bit values that scripts write as ints: readers take the low 8 bits.
    s32 team = 0;
    s32 classnum = 0;
    u8 teamValue() const { return u8(team); }
    u8 classValue() const { return u8(classnum); }
    std::string characterName;
    s32 sex = 0;
    s32 skin = 0;
    // A plain pointer: the blob layer empties it through
    // CRespawn::releaseBlob when the blob goes.
    CBlob* respawnBlob = nullptr;
    CRespawnPoint* respawnPoint = nullptr;
    CPlayer* player = nullptr;
};

class CRespawn
{
public:
    CRespawn() = default;
    virtual ~CRespawn();
    CRespawn(const CRespawn&) = delete;
    CRespawn& operator=(const CRespawn&) = delete;

    CRespawnPoint* AddRespawnPoint(const std::string& name, u8 team, s32 number, const std::string& text1,
                                   const std::string& text2, const Vec2f& position);
    // Removes and deletes one point (the blob that owned it went away).
    void RemoveRespawnPoint(CRespawnPoint* point);
    // Deletes every respawn point and every queued respawn. Queued players
    // are let go first, so a clear (the map going away) never spawns anyone.
    void Clear();
    const std::vector<std::unique_ptr<CRespawnPoint>>& getPoints() const { return points; }
    const std::vector<std::unique_ptr<CRespawnQueueActor>>& getQueue() const { return queue; }

    CRespawnPoint* findRespawnPoint(const std::string& name, s32 team);
    CRespawnPoint* findClosestPoint(const Vec2f& position, s32 team) const;
    CRespawnPoint* getPoint(const std::string& name, s32 team) const;
    CRespawnQueueActor* AddToQueue(CPlayer* player, s32 team, const std::string& actorName,
                                   const std::string& configFile, f32 seconds, CBlob* respawnBlob);
    CRespawnQueueActor* QueuePlayer(const std::string& actorName, const std::string& configFile, s32 blobTeam,
                                    s32 ticks, CPlayer* player);
    virtual void Update();
    virtual void Render() {}
    void releaseQueuedPlayers();
    // A player that leaves: its entries keep no player.
    void releasePlayer(CPlayer* player);
    // A blob that goes: entries queued on it keep none.
    void releaseBlob(CBlob* blob);

    void Serialize(CBitStream& stream) const;
    // The points less those left out.
    void Serialize(CBitStream& stream, const std::vector<const CRespawnPoint*>& leftOut) const;
    // False, leaving no points, when the stream is cut short.
    bool Unserialize(CBitStream& stream);

    CRespawnQueueActor* myEntry = nullptr;

private:
    // Carries out an expired entry's respawn when the world allows it.
    void expire(CRespawnQueueActor& entry);

    std::vector<std::unique_ptr<CRespawnPoint>> points;
    std::vector<std::unique_ptr<CRespawnQueueActor>> queue;
    std::vector<CRespawnPoint*> candidates;
};
