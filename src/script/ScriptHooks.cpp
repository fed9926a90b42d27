/*
 * Holds the AngelScript declarations of the script hooks as one constant table, where an entry's
 * position is the hook's number. An entry gives the return type, the name and the full parameter
 * list, so hooks that share a name are told apart by their parameters: onReload stands at 72 for
 * CSprite, at 78 for CRules and at 79 for CBlob, and onCollision has four entries, 39 to 42, that
 * differ only in how many contact details follow `solid`. Some hooks have no `this` at all, such
 * as onPathGetCost at 83 or onConnectFail at 124. Inserting, removing or moving an entry renumbers
 * the entries behind it.
 */
#include "script/ScriptHooks.h"

// The ScriptHook constants and this order must change together. More texts than Count do not
// compile, but fewer do, and leave null pointers at the end; the last text here has number 138, so
// a full table means a Count of 139. Do not work out a number from another hook family: onTick for
// CRules is 3 and onInit for CRules is 12, yet adding the same 9 to onTick for CMovement (6) gives
// 15, which is onInit for CBrain. The create-data hooks alternate, receive at the odd numbers 21
// to 33 and send at the even number after each.
const char* const scriptHookDeclarations[ScriptHook::Count] = {
    "void onRender( CRules@ this )", // 0
    "void onRender( CSprite@ this )", // 1
    "void onRender( CMap@ this )", // 2
    "void onTick( CRules@ this )", // 3
    "void onTick( CBlob@ this )", // 4
    "void onTick( CSprite@ this )", // 5
    "void onTick( CMovement@ this )", // 6
    "void onTick( CBrain@ this )", // 7
    "void onTick( CAttachment@ this )", // 8
    "void onTick( CInventory@ this )", // 9
    "void onTick( CShape@ this )", // 10
    "void onTick( CMap@ this )", // 11
    "void onInit( CRules@ this )", // 12
    "void onInit( CBlob@ this )", // 13
    "void onInit( CSprite@ this )", // 14
    "void onInit( CBrain@ this )", // 15
    "void onInit( CMovement@ this )", // 16
    "void onInit( CAttachment@ this )", // 17
    "void onInit( CInventory@ this )", // 18
    "void onInit( CShape@ this )", // 19
    "void onInit( CMap@ this )", // 20
    "bool onReceiveCreateData( CBlob@ this, CBitStream@ stream )", // 21
    "void onSendCreateData( CBlob@ this, CBitStream@ stream )", // 22
    "bool onReceiveCreateData( CSprite@ this, CBitStream@ stream )", // 23
    "void onSendCreateData( CSprite@ this, CBitStream@ stream )", // 24
    "bool onReceiveCreateData( CBrain@ this, CBitStream@ stream )", // 25
    "void onSendCreateData( CBrain@ this, CBitStream@ stream )", // 26
    "bool onReceiveCreateData( CMovement@ this, CBitStream@ stream )", // 27
    "void onSendCreateData( CMovement@ this, CBitStream@ stream )", // 28
    "bool onReceiveCreateData( CInventory@ this, CBitStream@ stream )", // 29
    "void onSendCreateData( CInventory@ this, CBitStream@ stream )", // 30
    "bool onReceiveCreateData( CShape@ this, CBitStream@ stream )", // 31
    "void onSendCreateData( CShape@ this, CBitStream@ stream )", // 32
    "bool onReceiveCreateData( CAttachment@ this, CBitStream@ stream )", // 33
    "void onSendCreateData( CAttachment@ this, CBitStream@ stream )", // 34
    "bool onReceiveDelta( CBlob@ this, CBitStream@ stream )", // 35
    "void onSendDelta( CBlob@ this, CBitStream@ stream )", // 36
    "void onDie( CBlob@ this )", // 37
    "bool doesCollideWithBlob( CBlob@ this, CBlob@ blob )", // 38
    "void onCollision( CBlob@ this, CBlob@ blob, bool solid )", // 39
    "void onCollision( CBlob@ this, CBlob@ blob, bool solid, Vec2f normal )", // 40
    "void onCollision( CBlob@ this, CBlob@ blob, bool solid, Vec2f normal, Vec2f point1 )", // 41
    "void onCollision( CBlob@ this, CBlob@ blob, bool solid, Vec2f normal, Vec2f point1, Vec2f point2 )", // 42
    "void onEndCollision( CBlob@ this, CBlob@ blob )", // 43
    "void onCommand( CRules@ this, u8 cmd, CBitStream @params )", // 44
    "void onCommand( CBlob@ this, u8 cmd, CBitStream @params )", // 45
    "void onCommand( CSprite@ this, u8 cmd, CBitStream @params )", // 46
    "void onCommand( CBrain@ this, u8 cmd, CBitStream @params )", // 47
    "void onCommand( CMovement@ this, u8 cmd, CBitStream @params )", // 48
    "void onCommand( CAttachment@ this, u8 cmd, CBitStream @params )", // 49
    "void onCommand( CInventory@ this, u8 cmd, CBitStream @params )", // 50
    "void onCommand( CShape@ this, u8 cmd, CBitStream @params )", // 51
    "f32 onHit( CBlob@ this, Vec2f worldPoint, Vec2f velocity, f32 damage, CBlob@ hitterBlob, u8 customData )", // 52
    "void onHitBlob( CBlob@ this, Vec2f worldPoint, Vec2f velocity, f32 damage, CBlob@ hitBlob, u8 customData )", // 53
    "void onHitMap( CBlob@ this, Vec2f worldPoint, Vec2f velocity, f32 damage, u8 customData )", // 54
    "void onCreateInventoryMenu( CBlob@ this, CBlob@ forBlob, CGridMenu @gridmenu )", // 55
    "void onCreateInventoryMenu( CInventory@ this, CBlob@ forBlob, CGridMenu @gridmenu )", // 56
    "void onEnterChat( CRules @this )", // 57
    "void onExitChat( CRules @this )", // 58
    "void onAddToInventory( CBlob@ this, CBlob@ blob )", // 59
    "void onThisAddToInventory( CBlob@ this, CBlob@ inventoryBlob )", // 60
    "void onRemoveFromInventory( CBlob@ this, CBlob@ blob )", // 61
    "void onThisRemoveFromInventory( CBlob@ this, CBlob@ inventoryBlob )", // 62
    "bool canBePutInInventory( CBlob@ this, CBlob@ inventoryBlob )", // 63
    "void onQuantityChange( CBlob@ this, int oldQuantity )", // 64
    "void onInventoryQuantityChange( CBlob@ this, CBlob@ blob, int oldQuantity )", // 65
    "void onHealthChange( CBlob@ this, f32 oldHealth )", // 66
    "void onAttach( CBlob@ this, CBlob@ attached, AttachmentPoint @attachedPoint )", // 67
    "void onDetach( CBlob@ this, CBlob@ detached, AttachmentPoint@ attachedPoint )", // 68
    "bool canBePickedUp( CBlob@ this, CBlob@ byBlob )", // 69
    "bool isInventoryAccessible( CBlob@ this, CBlob@ forBlob )", // 70
    "void onGib( CSprite@ this )", // 71
    "void onReload( CSprite@ this )", // 72
    "void onPlayerInfoChanged( CSprite@ this )", // 73
    "void GetButtonsFor( CBlob@ this, CBlob@ caller )", // 74
    "void onChangeTeam( CBlob@ this, const int oldTeam )", // 75
    "void onClickedBubble( CBlob@ this, int index )", // 76
    "void onSetStatic( CBlob@ this, const bool isStatic )", // 77
    "void onReload( CRules@ this )", // 78
    "void onReload( CBlob@ this )", // 79
    "void onHighLevelNode( int x, int y, CMapZoneTile@ zone )", // 80
    "void onLowLevelNode( CBlob@ this, CBlob@ blob, bool solid )", // 81
    "void onPathGetSuccessors( Vec2f tilepos )", // 82
    "f32 onPathGetCost( Vec2f tilepos, Vec2f succ_tilepos )", // 83
    "void onPlannerGetSuccessors( PlannerState@ state )", // 84
    "f32 onPlannerGetCost( PlannerState@ state, PlannerState@ successor )", // 85
    "f32 onPlannerGoalDistance( PlannerState@ state, PlannerState@ goal )", // 86
    "bool onPlannerIsSameState( PlannerState@ state1, PlannerState@ state2 )", // 87
    "void onPlannerSolution( CBrain@ this )", // 88
    "bool onPlannerIsGoal( PlannerState@ state, PlannerState@ goal )", // 89
    "TileType server_onTileHit(CMap@ this, f32 damage, u32 index, TileType oldTileType)", // 90
    "void onSetTile(CMap@ this, u32 index, TileType newtile, TileType oldtile)", // 91
    "bool onMapTileCollapse(CMap@ this, u32 offset)", // 92
    "void CalculateMinimapColour( CMap@ this, u32 offset, TileType tile, SColor &out col)", // 93
    "void onPlayerDie( CRules@ this, CPlayer@ victim, CPlayer@ attacker, u8 customData )", // 94
    "void onSetPlayer( CRules@ this, CBlob@ blob, CPlayer@ player )", // 95
    "void onSetPlayer( CBlob@ this, CPlayer@ player )", // 96
    "f32 onPlayerTakeDamage( CRules@ this, CPlayer@ victim, CPlayer@ attacker, f32 DamageScale )", // 97
    "bool onServerProcessChat( CRules@ this, const string &in textIn, string &out textOut, CPlayer@ player )", // 98
    "bool onClientProcessChat( CRules@ this, const string &in textIn, string &out textOut, CPlayer@ player )", // 99
    "void ShowTeamMenu( CRules@ this )", // 100
    "void onRestart( CRules@ this )", // 101
    "void onPlayerRequestSpawn( CRules@ this, CPlayer@ player )", // 102
    "void onPlayerRequestTeamChange( CRules@ this, CPlayer@ player, u8 newteam )", // 103
    "void onPlayerChangedTeam( CRules@ this, CPlayer@ player, u8 oldteam, u8 newteam )", // 104
    "void onNewPlayerJoin( CRules@ this, CPlayer@ player )", // 105
    "void onPlayerLeave( CRules@ this, CPlayer@ player )", // 106
    "void onBlobCreated( CRules@ this, CBlob@ blob )", // 107
    "void onBlobDie( CRules@ this, CBlob@ blob )", // 108
    "void onBlobChangeTeam( CRules@ this, CBlob@ blob, const int oldTeam )", // 109
    "f32 onBlobTakeDamage( CRules@ this, CBlob@ victim , CBlob@ attacker, f32 DamageScale)", // 110
    "void onRulesRestart( CMap@ this, CRules@ rules )", // 111
    "void onRespawn( CRules@ this, CRespawnQueueActor@ queue, CPlayer@ player, CBlob@ blob )", // 112
    "void onPlayerRequestHeadChange( CRules@ this, CPlayer@ player, u8 head )", // 113
    "void onMainMenuCreated(CRules@ this, CContextMenu@ menu)", // 114
    "void onShowMenu(CRules@ this)", // 115
    "void OnCloseMenu(CRules@ this)", // 116
    "void OnAuthenticationFail(CRules@ this, const string &in lastMsgCaption, const string &in lastMsg)", // 117
    "void OnAuthenticationSuccess(CRules@ this)", // 118
    "void OnOffline(CRules@ this)", // 119
    "void OnURLAsk(CRules@ this)", // 120
    "void OnRequestList( CRules@ this )", // 121
    "bool LoadMap( CMap@ map, const string &in fileName )", // 122
    "void SaveMap( CMap@ map, const string &in fileName )", // 123
    "void onConnectFail()", // 124
    "void onStateChange( CRules@ this, const u8 oldState )", // 125
    "void OnTerms(CRules@ this, bool agreed)", // 126
    "void OnDisconnectMessage(CRules@ this, const string &in msg)", // 127
    "void onRenderScoreboard(CRules@ this)", // 128
    "int onProcessPreJoin(CRules@ this, APIPlayer@ user)", // 129
    "int onProcessFullJoin(CRules@ this, APIPlayer@ user)", // 130
    "int onProcessJoin(CRules@ this, APIPlayer@ user)", // 131
    "void onTCPRConnect(CRules@ this)", // 132
    "void onTCPRDisconnect(CRules@ this)", // 133
    "void onBan(const string username, const int minutes, const string reason)", // 134
    "void onUnban(const string username)", // 135
    "void onMute(const string username, const int minutes)", // 136
    "void onUnmute(const string username)", // 137
    "void onBlobCollapse(CBlob@ this)", // 138
};
