#include "rules/Respawn.h"

#include <algorithm>
#include <cstdio>

CRespawnPoint::CRespawnPoint(const std::string& n, u8 t, const Vec2f& p) : name(n), position(p), team(t) {}

CRespawnPoint::~CRespawnPoint()
{
    for (CRespawnPoint** slot : references)
        *slot = nullptr;
}

void CRespawnPoint::AddReference(CRespawnPoint** slot) { references.push_back(slot); }

void CRespawnPoint::RemoveReference(CRespawnPoint** slot)
{
    auto it = std::find(references.begin(), references.end(), slot);
    if (it == references.end())
    {
        std::printf("[%p] BADASS NOT FOUND\n", static_cast<void*>(this));
        return;
    }
    references.erase(it);
}

CRespawnPoint* CRespawn::AddRespawnPoint(const std::string& name, u8 team, s32, const std::string&,
                                         const std::string&, const Vec2f& position)
{
    points.push_back(std::make_unique<CRespawnPoint>(name, team, position));
    return points.back().get();
}

void CRespawn::RemoveRespawnPoint(CRespawnPoint* point)
{
    auto it = std::find_if(points.begin(), points.end(), [&](const auto& p) { return p.get() == point; });
    if (it != points.end())
        points.erase(it);
}

void CRespawn::Clear() { points.clear(); }
