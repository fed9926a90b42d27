#pragma once
// CBlob: the game object of the world. Made by the "generic" actor factory,
// built from its config stream, carrying scripts, properties and tags, ticked
// every tick, replicated to clients as create data and deltas, and driven by
// commands.
#include <string>
#include <vector>

#include <tsl/robin_map.h>

#include "app/CoreTypes.h"
#include "blob/Actor.h"
#include "data/BitStream.h"
#include "script/PropertyHolder.h"
#include "script/ScriptLibraryMemory.h"

class AttachmentPoint;
class CAttachment;
class CBlobComponent;
class CButton;
namespace AngelScript { class asIScriptFunction; }
class CGridButton;
class CGridMenu;
class CBrain;
class CInventory;
class CMap;
class CMovement;
class CProperties;
class CRespawnPoint;
class CShape;
class CSprite;
struct _ENetPeer;

// Script::RunFlags.
namespace RunFlags {
constexpr u32 tick_sleeping = 0x1, tick_onscreen = 0x2, tick_inwater = 0x4, tick_not_inwater = 0x8,
              tick_onground = 0x10, tick_not_onground = 0x20, tick_moving = 0x40, tick_not_moving = 0x80,
              tick_infire = 0x100, tick_not_infire = 0x200, tick_overlapping = 0x400,
              tick_not_overlapping = 0x800, tick_blob_in_proximity = 0x1000, remove_after_this = 0x2000,
              tick_not_sleeping = 0x4000, tick_attached = 0x8000, tick_not_attached = 0x10000,
              tick_onladder = 0x20000, tick_not_onladder = 0x40000, tick_myplayer = 0x80000,
              tick_onmap = 0x100000, tick_not_onmap = 0x200000, tick_hasattached = 0x400000,
              tick_not_hasattached = 0x800000, tick_ininventory = 0x1000000, tick_not_ininventory = 0x2000000;
}
constexpr u32 kRemoveAfterThis = RunFlags::remove_after_this;

// Map edge flags (EdgeEnum).
namespace MapEdge {
constexpr u8 none = 0, up = 1, down = 2, left = 4, right = 8, sides = 12, nodeath = 16, bounce = 32;
}

// Blob message ids.
enum BlobMessage : u16 { MSG_INVENTORY_PUTIN = 1, MSG_INVENTORY_PUTOUT = 2, MSG_ATTACH = 3, MSG_DIE = 4 };

struct BlobMessageRecord
{
    u16 id = 0;
    CBitStream params;
};

class CBlob : public CActor, public CPropertyHolder
{
public:
    explicit CBlob(const char* configName);
    ~CBlob() override;

    // The factory registered as "generic".
    static CNetObject* Factory(const char* configName);

    void Reset() override;
    // Final: a call through a blob pointer goes straight here, without
    // reading the blob's class from memory (the stale-touch check asks it of
    // every touched blob).
    bool isAlive() override final;
    // The world ends the blob (a map restart): it leaves every touching set.
    void Kill() override;

    // Script handles (BlobScriptHandle.cpp). Every script handle to the blob
    // counts, and so does every handle to one of its components; a blob
    // that goes while scripts still hold it is detached instead: it leaves
    // every list, table and link, drops its scripts and retires its
    // components (CBlobComponent::Retire), stays a valid, dead blob that
    // nothing finds, and is deleted with its components when the last handle
    // goes.
    void Destroy() override;
    void AddScriptRef();
    void ReleaseScriptRef();
    bool isDetached() const { return detached; }
    s32 scriptRefCount() const { return scriptRefs; }

    // Config (BlobConfig.cpp).
    bool LoadConfig() override;
    // Builds the components and reads the blob's own fields; false when the
    // config does not fit its own stream (see RefuseConfig).
    virtual bool CreateComponents(CBitStream& stream);
    // A component reading the config found it does not fit its stream (a
    // count the remaining bits cannot hold, an odd vertex list): the config
    // is refused, once with a line, and every later blob of it without
    // reading it again.
    void RefuseConfig(const std::string& why);
    bool configRefused() const { return !configMisfit.empty(); }
    void InitAllScripts();
    void InitScripts() override { InitAllScripts(); }

