#pragma once
// Respawn points and the respawn queue.
//
// NOTE: a stand-in until spawning is built: respawn points with their tracked
// pointers, added and cleared; nothing is queued or spawned.
#include <memory>
#include <string>
#include <vector>

#include "app/CoreTypes.h"

class CRespawnPoint
{
public:
    CRespawnPoint(const std::string& name, u8 team, const Vec2f& position);
    ~CRespawnPoint(); // writes null through every tracked pointer
    CRespawnPoint(const CRespawnPoint&) = delete;
    CRespawnPoint& operator=(const CRespawnPoint&) = delete;

    void AddReference(CRespawnPoint** slot);
    void RemoveReference(CRespawnPoint** slot); // "[%p] BADASS NOT FOUND" when missing

    std::string name;
    Vec2f position;
    u8 team = 0;

private:
    std::vector<CRespawnPoint**> references;
};

class CRespawn
{
public:
    CRespawnPoint* AddRespawnPoint(const std::string& name, u8 team, s32 number, const std::string& text1,
                                   const std::string& text2, const Vec2f& position);
    // Removes and deletes one point (the blob that owned it went away).
    void RemoveRespawnPoint(CRespawnPoint* point);
    // Deletes every queued respawn and every respawn point.
    void Clear();
    const std::vector<std::unique_ptr<CRespawnPoint>>& getPoints() const { return points; }

private:
    std::vector<std::unique_ptr<CRespawnPoint>> points;
};
