#pragma once
// CActor: the abstract base of the world's game objects. It joins the world
// entity, the replicated object and the scripted object, and adds health,
// team and character numbers, the controlling player, the damage record and
// death with delayed removal. Every live actor is listed in CActor::actorList.
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "app/Entity.h"
#include "app/InstanceReport.h"
#include "net/NetObject.h"
#include "script/ScriptHolder.h"

class CControls;
class CPlayer;

// An interface of objects a player's controls can drive.
class CControllable
{
public:
    virtual ~CControllable() = default;
    virtual void OnControlled() {}
    CControls* controls = nullptr;
};

// The script holder comes first, so that a blob and its holder part share one
// address (script methods of the holder are registered at offset 0).
class CActor : public CScriptHolder, public CEntity, public CNetObject, public CControllable
{
public:
    explicit CActor(const char* name);
    ~CActor() override;

    void Reset() override;
    // The entity manager's per-tick call (both bases' Update): runs Tick.
    void Update() override;
    // Lifetime, the object update when the update flags ask for it, and the
    // death countdown.
    virtual void Tick();
    // The object's own update; the actor's drops an actor that is no longer
    // alive from the actor list.
    virtual void UpdateObject();
    // After a delta from the controlling peer, the object update alone: the
    // entity's lifetime and the death countdown go on once a tick.
    void UpdateAfterDelta() override { UpdateObject(); }
    // A change of its scripts gives the actor work again.
    void onScriptsChanging() override { Stir(); }
    void SetNetworkID(u16 id) override;
    bool Remove() override;
    virtual void UnlinkPlayer();
    virtual void TakeDamage(CPlayer* player, f32 damage);
    virtual void SetDead(bool dead, s16 removalDelay);
    bool isDead() const { return deadFlag; }
    // The create data followed by the full delta (deltas off).
    virtual void WriteFullState(CBitStream& stream);

    // Tracked player pointers.
    static void SetPlayerRef(CPlayer** field, CPlayer* player);
    static void ReleasePlayerRef(CPlayer** field);
    // Lets go of the damage owner, the player of recent damage and the
    // controlling player.
    void ReleasePlayerLinks();

    f32 health = 1.0f;
    f32 lastHealth = 1.0f;
    f32 initialHealth = 1.0f;
    u16 headNum = 255;
    u8 teamNum = 0;
    u8 classNum = 0;
    u8 sexNum = 0;
    u8 hatNum = 0;
    u8 skinNum = 0;
    CPlayer* controllerPlayer = nullptr;
    CPlayer* playerOfRecentDamage = nullptr;
    std::vector<CPlayer*> damagePlayers;
    std::vector<s32> damageTimes;
    std::vector<f32> damageAmounts;
    s32 recentDamageCountdown = 0;
    u32 lastHitData = 0;
    s16 removalDelay = 1500;
    s16 ticksSinceDeath = 0;
    bool deadFlag = false;
    Vec2f position;
    Vec2f velocity;
    CPlayer* damageOwnerPlayer = nullptr;

    // Every live actor (order not kept).
    static std::vector<CActor*> actorList;
    static void RemoveFromActorList(CActor* actor);

private:
    void resetActorFields();
    // The instance report's count of actors.
    CountedInstance<CountedClass::CActor> instanceCount;
};

// Builds an actor by the name of a registered actor factory; null (with a
// warning) for an unknown factory.
CActor* CreateActor(const std::string& factoryName, const char* configName, s32 configId);