    // Tick (BlobTick.cpp).
    void UpdateObject() override;
    bool shouldTickScript(ScriptData* data);
    void UpdateAttachments();
    void UpdateSprite();
    void HandleMapEdges();
    // Picks up the coins the blob touches (its grid cell only); on a server
    // their value goes to the controller player.
    void CollectCoins();
    // The edge handling against a map of that size in pixels and tile size.
    void HandleMapEdgesIn(Vec2f size, f32 tileSize);
    // Whether the map-edge step would leave the blob where it is.
    bool isClearOfMapEdges() const;
    void UpdateQuantity();
    void UpdateHealth();
    u32 computeUnmetRunFlags() const;
    // At rest: asleep, unattached, active, with no script that may tick, no
    // countdown running and nothing queued or pending, so that its next
    // update and attachment update would change nothing. The world's passes
    // then leave it out until something stirs it.
    bool isResting() override;
    // The history and the tick count catch up with the passes sat out.
    void ResumeAfterRest(u64 passesMissed) override;
    // Replication may pass the blob by while it rests and no script holds
    // it: every change to what its delta or its relevance reads stirs it
    // (or comes through a script's handle, which stirs it when taken).
    bool mayStayQuiet() const override { return isRestingNow() && scriptRefs == 0; }
    void onStirred() override { wakeForReplication(); }
    bool viewPlace(Vec2f& at) const override;

    // Death, activity, registration.
    void SetDead(bool dead, s16 removalDelay) override;
    void SetActive(bool on);
    void RemoveFromInventories();
    void Unregister();

    // Factory, look-ups, removal (BlobFactory.cpp).
    void SetNetworkID(u16 id) override;
    bool Remove() override;
    static CBlob* getByNetworkID(u16 id);
    // A blob named by a peer: the object of that id when it is a blob and live.
    static CBlob* getLiveBlobByNetworkID(u16 id);
    void server_SetTimeToDie(f32 seconds);
    f32 getTimeToDie() const;

    // Command ids and script holder overrides (BlobCommandIds.cpp).
    u8 addCommandID(const std::string& name);
    u8 getCommandID(const std::string& name);
    bool hasCommandID(const std::string& name) const;
    std::string getNameFromCommandID(u8 id);
    bool hasBrokenScripts() override;
    void InitScript(CScriptFile* file) override { RunScriptInit(file); }
    void RunScriptInit(CScriptFile* file);
    bool shouldRemoveScript(ScriptData* data) override;
    bool worldHasMapAndRules() override;
    void SetScriptOwner() { owner = this; }
    void onDie();
    void onHealthChange();
    // The shape's static state changed.
    void onSetStatic(bool isStatic);
    // Whether the two blobs collide: false with a blob in an inventory, else
    // the AND of this blob's and then (while true) the other's
    // doesCollideWithBlob hooks; a hook that fails does not veto.
    bool doesCollideWithBlob(CBlob* other);
    // The tiles under the blob's shape lost their support.
    void onBlobCollapse();
    // A collision begun in the physics step, delivered after it (other null:
    // the map); every onCollision form a script declares runs.
    void onCollision(CBlob* other, bool solid, Vec2f normal, Vec2f point1, Vec2f point2);
    // A touch ended (other null: the map); runs at once.
    void onEndCollision(CBlob* other);
    void SyncProperty(const std::string& name, bool relayToClients);
    static bool ReadScriptList(CScriptHolder& holder, CBitStream& stream);
    static bool ReadReceivedScriptList(CScriptHolder& holder, CBitStream& stream);

    // Replication (BlobReplication.cpp).
    void WriteCreateData(CBitStream& out) override;
    bool ReadCreateData(CBitStream& in, bool newObject) override;
    void WriteDelta(CBitStream& out, CBitStream* previous, CBitStream& reference) override;
    void WriteDeltaParts(CBitStream* out, CBitStream* previous, CBitStream* reference);
    bool ReadDelta(CBitStream& in, CBitStream* previous, _ENetPeer* sender, bool noBaseline) override;
    bool ReadDeltaParts(CBitStream& in, CBitStream* previous, _ENetPeer* sender, bool* changedOut);
    bool isDeltaDue(bool force) override;
    // Asks relevanceTo for the one player.
    bool isRelevantTo(CPlayer* player) override;
    void relevanceTo(const RelevanceViewers& viewers, std::vector<u8>& relevant) override;
    void prefetchForReplication() const override;
    // The net object's part, the blob's fields ReadDelta reads and sets and
    // its state stream; then its component list; then each component's part.
    void prefetchForDeltaRead(int stage) const override;
    void prefetchPartHeadsForReplication() const override;
    void prefetchPartsForReplication() const override;
    void prefetchPartsPointedForReplication() const override;
    // Gives the replication step's first look ahead the parts of a blob it
    // reads first (CNetObject::setReplicationReads); the first blob made does.
    void setReplicationReads() const;
    void prefetchForUpdate(int stage) const override;
    // What the attachment pass reads of the blob, asked for in stages from 0
    // to kAttachmentPrefetchStages - 1 as prefetchForUpdate's are: the blob's
    // script holder and component pointers, then its attachment and its
    // component list, then each component's script holder.
    static constexpr int kAttachmentPrefetchStages = 3;
    void prefetchForAttachments(int stage) const;
    void setTeamNum(u8 team);
    // Whether a snapshot from this sender carries the server's fields: a
    // process that hosts the server reads every snapshot as a client's.
    bool readsServerFields(_ENetPeer* sender) const;

