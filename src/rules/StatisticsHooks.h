#pragma once
// The player's statistics, as the world reports game events to them.
//
// The statistics object lives above the world; the start-up root hands in
// the implementation. Without one (a unit test of the world, or before
// start-up) every event goes nowhere. Each call names what happened; the
// implementation decides whether anything counts (it never does on a
// process that hosts a server). A stream handed to a hook is read from its
// cursor; the caller puts the cursor back afterwards.
#include "app/CoreTypes.h"

class AttachmentPoint;
class CBitStream;
class CBlob;
class CPlayer;
class CRules;

class StatisticsHooks
{
public:
    virtual ~StatisticsHooks() = default;
    // A player died (killer may be null), before the rules' hooks run.
    virtual void onPlayerDie(CPlayer* victim, CPlayer* killer, u8 hitter) = 0;
    // A hit was applied to a blob (the damage after its onHit hooks).
    virtual void onHit(CBlob* hit, CBlob* hitterBlob, u8 hitter, f32 damage) = 0;
    // The rules restart; the team that won the round (-1 none).
    virtual void onTeamWon(s32 team) = 0;
    virtual void onBlobDie(CBlob* blob) = 0;
    virtual void onBlobCreated(CBlob* blob) = 0;
    // A blob was attached at a point, before the onAttach hooks run.
    virtual void onAttach(CBlob* attached, AttachmentPoint* point) = 0;
    virtual void onBlobChangeTeam(CBlob* blob, u8 oldTeam) = 0;
    // A chat line reached this client, before the chat hooks run.
    virtual void onChat(CPlayer* sender) = 0;
    // A blob's or the rules' script command (its script id, that is the
    // wire id less the engine commands), before the onCommand hooks run.
    virtual void onBlobCommand(CBlob* blob, u8 command, CBitStream& params) = 0;
    virtual void onRulesCommand(CRules* rules, u8 command, CBitStream& params) = 0;
    // An item was put into a blob's inventory, before onAddToInventory runs.
    virtual void onCarry(CBlob* owner, CBlob* item) = 0;
};

// The installed implementation, or null.
StatisticsHooks* statisticsHooks();
void setStatisticsHooks(StatisticsHooks* hooks);
