/*
 * Implements the shared life of world actors: listing, links to players, the damage record, and
 * death followed by removal. Player pointers are registered with the player by the address of the
 * field that holds them, so they must be changed through SetPlayerRef and ReleasePlayerRef. Tick
 * drives the countdown after SetDead, and only a process that hosts the server unlinks the player
 * and removes the actor.
 */
#include "blob/Actor.h"

#include <algorithm>
#include <cstdio>

#include "app/Profiler.h"
#include "rules/WorldState.h"
#include "components/ComponentRegistry.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "app/ProcessRole.h"
#include "rules/Player.h"
#include "rules/Rules.h"

// Holds plain pointers without owning them: the constructor adds an actor, and UpdateObject or the
// destructor takes it out.
std::vector<CActor*> CActor::actorList;

void CActor::RemoveFromActorList(CActor* actor)
{
    // The oldest goes first and is found at the front; the order of the
    // others stays, so the next oldest is found there too.
    auto it = std::find(actorList.begin(), actorList.end(), actor);
    if (it == actorList.end())
        return;
    actorList.erase(it);
}

// Unregisters the field from its old player before registering it with the new one, so setting the
// same player twice leaves one reference. A null player just clears the field.
void CActor::SetPlayerRef(CPlayer** field, CPlayer* player)
{
    if (*field)
        (*field)->RemoveReference(field);
    *field = player;
    if (player)
        player->AddReference(field);
}

void CActor::ReleasePlayerRef(CPlayer** field)
{
    if (*field) {
        (*field)->RemoveReference(field);
        *field = nullptr;
    }
}

CActor::CActor(const char* actorName)
{
    controls = nullptr;
    tickScripts = true;
    resetActorFields();
    name = actorName ? actorName : "";
    configName = actorName ? actorName : "";
    actorList.push_back(this);
}

CActor::~CActor()
{
    RemoveFromActorList(this);
    // The players hold the addresses of these fields, so the links must go before the memory does.
    ReleasePlayerLinks();
}

void CActor::ReleasePlayerLinks()
{
    ReleasePlayerRef(&damageOwnerPlayer);
    ReleasePlayerRef(&playerOfRecentDamage);
    ReleasePlayerRef(&controllerPlayer);
}

// Shared by the constructor and Reset. The player fields start as null, so releasing them during
// construction does nothing. Name, velocity and the place in the actor list are left alone.
void CActor::resetActorFields()
{
    netClass = kClassActor;
    factoryIndex = -1;
    cacheIndex = -1;
    health = lastHealth = initialHealth = 1.0f;
    headNum = 255;
    teamNum = classNum = sexNum = hatNum = skinNum = 0;
    ReleasePlayerLinks();
    damagePlayers.clear();
    damageTimes.clear();
    damageAmounts.clear();
    removalDelay = 1500;
    ticksSinceDeath = 0;
    deadFlag = false;
    position = Vec2f(0, 0);
    recentDamageCountdown = 0;
    lastHitData = 0;
}

void CActor::Reset() { resetActorFields(); }

void CActor::Update() { Tick(); }

void CActor::Tick()
{
    // The entity's lifetime.
    CEntity::Update();
    // Bit 0x01 must be set and bit 0x10 clear: flags 0x01 pass, 0x11 and 0x10 do not.
    if ((netFlags & 0x11) == 1)
        UpdateObject();
    if (deadFlag) {
        ++ticksSinceDeath;
        // With the default delay of 1500 the player is let go at tick 10 and the actor removed at
        // tick 1500; a delay below 10 removes it first.
        if (ticksSinceDeath == 10 && processHostsServer())
            UnlinkPlayer();
        if (ticksSinceDeath >= removalDelay && processHostsServer() && !removed) {
            Remove();
            return;
        }
    }
}

void CActor::UpdateObject()
{
    CProfileScope scope("<actor>");
    if (!isAlive() || removed)
        RemoveFromActorList(this);
}

// An id above kMaxNetId is ignored and the actor keeps the one it has.
void CActor::SetNetworkID(u16 id)
{
    if (id > kMaxNetId)
        return;
    CNetObject::SetNetworkID(id);
}

bool CActor::Remove()
{
    CNetObject::Remove();
    if (processHostsServer())
        UnlinkPlayer();
    UnlinkPlayer();
    return true;
}

void CActor::UnlinkPlayer()
{
    if (controllerPlayer) {
        if (controllerPlayer->blob == reinterpret_cast<CBlob*>(this)) {
            // The blob pointer is a tracked reference too, so it is unregistered before it is set
            // to null.
            RemoveReference(reinterpret_cast<CEntity**>(&controllerPlayer->blob));
            controllerPlayer->blob = nullptr;
        }
        controls = nullptr;
        ReleasePlayerRef(&controllerPlayer);
        return;
    }
    controls = nullptr;
}

// Records the hit and leaves health alone. The three lists grow together, so one index describes
// one hit, even for a null player; without rules the time is 0.
void CActor::TakeDamage(CPlayer* player, f32 damage)
{
    SetPlayerRef(&playerOfRecentDamage, player);
    CWorldState* world = getWorldState();
    CRules* rules = world ? world->rules : nullptr;
    damagePlayers.push_back(player);
    damageTimes.push_back(rules ? rules->getGameTime() : 0);
    damageAmounts.push_back(damage);
    if (damage != 9999999.0f && player && rules) {
        f32 changed = damage;
        rules->OnPlayerTakeDamage(controllerPlayer, player, changed);
    }
}

void CActor::SetDead(bool dead, s16 delay)
{
    // Only the change from alive to dead starts the countdown, so calling this again on a dead
    // actor cannot extend or shorten its delay.
    if (!deadFlag && dead) {
        removalDelay = delay;
        ticksSinceDeath = 0;
    }
    deadFlag = dead;
}

void CActor::WriteFullState(CBitStream& stream)
{
    WriteCreateData(stream);
    // Written with deltas off (the caller's duty), so nothing is compared
    // and nothing kept for a next delta: the reference is a scratch stream,
    // never the stream being written.
    CBitStream unused;
    WriteDelta(stream, nullptr, unused);
}

CActor* CreateActor(const std::string& factoryName, const char* configName, s32 configId)
{
    ComponentRegistry::ActorFactory factory = getComponentRegistry().findActorFactory(factoryName);
    if (!factory) {
        if (CConsole* console = getConsole())
            console->printf(ConsoleColour::WARNING, "CreateActor failed: factory: %s config: %s", factoryName.c_str(),
                            configName ? configName : "");
        return nullptr;
    }
    CNetObject* made = factory(configName);
    // The cast also yields null when the factory returned null, and the delete below then does
    // nothing.
    CActor* actor = dynamic_cast<CActor*>(made);
    if (!actor) {
        // A net object that is no actor (a player) is of no use to the caller.
        delete made;
        return nullptr;
    }
    // Set after construction, so the actor's constructor cannot rely on either value.
    actor->cacheIndex = configId;
    actor->name = configName ? configName : "generic";
    return actor;
}