    // Collisions, touching and physical state (BlobCollisions.cpp). The
    // collision queue and the touching set are kept by the blob's shape,
    // which queues the records in the physics step; a blob without a shape
    // touches nothing.
    void FlushCollisionEvents();
    void HandleBlobCollision(CBlob* other, const std::vector<Vec2f>& points, bool solid, Vec2f normal);
    void HandleMapCollision(const std::vector<Vec2f>& points, bool solid, Vec2f normal);
    // Appends the touching blobs; whether the list is non-empty afterwards.
    bool getTouchingBlobs(std::vector<CBlob*>& list);
    s32 getTouchingCount();
    CBlob* getTouchingByIndex(s32 index);
    Vec2f getTouchingOffsetByIndex(s32 index);
    Vec2f getTouchingOffsetByBlob(CBlob* blob);
    void setTouchingOffsetByIndex(s32 index, Vec2f offset);
    void setTouchingOffsetByBlob(CBlob* blob, Vec2f offset);
    bool isOverlapping(CBlob* blob);
    bool isOverlapping(const std::string& name);
    // Ends every touch of this blob on both sides (with the onEndCollision
    // hooks when runHooks is set) and drops the queued records that name it:
    // a dead, removed or killed blob stays in no touching set.
    void ForgetTouches(bool runHooks);
    // The tick's step of the collision ignore countdown.
    void UpdateCollisionIgnore();
    Vec2f getInterpolatedPosition();
    void TakeDamage(CPlayer* player, f32 damage) override;

    // The player link (BlobPlayerLink.cpp).
    // Links (player) or unlinks (null) with the hooks.
    void SetPlayer(CPlayer* player);
    // The two-way link itself, without hooks.
    void AssignPlayer(CPlayer* player);
    void SetPlayerOfRecentDamage(CPlayer* player, f32 damage);
    void DisableMouse(bool disable) { mouseDisabled = disable; }
    // The net object's update bits by the controller player.
    void RefreshUpdateFlags();

    // Messages (BlobMessages.cpp): queued, handled in the maintenance phase.
    void SendMessage(u16 id, const CBitStream& params, bool broadcast);
    virtual bool HandleMessage(u16 id, CBitStream& params);

    // Inventory transfer (BlobInventory.cpp). Called on the holder: the core
    // of an item entering (after the inventory listed it) and leaving (after
    // it was unlisted) this blob's inventory.
    void PutInInventory(CBlob* item);
    void TakeOutOfInventory(CBlob* item);
    bool server_PutInInventory(CBlob* blob);
    bool server_PutOutInventory(CBlob* blob);
    CBlob* server_PutOutInventory(const std::string& name);
    // Asked of the item: whether it may go into that blob's inventory.
    bool canBePutInInventory(CBlob* inventoryBlob);
    void MoveInventoryTo(CBlob* blob);
    // Attaching and carrying (BlobAttachment.cpp); the script-facing forms
    // are listed with the rest further down.
    // The blob's side of a point of its own becoming occupied or freed.
    void HandleAttach(CBlob* attached, AttachmentPoint* point);
    void HandleDetach(CBlob* detached, AttachmentPoint* point);
    // Frees every occupied point of this blob, or only its plugs; a blob that
    // is going lets go of its partners without handing them to hooks.
    void DetachAll();
    void DetachFromAll();
    // The pick-up itself; tryInventory first offers the blob to this blob's inventory.
    bool server_Pickup(CBlob* blob, bool tryInventory);

