#include "rules/Player.h"

#include <algorithm>
#include <cstdio>

CPlayer* CPlayer::localPlayer = nullptr;

CPlayer::CPlayer() { all().push_back(this); }

std::vector<CPlayer*>& CPlayer::all()
{
    static std::vector<CPlayer*> players;
    return players;
}

CPlayer* CPlayer::findByPeer(const _ENetPeer* peer)
{
    if (!peer)
        return nullptr;
    for (CPlayer* player : all())
        if (player->peer == peer)
            return player;
    return nullptr;
}

CPlayer* CPlayer::findByNetId(u16 id, bool withPeer)
{
    for (CPlayer* player : all())
        if (player->netId == id && (!withPeer || player->peer))
            return player;
    return nullptr;
}

CPlayer::~CPlayer()
{
    std::erase(all(), this);
    for (CPlayer** slot : references)
        *slot = nullptr;
    if (localPlayer == this)
        localPlayer = nullptr;
}

void CPlayer::AddReference(CPlayer** slot) { references.push_back(slot); }

void CPlayer::RemoveReference(CPlayer** slot)
{
    auto it = std::find(references.begin(), references.end(), slot);
    if (it == references.end())
    {
        std::printf("[%p] PLAYER BADASS NOT FOUND\n", static_cast<void*>(this));
        return;
    }
    references.erase(it);
}
