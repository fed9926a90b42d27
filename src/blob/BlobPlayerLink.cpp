// The link between a blob and the player who plays through it: linking and
// unlinking both ways with their hooks, the character numbers, the controls
// and net authority handed over, the players kept for damage credit, and the
// input state scripts read and write through the blob.
#include <bit>
#include <cmath>
#include <tuple>

#include <angelscript.h>

#include "app/Entity.h"
#include "rules/WorldState.h"
#include "blob/Blob.h"
#include "components/Sprite.h"

#include <tuple>
#include "blob/BlobScreenPosition.h"
#include "blob/BlobBrainHooks.h"
#include "blob/BlobHookRuns.h"
#include "components/Movement.h"
#include "components/Shape.h"
#include "app/ProcessRole.h"
#include "rules/Player.h"
#include "rules/Rules.h"

namespace {
CRules* worldRules()
{
    CWorldState* world = getWorldState();
    return world ? world->rules : nullptr;
}

// A player pointer that the player nulls when it is destroyed, for the
// length of a call that runs scripts.
struct HeldPlayer
{
    explicit HeldPlayer(CPlayer* p) : player(p)
    {
        if (player)
            player->AddReference(&player);
    }
    ~HeldPlayer()
    {
        if (player)
            player->RemoveReference(&player);
    }
    HeldPlayer(const HeldPlayer&) = delete;
    HeldPlayer& operator=(const HeldPlayer&) = delete;
    CPlayer* player;
};

// Takes a player's blob pointer out of the reference list of the blob it
// points at (the list prints "[%p] BADASS NOT FOUND" when it is missing).
void releasePlayerBlob(CPlayer& player)
{
    if (player.blob)
        static_cast<CEntity*>(player.blob)->RemoveReference(reinterpret_cast<CEntity**>(&player.blob));
    player.blob = nullptr;
}
} // namespace

bool CBlob::server_SetPlayer(CPlayer* player)
{
    if (!processHostsServer())
        return false;
    SetPlayer(player);
    return true;
}

CPlayer* CBlob::getControllerPlayer() { return controllerPlayer; }

void CBlob::SetPlayer(CPlayer* player)
{
    if (player == controllerPlayer || (player && isDetached()))
        return;
    // The hooks may remove the player: hold it tracked.
    HeldPlayer held(player);
    blobhook::runOnFiles(*this, ScriptHook::Blob_onSetPlayer, this, false,
                         [&](AngelScript::asIScriptContext* c) { c->SetArgObject(1, held.player); });
    if (player && !held.player)
        return; // the player went in a hook
    if (isDetached())
        return;
    if (player) {
        // The player's old blob lets go first, with its hooks.
        if (processHostsServer() && player->blob && player->blob != this)
            player->blob->SetPlayer(nullptr);
        if (!held.player || isDetached())
            return;
        AssignPlayer(player);
        if (CRules* rules = worldRules())
            rules->OnSetPlayer(this, held.player);
        if (!held.player || isDetached())
            return;
        SetPlayerRef(&damageOwnerPlayer, held.player);
        if (sprite)
            sprite->PlayerInfoChanged();
        return;
    }
    if (controllerPlayer) {
        if (CRules* rules = worldRules())
            rules->OnSetPlayer(this, nullptr);
    }
    AssignPlayer(nullptr);
}