    // Commands (BlobCommands.cpp).
    void SendRawCommand(u8 wireId, CBitStream& params, bool relay);
    void QueueRawCommand(u8 wireId, CBitStream& params);
    bool HandleEngineCommand(u8 wireId, CBitStream& params);
    void SendScriptCommand(u32 scriptId, CBitStream& params, bool relay);

    // Accessors.
    Vec2f getPosition() const;
    Vec2f getVelocity() const;
    f32 getRadius() const;
    void setPosition(Vec2f pos);
    void setVelocity(Vec2f vel);
    bool isInInventory() const { return inventoryBlob != nullptr; }
    bool isMyPlayer() const;
    bool isBot() const;
    bool isFacingLeft() const;
    CMap* getMapPointer() const { return map; }

    // Component set.
    u32 throttleInterval = 0;
    u32 runStateFlags = 0;
    CShape* shape = nullptr;
    CMovement* movement = nullptr;
    CBrain* brain = nullptr;
    CAttachment* attachment = nullptr;
    // The points of the blob's attachment components given an occupant, all
    // counted (each component's pointsGivenOccupant, added up): kept beside
    // the component pointers, so that while it is 0 the questions whether
    // the blob is attached or holds something are answered without reading
    // the component.
    s32 attachmentPointsGivenOccupant = 0;
    // Beside the shape and the attachment count: the contact listener asks
    // about all three for every touching pair each step, and they share one
    // cache line from the shape pointer to this one (the sprite, which no
    // step reads, comes after).
    s32 ignoreCollisionTicks = 0;
    CBlob* ignoreCollisionBlob = nullptr;
    CSprite* sprite = nullptr;
    CInventory* inventory = nullptr;
    std::vector<CBlobComponent*> components;
    std::string blobName;
    CMap* map = nullptr;
    // When it last joined a map's blob list: blobs of one list are in this
    // order there.
    u64 mapOrder = 0;

    // Own fields.
    s32 alwaysRelevant = 0;
    CBlob* inventoryBlob = nullptr;
    std::string inventoryName;
    std::string inventoryIconName;
    s32 inventoryIconFrame = 0;
    s32 inventoryMaxStacks = 0;
    Vec2f inventoryFrameDimension;
    s32 inventorySlotWidth = 1;
    s32 inventorySlotHeight = 1;
    Vec2f inventoryButtonPos;
    bool checkInventoryAccessibleCarefully = false;
    u16 quantity = 1;
    u16 lastQuantity = 1;
    u16 maxQuantity = 1;
    u8 mapEdgeFlags = 13;
    f32 lightRadiusSq = 4096.0f;
    u32 lightColor = 0xFFFFFFFF;
    bool lightOn = false;
    bool activeFlag = true;
    bool pendingMapAdd = false;
    bool pendingMapRemove = false;
    u16 disabledKeys = 0;
    bool mouseDisabled = false;
    CRespawnPoint* respawnPoint = nullptr;
    s32 ticksToDie = -1;
    s32 ticksSinceCreated = 0;
    std::vector<BlobMessageRecord> messages;
    std::vector<BlobMessageRecord> deferredMessages;
    bool handlingMessages = false;
    std::string chatBubbleFont = "menutext";
    s32 maxChatBubbleLines = 3;
    // The bubble this blob last said (weak: cleared when the bubble goes).
    CEntityHandle chatBubble;
    tsl::robin_map<std::string, u8> commandNames;
    // The names' entries, counted against the script memory budget.
    ScriptNameTableShare commandNamesShare;
    bool deathHandled = false;
    // The rules ran this blob's onDie hooks for its player's death.
    bool dieHooksRun = false;
    bool configLoaded = false;
    // A throw-away blob of the start-up preload: its config loads and its
    // scripts are listed, but they are never initialised.
    bool preloadOnly = false;
    std::string configMisfit;
    bool sendOnlyVisible = true;
    // On a client: out of its player's view, body and sprite dormant. Such a
    // blob never rests, or it could not wake when the player comes near.
    bool culled = false;
    // The state last received (the reference for the next delta).
    CBitStream lastCorrectState;
    // The decoded state the snapshot reader keeps copies of.
    CBitStream& stateStream() override { return lastCorrectState; }
    // Ticks between the blob's deltas (1 while they are due every snapshot).
    s32 deltaInterval = 1;

    Vec2f chatBubbleOffset;

