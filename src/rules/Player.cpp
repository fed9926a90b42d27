#include "rules/Player.h"

#include <algorithm>
#include <cstdio>

CPlayer* CPlayer::localPlayer = nullptr;

CPlayer::CPlayer() = default;

CPlayer::~CPlayer()
{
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
