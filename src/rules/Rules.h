#pragma once
// CRules: the game mode of the running world.
//
// Read from a rules config file (settings, team files, scripts), carrying the
// game's synced state (rule state, winning team, game time, global message),
// running the rules scripts' hooks for every game event and the rules'
// named commands. The world task owns exactly one; a client builds its own
// from the server's rules state stream.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "script/PropertyHolder.h"
#include "script/ScriptHandleCount.h"
#include "script/ScriptLibraryMemory.h"
#include "rules/RulesSyncedValues.h"

namespace AngelScript { class asIScriptContext; }
class CBitStream;
class CBlob;
class CPlayer;
class CRespawnQueueActor;
class CScriptFile;
class CRules;

enum RuleState : u8 { INTERMISSION = 0, WARMUP = 1, GAME = 2, GAME_OVER = 3 };

// One team of the rules, read from a team file or from the rules state stream.
class CTeam
{
public:
    CTeam(u32 index, CRules* rules, u16 nameObjectId);
    std::string getName() const; // UTF-8

    // The rules let go of their teams this way: a team a script still holds
    // leaves the net variables and its rules, keeping its name and colour.
    struct LetGo
    {
        LetGo() = default;
        // An owning pointer of a made team moves in.
        LetGo(const std::default_delete<CTeam>&) {}
        void operator()(CTeam* team) const;
    };
    ScriptHandleCount scriptHandles;

    u32 index = 0;
    CRules* rules = nullptr;
    core::stringw name;
    CNetVarWideString name_value;
    SColor color{0xFFFFFFFF};
};

// The game time, kept in step by its net variable, read as a plain number.
class CRulesGameTimeValue : public CRulesGameTime
{
public:
    operator s32() const { return value; }
    CRulesGameTimeValue& operator=(s32 v)
    {
        set(v);
        return *this;
    }
};

class CRules : public CPropertyHolder
{
public:
    static constexpr s32 kSyncId = 500000;
    static constexpr u8 kFirstCommandId = 101;
    static constexpr u8 kCommandOnceType = 70;
    static constexpr u8 kEngineCommandCount = 19;

    // Empty rules (no file) for null, else the rules config found by that name.
    explicit CRules(const char* fileName = nullptr);
    ~CRules() override;
    // The owner's delete: rules that scripts still hold (a global keeping
    // getRules() across LoadRules) leave the net variables and the property
    // registry at once and stay readable until the last handle goes.
    static void LetGo(CRules* rules);
    void Leave();
    ScriptHandleCount scriptHandles;
    CRules(const CRules&) = delete;
    CRules& operator=(const CRules&) = delete;

    // The game time in ticks.
    s32 getGameTime() const { return gameTime.value; }

    // Per tick and per frame.
    virtual void Update();
    virtual void Render();

    // Game events: each runs the matching hook in every active rules script.
    virtual void OnPlayerRequestSpawn(CPlayer* player);
    virtual void OnPlayerRequestTeamChange(CPlayer* player, u8 newTeam);
    virtual void OnPlayerRequestHeadChange(CPlayer* player, u8 head);
    virtual void OnPlayerChangedTeam(CPlayer* player, u8 oldTeam, u8 newTeam);
    virtual void OnNewPlayerJoin(CPlayer* player);
    virtual void OnPlayerLeave(CPlayer* player);
    virtual void SendRespawnInfo(CRespawnQueueActor* actor);
    virtual void OnPlayerTakeDamage(CPlayer* victim, CPlayer* attacker, f32& damage);
    virtual void OnPlayerDie(CPlayer* victim, CPlayer* attacker, u8 customData);
    virtual void OnRespawn(CRespawnQueueActor* actor, CBlob* blob);
    virtual void OnSetPlayer(CBlob* blob, CPlayer* player);
    virtual void OnBlobCreated(CBlob* blob);
    virtual void OnBlobDie(CBlob* blob);
    virtual void OnBlobTakeDamage(CBlob* victim, CBlob* attacker, f32& damage);
    virtual void OnBlobChangeTeam(CBlob* blob, s32 oldTeam);