    // Every blob in creation order.
    static std::vector<CBlob*> blobList;
    // Takes the actors the test names out of the lists of blobs, of blobs by
    // name and of actors in one sweep each: a world going as a whole, whose
    // blobs would each move the rest of every list as they leave one by one.
    static void UnlistAllWhere(bool (*going)(const CEntity*));

    // ---- Collisions, attaching and carrying, interaction buttons and
    // menus, inventory items, damage, render and presentation (each kept in
    // the Blob*.cpp file of its own work).
    bool isInventoryAccessible(CBlob* forBlob);
    void addInventoryButton(CBlob& other);
    bool canBePickedUp(CBlob* byBlob);
    bool isOverlappedAtPosition(Vec2f pos, f32 angle);
    void IgnoreCollisionWhileOverlapped(CBlob* blob, s32 ticks);
    void RenderForHUD(Vec2f offset, f32 angle, SColor color, s32 style);
    s32 getAttachmentPointCount();
    AttachmentPoint* getAttachmentPoint(s32 index);
    bool server_DetachFrom(CBlob* blob);
    void server_DetachAll();
    void server_DetachFromAll();
    bool isAttachedTo(CBlob* blob);
    bool isAttachedToPoint(const std::string& name);
    bool isAttached();
    bool hasAttached();
    Vec2f getAbsoluteAttachmentPoint(AttachmentPoint* ap);
    CBlob* getCarriedBlob();
    void PutCarriedInInventory();
    void DropCarried();
    bool server_AttachTo(CBlob* blob, const std::string& name);
    bool server_AttachTo(CBlob* blob, s32 attachmentIndex);
    bool server_AttachTo(CBlob* blob, AttachmentPoint* ap);
    bool server_Pickup(CBlob* blob);
    Vec2f getPositionWithOffset(Vec2f offset);
    bool hasBlob(const std::string& blobName, u16 quantity);
    u16 TakeBlob(const std::string& blobName, u16 quantity);
    u16 getBlobCount(const std::string& blobName);
    bool isMyPlayerInControl();
    CButton* CreateGenericButton(s32 frame, const std::string& iconName, Vec2f offset, CBlob* attached, u8 cmdID,
                                 const std::string& text, CBitStream* parameters);
    // The callback forms: the button takes over the function's reference
    // (released here when no button is made).
    CButton* CreateCallbackButton(s32 frame, const std::string& iconName, Vec2f offset, CBlob* attached,
                                  AngelScript::asIScriptFunction* callback, const std::string& text);
    void ClearMenus();
    void ClearGridMenusExceptInventory();
    void ClearButtons();
    // The buttons this blob owns leave the HUD (whoever plays it now).
    void ClearOwnButtons();
    void ShowInteractButtons();
    bool ClickInteractButton();
    bool ClickClosestInteractButton(Vec2f pos, f32 maxRadius);
    void CreateInventoryMenu(Vec2f screenpos);
    // Opens this blob's inventory menu for the viewer at the mouse, only
    // where the viewer is the local player's own blob and may reach it.
    void ShowInventoryFor(CBlob* viewer);
    void CreateBubbleMenu();
    bool ClickGridMenu(s32 button, CGridMenu** menu, CGridButton** gridButton);
    void server_Hit(CBlob* blob, Vec2f worldPoint, Vec2f velocity, f32 damage, u8 customData, bool hurtTeamMate);
    void server_HitMap(Vec2f worldPoint, Vec2f velocity, f32 damage, u8 customData);
    void Damage(f32 amount, CBlob* damager);
    void server_Heal(f32 amount);
    void server_SetHealth(f32 amount);
    bool CreateRespawnPoint(const std::string& categoryName, Vec2f respawnOffset);
    void server_SendCommandToPlayer(u8 cmd, CBitStream& params, CPlayer* player);
    void SetFacingLeft(bool left);
    bool server_SetPlayer(CPlayer* player);
    virtual CPlayer* getControllerPlayer();
    virtual void Chat(const std::string& text);
    bool isChatBubbleVisible();
    void SetVisible(bool visible);
    bool isOnScreen();
    void SetMinimapVars(const std::string& texture, u16 frame, Vec2f framesize);
    void SetMinimapOutsideBehaviour(u8 flag);
    void SetMinimapRenderAlways(bool always);
    void UnsetMinimapVars();
    Vec2f getScreenPos();
    Vec2f getInterpolatedScreenPos();
    bool isKeyPressed(s32 key);
    bool wasKeyPressed(s32 key);
    bool isKeyJustPressed(s32 key);
    bool isKeyJustReleased(s32 key);
    void setKeyPressed(s32 key, bool pressed);
    Vec2f getAimPos();
    void setAimPos(Vec2f aimpos);
    s32 getAimDirection(Vec2f& aimvec);
    s32 getMyPlayerIndex();

