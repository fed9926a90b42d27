#include "blob/Blob.h"

#include "blob/BlobScreenPosition.h"
#include "components/Sprite.h"
#include "components/Shape.h"

#include <algorithm>

#include "rules/WorldState.h"
#include "blob/BlobMapLink.h"
#include "components/BlobComponent.h"
#include "components/Movement.h"
#include "net/OnceMessages.h"
#include "app/ProcessRole.h"
#include "rules/Player.h"
#include "rules/Respawn.h"
#include "rules/Rules.h"
#include "script/ScriptFile.h"
#include "script/ScriptHooks.h"

std::vector<CBlob*> CBlob::blobList;

CBlob::CBlob(const char* configName)
    : CActor(configName), CPropertyHolder(-1)
{
    owner = this;
    static const bool readsSet = (setReplicationReads(), true);
    (void)readsSet;
}

CBlob::~CBlob()
{
    // A blob on its way out is no partner any hook may be handed.
    invalid = true;
    ReleaseBlobLinks();
}

void CBlob::ReleaseBlobLinks()
{
    Unregister();
    DeleteComponents();
    setWeakBlob(&ignoreCollisionBlob, nullptr);
    setWeakBlob(&inventoryBlob, nullptr);
    // A respawn point carried by the blob goes with it.
    RemoveRespawnPoint();
}

void CBlob::DeleteComponents()
{
    for (CBlobComponent* component : components)
        delete component;
    components.clear();
    forgetComponents();
}

void CBlob::forgetComponents()
{
    sprite = nullptr;
    shape = nullptr;
    movement = nullptr;
    brain = nullptr;
    attachment = nullptr;
    inventory = nullptr;
}

void CBlob::setWeakBlob(CBlob** field, CBlob* target)
{
    // Weak references are registered with the target entity by the address of
    // the field; CEntity nulls them when it is destroyed.
    static_assert(sizeof(CBlob*) == sizeof(CEntity*));
    if (*field)
        static_cast<CEntity*>(*field)->RemoveReference(reinterpret_cast<CEntity**>(field));
    *field = target;
    if (target)
        static_cast<CEntity*>(target)->AddReference(reinterpret_cast<CEntity**>(field));
}

void CBlob::Reset()
{
    netClass = kClassBlob;
    alwaysRelevant = 0;
    inventoryIconFrame = 0;
    inventorySlotWidth = inventorySlotHeight = 1;
    quantity = lastQuantity = maxQuantity = 1;
    lightRadiusSq = 4096.0f;
    lightColor = 0xFFFFFFFF;
    lightOn = false;
    activeFlag = true;
    pendingMapAdd = pendingMapRemove = false;
    disabledKeys = 0;
    mouseDisabled = false;
    ticksToDie = -1;
    ticksSinceCreated = 0;
    chatBubbleFont = "menutext";
    maxChatBubbleLines = 3;
    deathHandled = false;
    setWeakBlob(&ignoreCollisionBlob, nullptr);
    ignoreCollisionTicks = 0;
    setRespawnPoint(nullptr);
    forgetComponents();
    map = nullptr;
    configLoaded = false;
    sendOnlyVisible = true;
    culled = false;
}

bool CBlob::isAlive() { return CEntity::isAlive() && !removed; }

void CBlob::Kill()
{
    CEntity::Kill();
    ForgetTouches(false);
}