    // Chat, restart and front-end hooks.
    bool OnServerProcessChat(std::string& textIn, std::string& textOut, CPlayer* player);
    bool OnClientProcessChat(std::string& textIn, std::string& textOut, CPlayer* player);
    void RestartRules();
    bool OnAuthenticationFail(const std::string& caption, const std::string& message);
    bool OnOffline();
    bool OnTerms(bool agreed);
    bool OnDisconnectMessage(const std::string& message);
    void ShowTeamMenu();
    // "void onMainMenuCreated(CRules@ this, CContextMenu@ menu)" in every
    // active rules script, with the menu's script handle.
    void OnMainMenuCreated(void* menuHandle);
    bool hasShowTeamMenuHook() const;
    // "void onRenderScoreboard(CRules@ this)" in every rules script, once
    // the scripts are initialised; true when some script ran it (the
    // scripts then draw their own list instead of the built-in one).
    bool OnRenderScoreboard();
    // "void onEnterChat( CRules @this )" (open) or "void onExitChat( CRules
    // @this )" in every rules script, once the scripts are initialised.
    void OnChatOpened(bool open);
    bool OnShowMenu();
    bool OnCloseMenu();
    bool OnAuthenticationSuccess();
    bool OnURLAsk();
    // "void onConnectFail()" in every active rules script; false when no
    // script has it.
    bool OnConnectFail();
    // A TCP remote console client logged in / left since the last network
    // update; nothing until the scripts are ready.
    void OnTCPRConnect();
    // The security manager's free hooks (onBan, onUnban, onMute, onUnmute):
    // run in every active rules script, the arguments from index 0.
    void runFreeHook(int slot, const std::function<void(AngelScript::asIScriptContext*)>& setArgs);
    void OnTCPRDisconnect();
    // A join hook (onProcessPreJoin, onProcessFullJoin, onProcessJoin) asked
    // through the active rules scripts in order with the account as its
    // second argument: the first answer other than -1, else -1. A call that
    // fails passes the question on.
    int askJoinHook(int slot, void* account);

    // The rules state stream (the body of the rules packet to a joining client).
    bool Serialize(CBitStream& stream);
    // Reads the whole stream; false, leaving the rules not loaded, when it is cut short.
    bool Unserialize(CBitStream& stream);

    // Named commands.
    u8 addCommandID(const std::string& name);
    u8 getCommandID(const std::string& name);
    bool hasCommandID(const std::string& name) const;
    // Whether a command travelling with this wire id is one these rules'
    // scripts added (what a client may ask the server to run).
    bool isAddedCommandWireId(u8 wireId) const;
    std::string getNameFromCommandID(u8 id) const;
    // A received rules command (once message 70 with net id 0): the stream
    // holds the whole command from its object id on. A server runs a
    // client's command without relaying it; a client runs the server's and
    // never sends it back.
    virtual void SendCommand(CBitStream& stream, bool relay);
    // The send core: runs the command here on a server (and relays it), or
    // queues it to the server on a client.
    void SendCommandWire(u8 wireId, CBitStream& params, bool relay);
    void SendCommandToPlayer(u8 scriptId, CBitStream& params, CPlayer* player);
    bool ProcessCommand(u8 wireId, CBitStream& params);


    // Teams.
    CTeam* getTeam(s32 position) const;
    s32 getTeamsCount() const { return static_cast<s32>(teams.size()); }

    // Scripts.
    bool AddScript(const std::string& fileName);
    bool RemoveScript(const std::string& fileName);
    bool hasScript(const std::string& fileName) const;

    // Global message.
    // The message drawn is at most kMaxGlobalMessageBytes long, whatever its
    // replacements make of it (a replacement that holds its own match grows
    // the text at each pass: it is cut there), and at most
    // kMaxGlobalMessageReplacements pairs are applied. A script's message
    // past that length is cut with a line; a replacement that would take the
    // list past kMaxGlobalMessageReplacementBytes is refused with one.
    static constexpr size_t kMaxGlobalMessageBytes = 16 * 1024;
    static constexpr size_t kMaxGlobalMessageReplacements = 256;
    static constexpr size_t kMaxGlobalMessageReplacementBytes = 64 * 1024;
    void SetGlobalMessage(const std::string& message);
    void AddGlobalMessageReplacement(const std::string& match, const std::string& replacement);
    void RemoveGlobalMessageReplacements();
    // The message with its replacements applied (the text drawn on screen).
    static std::string applyGlobalMessageReplacements(const std::string& message, const std::string& replacements);
    // The same with the message and every replacement (not the matches) in
    // the player's language first.
    static std::string applyGlobalMessageReplacements(const std::string& message, const std::string& replacements,
                                                      const std::function<std::string(const std::string&)>& translate);