    // ---- Damage and hits (BlobDamage.cpp).
    // Runs the onHitMap hooks (engine command 9) until the blob is removed.
    bool HandleHitMap(Vec2f worldPoint, Vec2f velocity, f32 damage, u8 customData);
    // A client replays the hit record the server sent with engine command 8
    // on this blob, the hitter: the hit blob's hooks see the server's values.
    // False, after a line, for a record that is short, overlong or not finite.
    bool ReplayHit(CBitStream& params);
    // The carried respawn point (tracked: the point nulls the field when it goes).
    void setRespawnPoint(CRespawnPoint* point);
    // Takes the carried point out of the respawn manager, which deletes it.
    void RemoveRespawnPoint();
    // The position plus the respawn offset, mirrored unless facing left.
    Vec2f getRespawnPosition() const;
    Vec2f respawnPointOffset;

    // ---- Render (BlobRender.cpp).
    void Render() override;

    // ---- Presentation (BlobPresentation.cpp).
    // Shows a speech bubble over the blob; nothing under the null driver.
    virtual void ShowChatBubble(const std::wstring& text, SColor textColour, SColor backgroundColour);
    bool isLight();
    f32 getLightRadius() const;
    // The light's setters; the sprite's light layer follows them (SetLight
    // makes the layer when it switches the light on).
    void SetLightColor(SColor colour);
    void SetLightRadius(f32 radius);
    void SetLight(bool on);
    bool minimapMarker = false;
    bool minimapRenderAlways = false;
    u8 minimapOutsideBehaviour = 0;
    u16 minimapFrame = 0;
    Vec2f minimapFrameSize;
    std::string minimapTexture;

private:
    // What the blob's destruction does to the world (safe to repeat).
    void ReleaseBlobLinks();
    // Deletes the components and forgets them.
    void DeleteComponents();
    // Forgets the component pointers (no component is deleted).
    void forgetComponents();
    // Takes the blob out of the world as its destruction would, keeping the
    // object (see Destroy).
    void Detach();
    s32 scriptRefs = 0;
    bool detached = false;
    void setWeakBlob(CBlob** field, CBlob* target);
    void runBlobHook(int slot);
};

// The factory registration (once; the first registration of "generic" stays).
void RegisterBlobFactory();
// The map from blob names to the config names they were first loaded by.
tsl::robin_map<std::string, std::string>& blobConfigNames();
// The live blobs of one name, oldest first.
std::vector<CBlob*>* blobsNamed(const std::string& name);

// Whether a script of a blob or of one of its components is to be removed:
// marked so, or its removeIfTag property is a set bool (a property of another
// type gives the type-mismatch line).
bool scriptRemovalDue(ScriptData* data, CProperties& properties);

// Creates a blob on the server by config name; null elsewhere (with a warning).
CBlob* server_CreateBlob(const std::string& name, bool init);
CBlob* server_CreateBlob(const std::string& name, s32 team, Vec2f position);
// The oldest listed blob of a name when it is live, else null.
CBlob* getBlobByName(const std::string& name);
// Once message 70 received: net id, parameter bit count, command byte, the
// parameters. A sender that is a client is held to what its player may ask.
bool ReceiveBlobCommand(CBitStream& in, _ENetPeer* sender);
// Once message 69 received: net id, message id, parameter bit count, the
// parameters. The named blob and its components handle the message at once;
// a record whose bit count runs past the stream is refused with a line.
// False when the record could not be read whole.
// The sender is the peer the message came from (null: the server). A server
// refuses blob messages from its clients: they are the server's to send.
bool ReceiveBlobMessage(CBitStream& in, _ENetPeer* sender = nullptr);
// What the relevance test needs of a player (its blob's map and position,
// or its view position without a blob), as the replication step takes it
// once a tick for every player in game.
RelevanceViewer relevanceViewer(CPlayer* player);
// Whether the target lies inside the visibility box around the viewer: the
// box by which the server sends a blob to a player and a client lets the
// blobs beyond it lie dormant.
bool blobWithinView(Vec2f viewer, Vec2f target);
// That box's half width and half height now (the session's visibility scale
// and the product's aspect ratio size it).
Vec2f blobViewHalfSize();