void CBlob::AssignPlayer(CPlayer* player)
{
    Stir();
    // A bot's blob is steered by its brain while the bot has it.
    const bool botBefore = controllerPlayer && controllerPlayer->bot;
    const bool botAfter = player && player->bot;
    if (brain && botBefore != botAfter && blobBrainHooks().setActive && processHostsServer())
        blobBrainHooks().setActive(this, botAfter);
    if (CPlayer* previous = controllerPlayer) {
        // The local player losing its blob: the camera follows nothing.
        if (!player && previous == CPlayer::localPlayer && blobScreenServices().cameraToFollowingMode)
            blobScreenServices().cameraToFollowingMode();
        // The previous player's blob pointer is cleared when it still names
        // this blob: a pointer that has moved on to another blob stays.
        if (previous->blob == this)
            releasePlayerBlob(*previous);
        ReleasePlayerRef(&controllerPlayer);
    }
    SetPlayerRef(&controllerPlayer, player);
    if (!player) {
        controls = nullptr;
        RefreshUpdateFlags();
        return;
    }
    controls = nullptr;
    if (player->blob != this) {
        releasePlayerBlob(*player);
        player->blob = this;
        static_cast<CEntity*>(this)->AddReference(reinterpret_cast<CEntity**>(&player->blob));
    }
    if (player->blobConfigName != configName)
        player->blobConfigName = configName;
    if (player->blobName != blobName)
        player->blobName = blobName;
    const bool server = processHostsServer();
    const auto numbers = [this] { return std::make_tuple(headNum, classNum, sexNum, hatNum, skinNum); };
    const auto before = numbers();
    if (server) {
        headNum = player->head;
        classNum = player->classNum;
        sexNum = player->sex;
        hatNum = player->hat;
        skinNum = player->skin;
    } else {
        player->head = headNum;
        player->classNum = classNum;
        player->sex = sexNum;
        player->hat = hatNum;
        player->skin = skinNum;
    }
    if (sprite && numbers() != before)
        sprite->Reload();
    controls = player->controls;
    // The camera and button locks go unless a menu is open.
    if (controls)
        if (const auto release = blobScreenServices().releaseControlLocks)
            release(controls);
    ownerPeer = server ? player->peer : nullptr;
    if (movement)
        movement->vars.old_keys = 0xFFFF; // no key counts as just pressed in the next tick
    RefreshUpdateFlags();
}

void CBlob::RefreshUpdateFlags()
{
    const bool server = processHostsServer();
    if (!controllerPlayer || (server && (controllerPlayer->local || controllerPlayer->bot)))
        netFlags = (netFlags | 1u) & ~2u;
    else if (!server)
        netFlags = (netFlags | 1u | 8u) & ~2u;
    else
        netFlags = (netFlags | 2u) & ~1u;
}

void CBlob::SetPlayerOfRecentDamage(CPlayer* player, f32 damage)
{
    Stir();
    SetPlayerRef(&playerOfRecentDamage, player);
    CRules* rules = worldRules();
    damagePlayers.push_back(player);
    damageTimes.push_back(rules ? rules->getGameTime() : 0);
    damageAmounts.push_back(damage);
    recentDamageCountdown = 300;
}

// ---- Input ---------------------------------------------------------------------

bool CBlob::isKeyPressed(s32 key) { return movement && (movement->vars.keys & u16(key)) != 0; }

bool CBlob::wasKeyPressed(s32 key) { return movement && (movement->vars.old_keys & u16(key)) != 0; }

bool CBlob::isKeyJustPressed(s32 key) { return isKeyPressed(key) && !wasKeyPressed(key); }

bool CBlob::isKeyJustReleased(s32 key) { return !isKeyPressed(key) && wasKeyPressed(key); }

void CBlob::setKeyPressed(s32 key, bool pressed)
{
    if (!movement)
        return;
    movement->vars.keys = u16(movement->vars.keys & ~u16(key));
    if (pressed)
        movement->vars.keys = u16(movement->vars.keys | u16(key));
}

Vec2f CBlob::getAimPos() { return movement ? movement->vars.aimpos : Vec2f(0, 0); }

void CBlob::setAimPos(Vec2f aimpos)
{
    if (movement)
        movement->vars.aimpos = aimpos;
}

s32 CBlob::getAimDirection(Vec2f& aimvec)
{
    const Vec2f aim = getAimPos();
    const Vec2f from = shape ? shape->getPosition() : Vec2f(0, 0);
    aimvec = aim - from;
    const f32 s = aimvec.X * aimvec.X + aimvec.Y * aimvec.Y;
    f32 y = std::bit_cast<f32>(0x5F375A86u - (std::bit_cast<u32>(s) >> 1));
    y = y * (1.5f - 0.5f * s * y * y);
    const f32 length = s * y;
    if (length >= 1.1920929e-7f)
        aimvec = aimvec * (1.0f / length);
    if (std::fabs(aimvec.X) > 0.75f)
        return 0;
    return getPosition().Y > aim.Y ? -1 : 1;
}

s32 CBlob::getMyPlayerIndex()
{
    if (!controls)
        return -1;
    // The controls' local player number less one is the slot of the local
    // player they belong to.
    for (s32 slot = 0; slot < CPlayer::kLocalSlots; ++slot)
        if (CPlayer::localPlayers[size_t(slot)] && CPlayer::localPlayers[size_t(slot)] == controllerPlayer)
            return slot;
    return -1;
}
