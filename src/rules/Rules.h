#pragma once
// The game mode's rules object.
//
// NOTE: a stand-in until the rules are built: it carries the values the map
// and the blobs read, with their defaults, and hooks into the game mode's
// scripts that do nothing and leave every value as given.
#include <string>

#include "app/CoreTypes.h"

class CBitStream;
class CBlob;
class CPlayer;

class CRules
{
public:
    CRules();
    virtual ~CRules();
    CRules(const CRules&) = delete;
    CRules& operator=(const CRules&) = delete;

    // The game time in ticks.
    s32 getGameTime() const { return gameTime; }

    // Hooks of the game mode's scripts.
    virtual void OnBlobCreated(CBlob* blob) {}
    virtual void OnBlobDie(CBlob* blob) {}
    virtual void OnBlobChangeTeam(CBlob* blob, s32 oldTeam) {}
    virtual void OnBlobTakeDamage(CBlob* victim, CBlob* attacker, f32& damage) {}
    virtual void OnPlayerTakeDamage(CPlayer* victim, CPlayer* attacker, f32& damage) {}
    virtual void OnPlayerDie(CPlayer* victim, CPlayer* attacker, u8 customData) {}
    virtual void OnSetPlayer(CBlob* blob, CPlayer* player) {}
    // The rules' command path (once message 70 with net id 0).
    virtual void SendCommand(CBitStream& stream, bool relay) {}

    s32 gameTime = 0;
    // Defaults of a rules config that does not name the value.
    u16 daycycle_speed = 30;
    f32 daycycle_start = 0.5f;
    u8 map_fire_update_ticks = 30;
    u8 map_water_update_ticks = 5;
    u8 map_water_layer_alpha = 128;
    u8 map_water_render_style = 0;
    u8 support_factor = 24;
    u8 support_cost_castle = 4;
    u8 support_cost_wood = 3;
    s8 support_added_vertical = 1;
    bool minimap = true;
    bool no_shadowing = false;
    u8 player_light_radius = 32;
    f32 attackdamage_modifier = 1.0f;
    f32 friendlydamage_modifier = 0.0f;
};