void CBlob::SetDead(bool dead, s16 delay)
{
    if (deadFlag)
        return;
    Stir();
    if (activeFlag) {
        pendingMapAdd = false;
        pendingMapRemove = true;
        for (CBlobComponent* component : components) {
            const bool wanted = component->requestedActive;
            component->SetActive(false);
            component->requestedActive = wanted;
        }
        alwaysRelevant = 15;
    }
    activeFlag = false;
    if (isMyPlayer())
        if (const auto effects = blobScreenServices().localDeathEffects)
            effects();
    CActor::SetDead(dead, delay);
    if (movement)
        movement->vars.sentKeys = movement->vars.keys = movement->vars.old_keys = 0;
    // A dead blob gives no light.
    if (sprite)
        if (CSpriteLayer* light = sprite->getLightLayer())
            light->SetVisible(false);
    RemoveFromInventories();
    setWeakBlob(&ignoreCollisionBlob, nullptr);
    ForgetTouches(true);
    if (!deathHandled && initialised) {
        if (shape)
            onSetStatic(false);
        CWorldState* world = getWorldState();
        CRules* rules = world ? world->rules : nullptr;
        if (rules)
            rules->OnPlayerDie(controllerPlayer, playerOfRecentDamage, static_cast<u8>(lastHitData));
        if (!controllerPlayer) {
            runBlobHook(ScriptHook::Blob_onDie);
            if (rules)
                rules->OnBlobDie(this);
        }
        deathHandled = true;
    }
    // The body goes with the death (after the world step): what rests on it
    // falls now, not when the blob is removed. The shape's deactivation,
    // which step one recorded, then finds no body and does nothing.
    if (shape) {
        shape->vars.onladder = false;
        shape->DestroyBody();
    }
    if (controllerPlayer)
        controllerPlayer->viewPosition = getPosition();
    if (processHostsServer())
        RemoveRespawnPoint();
    // Its menus and buttons go with it: none stays up to send commands for
    // a dead blob, nor takes a place of the HUD's bound from its next life.
    ClearMenus();
    ClearOwnButtons();
    DetachAll();
    DetachFromAll();
    RemoveFromInventories();
    alwaysRelevant = 15;
}

void CBlob::runBlobHook(int slot)
{
    // The list is read again at every position: a hook may change it.
    const size_t count = getScripts().size();
    for (size_t i = 0; i < count && i < getScripts().size(); ++i) {
        CScriptFile* file = getScripts()[i];
        if (!file || !file->getModule())
            continue;
        if (processHostsServer() && ((!file->runsOnServer && file->runsOnClient) || file->broken))
            continue;
        CallHook(file, file->hook(static_cast<ScriptHook::Slot>(slot)));
    }
}

void CBlob::SetActive(bool on)
{
    if (deadFlag || on == activeFlag)
        return;
    Stir();
    if (on) {
        pendingMapAdd = true;
        pendingMapRemove = false;
        for (CBlobComponent* component : components)
            component->SetActive(component->requestedActive);
    } else {
        pendingMapRemove = true;
        pendingMapAdd = false;
        for (CBlobComponent* component : components) {
            const bool wanted = component->requestedActive;
            component->SetActive(false);
            component->requestedActive = wanted;
        }
    }
    alwaysRelevant = 15;
    activeFlag = on;
}

void CBlob::Unregister()
{
    ClearScripts();
    DetachAll();
    DetachFromAll();
    RemoveFromInventories();
    if (map) {
        mapRemoveBlob(map, this);
        map = nullptr;
    }
    // A world goes oldest first: the search finds the blob at the front, and
    // the order of the others stays.
    auto unlist = [this](std::vector<CBlob*>& list) {
        auto it = std::find(list.begin(), list.end(), this);
        if (it != list.end())
            list.erase(it);
    };
    if (!blobName.empty()) {
        if (std::vector<CBlob*>* named = blobsNamed(blobName))
            unlist(*named);
    }
    unlist(blobList);
}

Vec2f CBlob::getPosition() const { return shape ? shape->getPosition() : position; }
Vec2f CBlob::getVelocity() const { return shape ? shape->getVelocity() : velocity; }
f32 CBlob::getRadius() const { return shape ? shape->consts.radius : 0.0f; }
void CBlob::setPosition(Vec2f pos)
{
    Stir();
    if (shape)
        shape->SetPosition(pos);
    position = pos;
}
void CBlob::setVelocity(Vec2f vel)
{
    Stir();
    if (shape)
        shape->SetVelocity(vel);
    velocity = vel;
}

bool CBlob::isMyPlayer() const { return controllerPlayer && controllerPlayer == CPlayer::localPlayer && !controllerPlayer->bot; }
bool CBlob::isBot() const { return controllerPlayer && controllerPlayer->bot; }
bool CBlob::isFacingLeft() const
{
    if (movement)
        return movement->vars.facing_left;
    return sprite ? sprite->isFacingLeft() : false;
}
