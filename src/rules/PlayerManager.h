#pragma once
// CPlayerManager: every player this process knows (connected humans, local
// players, bots). Adds and removes them, remembers who left for a while,
// validates names, schedules kicks and ping kicks, and keeps the players
// grouped by team for the player list and the rules.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/CoreTypes.h"

class CPlayer;
struct _ENetPeer;

struct RecentlyLeftRecord
{
    std::string username;
    std::array<s16, 6> stats{};
    u32 ip = 0;
    u32 hwid = 0;
    s32 leaveTick = 0;
    s32 kickArgument = 0;
    s32 kickReason = 0;
};

enum DisconnectReasonCode : s32 { DISCONNECT_HIGH_PING = 6, DISCONNECT_BANNED = 7, DISCONNECT_KICKED = 18 };

class CPlayerManager
{
public:
    static constexpr s32 kKickDelayTicks = 15;
    static constexpr s32 kRefusedKickCountdown = 3000;
    static constexpr s32 kRejoinSeconds = 120;
    static constexpr s32 kRecentlyLeftSeconds = 900;

    CPlayerManager();
    virtual ~CPlayerManager();
    CPlayerManager(const CPlayerManager&) = delete;
    CPlayerManager& operator=(const CPlayerManager&) = delete;

    CPlayer* AddPlayer(_ENetPeer* peer, CPlayer* player = nullptr);
    void RemovePlayer(CPlayer* player);
    void Update();
    // An accepted kick tells the player why (for a ban, with the ban's text).
    void KickPlayer(CPlayer* player, s32 argument, s32 reason, const std::string& text = std::string());
    void CheckPingKick();
    void ValidateCharacterName(std::string& name, CPlayer* player, s32 maxLength, bool characterName);
    RecentlyLeftRecord* findRecentlyLeft(const std::string& username);
    void clearRecentlyLeftRecord(RecentlyLeftRecord& record);
    // The join's use of a record: stats restored within two minutes of leaving.
    bool restoreRecentlyLeft(CPlayer* player, u64 tick);
    void forgetRecentlyLeft(const std::string& username);
    void UpdateTeamLists();
    void RenderPlayerList();
    void nextTeam(CPlayer* player);

    CPlayer* getPlayerByUsername(const std::string& name) const;
    CPlayer* getPlayerByCharacterName(const std::string& name) const;
    CPlayer* getPlayerByPeer(const _ENetPeer* peer) const;
    CPlayer* getPlayerByConnectID(u32 id) const;
    CPlayer* getPlayerByIP(u32 ip) const;
    CPlayer* getPlayerByNetworkID(u16 id) const;
    s32 countHumans() const;
    s32 countNotSpectators() const;
    s32 countTeam(u8 team) const;
    s32 indexOf(const CPlayer* player) const;
    CPlayer* getPlayer(s32 index) const;
    s32 getPlayersCount() const { return static_cast<s32>(players.size()); }

    std::map<u8, std::vector<CPlayer*>> teamLists;
    std::vector<CPlayer*> players;
    std::vector<std::unique_ptr<RecentlyLeftRecord>> recentlyLeft;
    s32 listTop = 100;
};

// The six character names nobody may take without the moderator test.
extern const char* const kReservedCharacterNames[6];

// The world's player manager, or null.
CPlayerManager* getPlayerManager();
void setPlayerManager(CPlayerManager* manager);

// Removing a bot's player: its bot object lets go of it (the start-up
// installs the AI layer's bots' own).
void setBotRemovalHook(void (*hook)(CPlayer*));
// Disconnecting a kicked human: the network session drops its peer (the
// session installs it while it exists); false when the player has no peer.
void setKickDisconnectHook(bool (*hook)(CPlayer*));
// Telling a player its kick was accepted, and why: the network session sends
// its peer the reason (and the ban's text) and logs it.
void setKickNoticeHook(void (*hook)(CPlayer*, s32 reason, const std::string& text));