    std::string gamemode_name = "Default mode";
    std::string gamemode_info = "Mine or steal gold";
    bool autoassign_teams = true;
    f32 playerrespawn_seconds = 3.0f;
    f32 nearspawn_multiplier = 3.0f;
    s16 death_points = 0;
    s16 kill_points = 0;
    s16 selfkill_points = 0;
    u16 daycycle_speed = 30;
    f32 daycycle_start = 0.5f;
    u8 mapresource_thickstone = 4;
    u8 mapresource_stone = 2;
    u8 mapresource_tree = 6;
    u8 mapresource_arrow = 1;
    u8 mapresource_gold = 2;
    bool no_shadowing = false;
    bool spare_flag = true;
    bool mirrormap = true;
    bool showscoreboard = true;
    bool allow_suicide = true;
    f32 attackdamage_modifier = 1.0f;
    f32 friendlydamage_modifier = 0.0f;
    u8 coins_death_drop_percentage = 20;
    u8 coins_damage_enemy = 5;
    u8 coins_build_percentage = 20;
    u8 coins_bomb_cost = 20;
    u8 coins_arrows_cost = 1;
    u8 coins_heal_cost = 5;
    std::string room_config = "Entities/Rooms/CTF_Room.cfg";
    bool party_mode = false;
    bool output_history = true;
    u8 player_light_radius = 32;
    u8 player_light_intensity = 128;
    bool minimap = true;
    bool chat = true;
    bool can_show_hover_names = true;
    u8 support_factor = 24;
    s8 support_added_vertical = 1;
    u8 support_cost_castle = 4;
    u8 support_cost_wood = 3;
    std::vector<std::unique_ptr<CTeam, CTeam::LetGo>> teams;
    bool loaded = false;
    CRulesGameTimeValue gameTime;
    CNetVarU8 current_state{16, 0, 0};
    CNetVarS8 team_won{25, 0, 0};
    bool warmup_barrier = true;
    u8 last_state = 0;
    CNetVarString global_message{17, 0};
    CNetVarString global_message_replacements{18, 0};
    s32 teams_num = 0;
    core::stringw spare_text;
    u8 map_water_update_ticks = 5;
    u8 map_fire_update_ticks = 30;
    u8 map_water_layer_alpha = 128;
    u8 map_water_render_style = 0;
    bool engine_floodlayer_updates = true;
    std::string file_path;
    std::vector<CScriptFile*> scripts;
    std::vector<std::string> script_names;
    std::vector<CScriptFile*> pending_scripts;
    std::vector<CScriptFile*> pending_script_removals;
    bool scripts_initialised = false;
    std::map<std::string, u8> command_ids;
    // The names' entries, counted against the script memory budget.
    ScriptNameTableShare commandIdsShare;
    // Hooks of these rules running now (a script must not replace them then).
    s32 hookDepth = 0;

private:
    void loadConfig(const char* fileName);
    void loadTeams(const std::vector<std::string>& teamFiles);
    void resolveScripts(const std::vector<std::string>& names);
    void runMapRulesRestart();
    void rebuildTeamLists();
    // A player's request needs a player, a server and loaded rules.
    bool requestAllowed(CPlayer* player, const char* refusal) const;
    // Runs one hook in every active script (or one file), setting the
    // arguments after the rules; returns whether some call finished.
    using ArgSetter = std::function<void(AngelScript::asIScriptContext*)>;
    bool runHook(int slot, const ArgSetter& setArgs, CScriptFile* only = nullptr, const ArgSetter& finished = {});
    // One hook of one file on the shared context: -1 not called (no module,
    // not active here, no such hook), 0 failed, 1 finished.
    int callHook(CScriptFile* file, int slot, const ArgSetter& setArgs, const ArgSetter& finished = {},
                 bool activeOnly = true);
    bool runSimpleHook(int slot);
    bool runChatHook(int slot, std::string& textIn, std::string& textOut, CPlayer* player);
    void runDamageHook(int slot, void* victim, void* attacker, f32& damage);
};
