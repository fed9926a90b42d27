#pragma once
// CPlayer: one participant of the game: a connected human, this process's
// own player, an extra local player, or a bot. A replicated net object (its
// names travel as three string net variables, the rest as its delta) and a
// property holder. The player manager owns players.
#include <array>
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "app/InstanceReport.h"
#include "data/BitStream.h"
#include "script/PropertyHolder.h"
#include "script/ScriptHandleCount.h"
#include "net/NetObject.h"
#include "net/NetVar.h"

class CBlob;
class CControls;
struct _ENetPeer;
struct AvatarEntry;

enum PlayerStats { PS_SCORE = 0, PS_KILLS = 1, PS_DEATHS = 2, PS_ASSISTS = 3, PS_PING = 4, PS_COINS = 5 };
enum PlayerArmourSet {
    PLAYER_ARMOUR_STANDARD = 0,
    PLAYER_ARMOUR_CAPE = 1,
    PLAYER_ARMOUR_GOLD = 2,
    PLAYER_ARMOUR_NUM = 3
};

class CPlayer : public CNetObject, public CPropertyHolder
{
public:
    static constexpr s32 kLocalSlots = 4;

    // A peer with an address is a real connection (not owned); a peer
    // without one (host and port 0) is owned and freed with the player.
    explicit CPlayer(_ENetPeer* peer = nullptr);
    ~CPlayer() override; // writes null through every tracked pointer
    CPlayer(const CPlayer&) = delete;
    CPlayer& operator=(const CPlayer&) = delete;

    // The owner's delete. A player that scripts still hold (a rules global
    // keeping a player who left) leaves everything at once, every list,
    // link and the net object table, and stays readable with its last state
    // until the last script handle goes.
    static void LetGo(CPlayer* player);
    // What the destructor does to the rest of the world; safe to repeat.
    void Leave();
    ScriptHandleCount scriptHandles;

    void Reset();

    // The factory registered as "player": an empty player (the name is not used).
    static CNetObject* Factory(const char* configName);

    const std::string& getUsername() const { return username; }
    const std::string& getCharacterName() const { return characterName; }
    const std::string& getClantag() const { return clantag; }
    void setUsername(const std::string& name);
    void setCharacterName(const std::string& name);
    void setClantag(const std::string& tag);
    bool isMyPlayer() const { return local && !bot; }
    bool isMod() const;

    // Tracked pointers: addresses of pointer fields that refer to this player.
    void AddReference(CPlayer** slot);
    void RemoveReference(CPlayer** slot); // "[%p] PLAYER BADASS NOT FOUND" when missing

    // Net state.
    void WriteDelta(CBitStream& out, CBitStream* previous, CBitStream& written) override;
    bool ReadDelta(CBitStream& in, CBitStream* previous, _ENetPeer* sender, bool noBaseline) override;
    void WriteCreateData(CBitStream& out) override;
    bool ReadCreateData(CBitStream& in, bool isNew) override;
    void SetNetworkID(u16 id) override;
    bool Remove() override;
    bool LoadConfig() override { return false; }
    void Update() override;
    bool isRelevantTo(CPlayer*) override { return true; }

    void SetConnectID(u32 id);
    bool MakeLocalPlayer(u32 connectId, s32 slot);
    // The login's account name becomes the user name (kept without a login).
    void takeLoginName();
    // Frees the player's own controls (not a local slot's); controls null.
    void releaseOwnControls();
    u32 getConnectID() const;

    // Setters of the script interface that act only on a server.
    void server_setTeamNum(u8 team);
    void server_setCoins(s32 value);

    // Fields (what the map and the blobs read keep their names).
    std::string username;
    std::string characterName;
    std::string clantag;
    CNetVarString usernameVar{12, 0};
    CNetVarString clantagVar{13, 0};
    CNetVarString characterNameVar{14, 0};
    CBlob* blob = nullptr;
    CControls* controls = nullptr;
    _ENetPeer* peer = nullptr;
    bool local = false;
    bool bot = false;
    Vec2f viewPosition;        // the spectator camera of a blob-less local player
    Vec2f sentViewPosition;
    bool freeze = false;
    bool infoChanged = false;
    std::array<s16, 6> stats{};
    s16& coins = stats[PS_COINS];
    u16 head = 255;
    u8 team = 255;
    u8 classNum = 0;
    u8 sex = 0;
    u8 hat = 0;
    u8 skin = 0;
    u8 armourSet = 0;
    u16 spawnPoint = 0;
    u32 registrationTime = 0;
    u8 announcedTeam = 200;
    std::string announcedName = "Unnamed player";
    bool ownsControls = false;
    bool ownsPeer = false;
    std::string blobConfigName; // the last blob's config name
    std::string blobName;       // the last blob's name
    bool rconFlag = false;
    // The account service verified the player's token at the join: names in
    // the security levels' users apply to it. A player admitted without one
    // (the LAN shortcut) gets levels by role only.
    bool tokenVerified = false;
    bool premiumFlag = false;
    bool guardFlag = false;
    bool staffFlag = false;
    bool extraRoleFlag = false;
    u8 supportTier = 0;
    bool oldGold = false;
    s32 tickCount = 0;
    s32 muteNoticeTick = 0;
    u32 hwid = 0;
    s32 highPingCount = 0;
    bool kicked = false;
    s32 kickArgument = 0;
    s32 kickReason = 0;
    s32 kickCountdown = 0;
    CPlayer* selfRef = nullptr;
    bool joinAnnounced = false;
    std::string scoreboardTexture;
    Vec2f scoreboardFrameSize;
    u16 scoreboardFrame = 0;
    AvatarEntry* avatarEntry = nullptr;
    // What the last delta read left as the correct state (delta mode).
    CBitStream lastCorrectState;
    // The decoded state the snapshot reader keeps copies of.
    CBitStream& stateStream() override { return lastCorrectState; }

    // This process's local player (slot 0); null on a dedicated server.
    static CPlayer* localPlayer;
    static std::array<CPlayer*, kLocalSlots> localPlayers;

    // Every player, in order of creation.
    static std::vector<CPlayer*>& all();
    // The player of a network peer, or null.
    static CPlayer* findByPeer(const _ENetPeer* peer);
    // The player with a net id (among those with a peer when withPeer is set), or null.
    static CPlayer* findByNetId(u16 id, bool withPeer);

private:
    std::vector<CPlayer**> references;
    bool referencesSorted = true;
    // The instance report's count of players.
    CountedInstance<CountedClass::CPlayer> instanceCount;
};

// The factory registration (once; the first registration of "player" stays).
void RegisterPlayerFactory();
// The IPv4 address of a peer as dotted text ("" without a peer).
std::string peerAddressText(const _ENetPeer* peer);

// Points a tracked slot at a player (or none), moving its registration.
void setPlayerRef(CPlayer*& slot, CPlayer* player);
// The delta's flags byte of a player.
u8 playerFlagsByte(const CPlayer& player);
