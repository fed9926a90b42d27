/*
 * Runs a game mode: settings and teams come from a config file, and game events are passed on to
 * hooks in the mode's script files. The constructor loads the config, runs the map's restart hooks
 * and resolves the scripts, whose onInit waits for the first Update. Event methods do their own
 * bookkeeping (statistics, network messages, spectator count) and then go through runHook and
 * callHook, which run one file after another on the shared script context. Hooks may call back in
 * here, so the runners walk a copy of the script list, and AddScript and RemoveScript only queue
 * changes that the next Update applies. The global message is kept as a text plus a packed list of
 * replacements, joined only when drawn.
 */
#include "rules/Rules.h"
#include "rules/StatisticsHooks.h"

#include <angelscript.h>

#include <algorithm>

#include "app/TextUtils.h"
#include "app/WorldPainter.h"
#include "rules/WorldState.h"
#include "map/Map.h"
#include "map/MapHookCall.h"
#include "app/GameSettings.h"
#include "app/Profiler.h"
#include "console/ChatConsole.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "data/BitStream.h"
#include "data/ConfigFile.h"
#include "data/DataFolderPath.h"
#include "data/FileMatcher.h"
#include "app/ProcessRole.h"
#include "rules/BlobServices.h"
#include "rules/Player.h"
#include "rules/PlayerNames.h"
#include "rules/PlayerManager.h"
#include "rules/Respawn.h"
#include "rules/RulesNet.h"
#include "rules/RulesTexts.h"
#include "script/ScriptFile.h"
#include "script/ScriptHooks.h"
#include "script/ScriptKey.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

namespace {
// Stands between the parts of the packed replacement list, in which matches and replacements take
// turns: "{A}:#&#:x:#&#:{B}:#&#:y" holds two pairs.
constexpr const char* kReplacementSeparator = ":#&#:";

// The limit counts bytes, and the cut falls between characters, so a multi-byte UTF-8 character is
// dropped whole rather than split.
std::string clippedText(std::string_view text, size_t limit)
{
    return std::string(text.substr(0, wholeCharactersWithin(text, limit)));
}

CConsole* console() { return getConsole(); }

// Either sign of a map will do: the map object itself or the mapLoaded flag.
bool worldHasMap()
{
    CWorldState* world = getWorldState();
    return world && (world->map || world->mapLoaded);
}

// Team names are UTF-8 in the team files.
core::stringw teamNameFromFile(const std::string& text) { return fromUtf8(text); }
} // namespace

// One table for the whole process, built on first use. Its entries are optional functions, so
// callers test one before calling it.
RulesTextServices& rulesTextServices()
{
    static RulesTextServices services;
    return services;
}

// Without a translator the text comes back as it was given.
std::string translateRulesText(const std::string& text)
{
    const RulesTextServices& services = rulesTextServices();
    return services.translate ? services.translate(text) : text;
}

// Replaces the first occurrence only and does not search the inserted value again, so a value that
// holds the token cannot cause a loop.
void replaceFirstToken(std::string& text, const std::string& token, const std::string& value)
{
    const size_t at = text.find(token);
    if (at != std::string::npos)
        text.replace(at, token.size(), value);
}

CTeam::CTeam(u32 i, CRules* r, u16 nameObjectId) : index(i), rules(r), name_value(15, nameObjectId) {}

// The deleter of the teams list. It takes the team's name out of the listed net variables and cuts
// the link to the rules before letting go, so anyone who still holds the team finds a null rules
// pointer, not one to rules that have gone.
void CTeam::LetGo::operator()(CTeam* team) const
{
    if (!team)
        return;
    team->name_value.Unlist();
    team->rules = nullptr;
    letGoOf(team);
}

std::string CTeam::getName() const { return toUtf8(name); }

// The order matters. The config comes first because it fills script_names. The state is set after
// it, so each new rules object starts in intermission with no winner, whether or not the file
// loaded. The map's restart hooks run while this object's own script list is still empty.
CRules::CRules(const char* fileName) : CPropertyHolder(kSyncId)
{
    setRulesFlag();
    daycycle_start = 0.0f;
    teams_num = 0;
    loaded = false;
    if (fileName)
        loadConfig(fileName);
    current_state.set(INTERMISSION);
    last_state = 0;
    gameTime.set(0);
    team_won.set(-1);
    scripts_initialised = false;
    scriptsInitialised = false;
    runMapRulesRestart();
    resolveScripts(script_names);
}

CRules::~CRules() = default;

// Hands Leave to letGoOf as the step that detaches the rules from the shared lists.
void CRules::LetGo(CRules* rules)
{
    letGoOf(rules, [](CRules& held) { held.Leave(); });
}

// Takes the net variables and the properties out of their lists, then drops the teams. Clearing
// the vector runs CTeam::LetGo on each one, which unlists the team names as well.
void CRules::Leave()
{
    for (CNetVar* var : std::initializer_list<CNetVar*>{&gameTime, &current_state, &team_won, &global_message,
                                                      &global_message_replacements})
        var->Unlist();
    properties.LeaveRegistry();
    teams.clear();
}

// When the file is missing or does not parse, this returns with loaded still false. Update and
// Render then do nothing and player requests are refused.
void CRules::loadConfig(const char* fileName)
{
    CFileMatcher matcher;
    matcher.search(fileName);
    file_path = matcher.getFirst();
    // A result of one character or none counts as not found, and file_path is left empty.
    if (file_path.size() <= 1) {
        file_path.clear();
        if (CConsole* c = console())
            c->printf(ConsoleColour::ERROR, "Could not find rules file : %s", fileName);
        return;
    }
    ConfigFile cfg(file_path, "=", "#", "EndConfigFile");
    if (cfg.failed) {
        current_state.set(INTERMISSION);
        return;
    }
    if (CConsole* c = console())
        c->printfDefault("Loading game rules from %s...", fileName);
    loaded = true;

    std::vector<std::string> teamFiles;
    cfg.readArray_string(teamFiles, "teams");
    // Counts the names listed in the config. loadTeams skips files it cannot use, so the teams
    // vector can be shorter, and getTeam checks against the vector.
    teams_num = static_cast<s32>(teamFiles.size());
    cfg.readOrAddString(gamemode_name, "gamemode_name", "Default mode");
    cfg.readOrAddString(gamemode_info, "gamemode_info", "Mine or steal gold");
    // The description names controls by action ("$KEY8$"): the player reads
    // the keys bound to them.
    if (rulesTextServices().replaceActionKeyTokens) {
        // Built in a string of its own, because the call reads gamemode_info through a raw pointer
        // while it writes the result.
        std::string replaced;
        rulesTextServices().replaceActionKeyTokens(gamemode_info.c_str(), replaced, "$");
        gamemode_info = std::move(replaced);
    }
    cfg.readOrAddFloat(playerrespawn_seconds, "playerrespawn_seconds", 3.0f);
    cfg.readOrAddFloat(nearspawn_multiplier, "nearspawn_multiplier", 3.0f);
    cfg.readOrAddS16(death_points, "death_points", 0);
    cfg.readOrAddS16(kill_points, "kill_points", 0);
    cfg.readOrAddS16(selfkill_points, "selfkill_points", 0);
    cfg.readOrAddFloat(attackdamage_modifier, "attackdamage_modifier", 1.0f);
    cfg.readOrAddFloat(friendlydamage_modifier, "friendlydamage_modifier", 0.0f);
    if (const std::string* speed = cfg.find("daycycle_speed"))
        daycycle_speed = ConfigFile::string_as_u16(*speed);
    else
        daycycle_speed = 30;
    cfg.readOrAddFloat(daycycle_start, "daycycle_start", 0.5f);
    cfg.readOrAddU8(map_water_update_ticks, "map_water_update_ticks", 5);
    cfg.readOrAddU8(map_fire_update_ticks, "map_fire_update_ticks", 30);
    cfg.readOrAddU8(map_water_layer_alpha, "map_water_layer_alpha", 128);
    cfg.readOrAddU8(map_water_render_style, "map_water_render_style", 0);
    cfg.readOrAddBool(engine_floodlayer_updates, "engine_floodlayer_updates", true);
    // Read into a local list and appended, so names already in script_names stay in front.
    std::vector<std::string> names;
    cfg.readArray_string(names, "scripts");
    script_names.insert(script_names.end(), names.begin(), names.end());
    cfg.readOrAddU8(mapresource_thickstone, "mapresource_thickstone", 4);
    cfg.readOrAddU8(mapresource_stone, "mapresource_stone", 2);
    cfg.readOrAddU8(mapresource_tree, "mapresource_tree", 6);
    cfg.readOrAddU8(mapresource_arrow, "mapresource_arrow", 1);
    cfg.readOrAddU8(mapresource_gold, "mapresource_gold", 2);
    cfg.readOrAddBool(no_shadowing, "no_shadowing", false);
    cfg.readOrAddBool(mirrormap, "mirrormap", true);
    cfg.readOrAddU8(coins_death_drop_percentage, "coins_death_drop_percentage", 20);
    cfg.readOrAddU8(coins_damage_enemy, "coins_damage_enemy", 5);
    cfg.readOrAddU8(coins_build_percentage, "coins_build_percentage", 20);
    cfg.readOrAddU8(coins_bomb_cost, "coins_bomb_cost", 20);
    cfg.readOrAddU8(coins_arrows_cost, "coins_arrows_cost", 1);
    cfg.readOrAddU8(coins_heal_cost, "coins_heal_cost", 5);
    cfg.readOrAddString(room_config, "room_config", "Entities/Rooms/CTF_Room.cfg");
    cfg.readOrAddBool(party_mode, "party_mode", false);
    cfg.readOrAddBool(warmup_barrier, "warmup_barrier", true);
    cfg.readOrAddBool(output_history, "output_history", true);
    cfg.readOrAddU8(player_light_radius, "player_light_radius", 32);
    cfg.readOrAddU8(player_light_intensity, "player_light_intensity", 128);
    cfg.readOrAddBool(minimap, "minimap", true);
    cfg.readOrAddBool(chat, "chat", true);
    cfg.readOrAddU8(support_factor, "support_factor", 24);
    // The setting is signed but is read as a byte and then converted: 1 stays 1, while a byte of
    // 255 becomes -1.
    u8 vertical = 1;
    cfg.readOrAddU8(vertical, "support_added_vertical", 1);
    support_added_vertical = static_cast<s8>(vertical);
    cfg.readOrAddU8(support_cost_castle, "support_cost_castle", 4);
    cfg.readOrAddU8(support_cost_wood, "support_cost_wood", 3);
    cfg.readOrAddBool(can_show_hover_names, "can_show_hover_names", true);
    cfg.readOrAddBool(showscoreboard, "showscoreboard", true);
    cfg.readOrAddBool(allow_suicide, "allow_suicide", true);
    loadTeams(teamFiles);
    // Sent last, once the settings and the teams are filled in.
    if (processHostsServer())
        server_SendRulesToAll(*this);
}

// A bare file name is looked up beside the rules file; one with a slash of either kind is used as
// written. With rules in "Rules/CTF/gamemode.cfg", "blue.cfg" becomes "Rules/CTF/blue.cfg". A team
// file that is refused or fails to parse is skipped, and the rest still load.
void CRules::loadTeams(const std::vector<std::string>& teamFiles)
{
    std::string dir;
    const size_t slash = file_path.rfind('/');
    // The slash is kept in dir, so a name can be appended directly. A rules path without a slash
    // leaves dir empty.
    if (slash != std::string::npos)
        dir = file_path.substr(0, slash + 1);
    for (size_t k = 0; k < teamFiles.size(); ++k) {
        std::string name = teamFiles[k];
        if (name.find('/') == std::string::npos && name.find('\\') == std::string::npos)
            name = dir + name;
        CFileMatcher matcher;
        matcher.search(name);
        std::string path = matcher.getFirst();
        // When the matcher finds nothing, the name itself is tried as a path, so both strings have
        // to pass the folder check below.
        if (path.empty())
            path = name;
        // A team file lies inside the data and mods folders: anything else
        // (an absolute path, one that climbs out) is not opened.
        if (!staysInDataOrModsFolder(name) || !staysInDataOrModsFolder(path)) {
            if (CConsole* c = console())
                c->printf(ConsoleColour::ERROR, "Refused team file '%s': outside the data and mods folders",
                          sanitizeForConsole(teamFiles[k]));
            continue;
        }
        ConfigFile cfg(path, "=", "#", "EndConfigFile");
        if (cfg.failed)
            continue;
        // The index is the place in the config's list, and skipped names count too. The smart
        // pointer carries LetGo, so a team dropped at any later point is detached first.
        std::unique_ptr<CTeam, CTeam::LetGo> team(new CTeam(static_cast<u32>(k), this, 0));
        std::string text;
        cfg.readOrAddString(text, "name", "Default team");
        team->name = teamNameFromFile(text);
        // Used only if readColor succeeds; otherwise the team keeps the colour it was constructed
        // with.
        u32 colour = 0xFFFFFFFF;
        if (cfg.readColor(colour, "teamcolor"))
            team->color = SColor(colour);
        if (CConsole* c = console())
            c->printfDefault("Loaded team %i '%s'", static_cast<int>(k), sanitizeForConsole(text).c_str());
        teams.push_back(std::move(team));
    }
}

// Without a script manager or its engine the list stays empty, and so no hook of these rules runs.
void CRules::resolveScripts(const std::vector<std::string>& names)
{
    CScriptManager* manager = getScriptManager();
    if (!manager || !manager->getEngine())
        return;
    for (const std::string& name : names) {
        // Known as a rules script before it is built: the loaders its code
        // registers serve these rules (map/Map.h).
        noteRulesScript(ScriptKeyFromPath(name));
        if (CScriptFile* file = manager->FindOrCreateScript(name)) {
            // Noted again under the file's own key, which covers a file whose key is not the one
            // made from the listed name.
            noteRulesScript(file->key);
            scripts.push_back(file);
        }
    }
}

// Used both when rules are constructed and on RestartRules. The map's scripts get these rules as
// argument 1.
void CRules::runMapRulesRestart()
{
    CWorldState* world = getWorldState();
    CMap* map = world ? world->map : nullptr;
    if (!map)
        return;
    // A hook may change the map's script list: walk a copy, and stop when
    // the world's map is no longer this one. A broken file does not run
    // (callMapHook runs active files only); the others still do.
    const std::vector<CScriptFile*> files = map->scripts;
    for (CScriptFile* file : files) {
        // Tested before map->scripts is read again, since the hook that just ran may have replaced
        // the map and left this pointer stale.
        if (world->map != map)
            return;
        // A file that an earlier hook took off the map is passed over. One that a hook added is
        // not in the copy and waits for the next restart.
        if (std::find(map->scripts.begin(), map->scripts.end(), file) == map->scripts.end())
            continue;
        callMapHook(*map, file, ScriptHook::Map_onRulesRestart,
                    [this](asIScriptContext* context) { context->SetArgObject(1, this); });
    }
}

// Called after hooks that may have moved players between teams, so that the manager's lists match
// again.
void CRules::rebuildTeamLists()
{
    if (CPlayerManager* manager = getPlayerManager())
        manager->UpdateTeamLists();
}

// Any position outside the vector gives null, including -1 for no team and, with fewer than 201
// teams, the spectators' 200. Callers have to test the result.
CTeam* CRules::getTeam(s32 position) const
{
    if (position < 0 || position >= static_cast<s32>(teams.size()))
        return nullptr;
    return teams[size_t(position)].get();
}

// ---- hook runners -------------------------------------------------------

int CRules::callHook(CScriptFile* file, int slot, const ArgSetter& setArgs, const ArgSetter& finished,
                     bool activeOnly)
{
    // The result has three values. -1 means the hook was not run: no file, module, function or
    // context, or an inactive file when only active ones are wanted. 0 means it ran but did not
    // finish properly, and 1 means it finished. runChatHook and askJoinHook depend on the
    // difference.
    if (!file || !file->getModule() || (activeOnly && !file->isActive()))
        return -1;
    asIScriptFunction* function = file->hook(static_cast<ScriptHook::Slot>(slot));
    CScriptManager* manager = getScriptManager();
    asIScriptContext* context = manager ? manager->getSharedContext() : nullptr;
    if (!function || !context)
        return -1;
    // The context is shared, and this call may come from inside a script already running on it.
    // PushState sets that outer call aside and PopState brings it back, so the two must stay
    // paired on every path between them.
    context->PushState();
    context->Prepare(function);
    // Argument 0 is the rules object in each hook run this way, so the setters passed in start at
    // argument 1.
    context->SetArgObject(0, this);
    if (setArgs)
        setArgs(context);
    // Above zero for as long as script code runs on behalf of these rules; nested hooks raise it
    // further.
    ++hookDepth;
    const int r = file->Execute(context);
    --hookDepth;
    // The return value has to be read before PopState, which discards the finished call. After a
    // failed run there is no result to read, so finished is skipped.
    if (r == 0 && finished)
        finished(context);
    context->PopState();
    return r == 0 ? 1 : 0;
}

// Asks the files in list order, and the first answer other than -1 decides; later files are not
// asked. If no file has the hook, or none has an opinion, the result is -1.
int CRules::askJoinHook(int slot, void* account)
{
    const std::vector<CScriptFile*> list = scripts;
    for (CScriptFile* file : list) {
        int answer = -1;
        const int called = callHook(
            file, slot, [account](asIScriptContext* ctx) { ctx->SetArgObject(1, account); },
            [&answer](asIScriptContext* ctx) { answer = static_cast<int>(ctx->GetReturnDWord()); });
        if (called == 1 && answer != -1)
            return answer;
    }
    return -1;
}

// For hooks that take no rules object: nothing is set at argument 0, so a setter given here starts
// at 0 rather than 1. Whether a hook succeeded is not reported.
void CRules::runFreeHook(int slot, const std::function<void(asIScriptContext*)>& setArgs)
{
    CScriptManager* manager = getScriptManager();
    asIScriptContext* context = manager ? manager->getSharedContext() : nullptr;
    if (!context)
        return;
    const std::vector<CScriptFile*> list = scripts;
    for (CScriptFile* file : list) {
        if (!file || !file->getModule() || !file->isActive())
            continue;
        asIScriptFunction* function = file->hook(static_cast<ScriptHook::Slot>(slot));
        if (!function)
            continue;
        context->PushState();
        context->Prepare(function);
        if (setArgs)
            setArgs(context);
        ++hookDepth;
        file->Execute(context);
        --hookDepth;
        context->PopState();
    }
}

// Runs the hook in one given file or in the whole list, and returns true if at least one run
// finished. When several files return a value, finished is called for each in turn, so whatever it
// stores is the last file's answer.
bool CRules::runHook(int slot, const ArgSetter& setArgs, CScriptFile* only, const ArgSetter& finished)
{
    bool any = false;
    const std::vector<CScriptFile*> list = only ? std::vector<CScriptFile*>{only} : scripts;
    // callHook stands on the left of the ||, so it runs for each file. With the operands swapped,
    // the first success would keep the later files from being called.
    for (CScriptFile* file : list)
        any = callHook(file, slot, setArgs, finished) == 1 || any;
    return any;
}

namespace {
// Argument setters for the hook runner; finished() reads a result.
struct NoArgs {
    void operator()(asIScriptContext*) const {}
};
// Passes up to three objects as arguments 1 to 3. The count, not the pointers, decides how many
// are set: a null inside the count is passed as null, and arguments past the count are left alone
// because the script function does not declare them.
struct ObjArgs {
    void* a = nullptr;
    void* b = nullptr;
    void* c = nullptr;
    int count = 0;
    void operator()(asIScriptContext* ctx) const
    {
        if (count > 0)
            ctx->SetArgObject(1, a);
        if (count > 1)
            ctx->SetArgObject(2, b);
        if (count > 2)
            ctx->SetArgObject(3, c);
    }
};
struct ObjByteArgs {
    void* a = nullptr;
    u8 b = 0;
    void operator()(asIScriptContext* ctx) const
    {
        ctx->SetArgObject(1, a);
        ctx->SetArgByte(2, b);
    }
};
} // namespace

bool CRules::runSimpleHook(int slot) { return runHook(slot, NoArgs{}); }

// Waits for onInit, so no scoreboard is drawn by scripts that have not set themselves up.
bool CRules::OnRenderScoreboard()
{
    return loaded && scripts_initialised && runSimpleHook(ScriptHook::Rules_onRenderScoreboard);
}

void CRules::OnChatOpened(bool open)
{
    if (loaded && scripts_initialised)
        runSimpleHook(open ? ScriptHook::Rules_onEnterChat : ScriptHook::Rules_onExitChat);
}

void CRules::runDamageHook(int slot, void* victim, void* attacker, f32& damage)
{
    runHook(
        slot,
        [&](asIScriptContext* ctx) {
            ctx->SetArgObject(1, victim);
            ctx->SetArgObject(2, attacker);
            ctx->SetArgFloat(3, damage);
        },
        nullptr, [&](asIScriptContext* ctx) { damage = ctx->GetReturnFloat(); });
}

// ---- per tick and per frame ----------------------------------------------

void CRules::Update()
{
    // The steps of an update run in a fixed order: first-time onInit, clock, queued additions,
    // queued removals, state change, then reload and tick for each file.
    if (!loaded)
        return;
    CProfileScope scope("<rules>");
    if (!scripts_initialised) {
        // Broken files are named once, before the first onInit. They stay in the list, since the
        // runners pass over inactive files.
        for (CScriptFile* file : scripts)
            if (file && file->broken)
                if (CConsole* c = console())
                    c->printf(ConsoleColour::WARNING, "Rules partially failed initialization: Script %s has errors",
                              file->path.empty() ? file->key.c_str() : file->path.c_str());
        runSimpleHook(ScriptHook::Rules_onInit);
        // Set after the hooks, so during onInit the flag is still false and RestartRules or a chat
        // event raised from there does not call into scripts that are half set up.
        scripts_initialised = true;
        scriptsInitialised = true;
    }
    // Counts even when there is no map. The first onInit sees 0 and the first onTick sees at least
    // 1.
    gameTime.set(gameTime.value + 1);

    std::vector<CScriptFile*> additions;
    // The queue is emptied into a local list first, so an onInit below can call AddScript without
    // touching the list being walked.
    additions.swap(pending_scripts);
    // Walked by index because the list grows inside the loop, which would invalidate iterators.
    for (size_t i = 0; i < additions.size(); ++i) {
        CScriptFile* file = additions[i];
        // A file queued twice, or already running, is not listed again and gets no second onInit.
        if (!file || std::find(scripts.begin(), scripts.end(), file) != scripts.end())
            continue;
        scripts.push_back(file);
        if (!file->broken)
            runHook(ScriptHook::Rules_onInit, NoArgs{}, file);
        // Files added by that onInit get theirs in this same update.
        additions.insert(additions.end(), pending_scripts.begin(), pending_scripts.end());
        pending_scripts.clear();
    }
    std::vector<CScriptFile*> removals;
    // Taken after the additions, so a removal asked for by an onInit above takes effect in this
    // same update, before any tick.
    removals.swap(pending_script_removals);
    for (CScriptFile* file : removals) {
        auto it = std::find(scripts.begin(), scripts.end(), file);
        if (it != scripts.end())
            scripts.erase(it);
    }

    // Without a map there is no state hook and no tick. last_state is not touched either, so a
    // change made meanwhile is reported once a map is there.
    if (!worldHasMap())
        return;
    // Compares with the state at the last report, so several changes between two updates are
    // reported as one, and a change that was undone is not reported. The hook gets the old state
    // as argument 1 and reads the new one from the rules.
    if (current_state.value != last_state) {
        const u8 old = last_state;
        runHook(ScriptHook::Rules_onStateChange, [old](asIScriptContext* ctx) { ctx->SetArgByte(1, old); });
        // Takes the value as it stands after the hooks, so a state set by the hook itself does not
        // count as a further change.
        last_state = current_state.value;
    }
    const std::vector<CScriptFile*> list = scripts;
    for (CScriptFile* file : list) {
        if (!file || !file->isActive())
            continue;
        // A reloaded file gets onReload just before its next tick. The flag of an inactive file is
        // kept, because such a file is skipped above.
        if (file->reloadPending) {
            runHook(ScriptHook::Rules_onReload, NoArgs{}, file);
            file->reloadPending = false;
        }
        runHook(ScriptHook::Rules_onTick, NoArgs{}, file);
    }
}

std::string CRules::applyGlobalMessageReplacements(const std::string& message, const std::string& replacements)
{
    return applyGlobalMessageReplacements(message, replacements, nullptr);
}

std::string CRules::applyGlobalMessageReplacements(const std::string& message, const std::string& replacements,
                                                   const std::function<std::string(const std::string&)>& translate)
{
    // Whatever the texts hold (a server's, or a script's), the text built
    // stays within the drawn length and the pairs applied within their
    // count, so each change costs a bounded amount of work.
    std::string text = clippedText(translate ? translate(message) : message, kMaxGlobalMessageBytes);
    // Without pairs, the clipped and possibly translated message is the result.
    if (replacements.empty())
        return text;
    const std::string_view all = replacements;
    const std::string_view separator = kReplacementSeparator;
    size_t start = 0;
    bool more = true;
    // Returns the piece up to the next separator and moves past it. The last piece has no
    // separator after it, so it is returned to the end of the string and more becomes false.
    auto next = [&]() {
        const size_t at = all.find(separator, start);
        std::string_view piece = all.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (at == std::string_view::npos)
            more = false;
        else
            start = at + separator.size();
        return piece;
    };
    // "{A}:#&#:x" gives match "{A}", then "x", which ends the list but is still applied. With a
    // trailing ":#&#:{B}", the second round reads "{B}" as the last piece and stops without using
    // it.
    for (size_t pairs = 0; more && pairs < kMaxGlobalMessageReplacements; ++pairs) {
        const std::string_view match = next();
        if (!more)
            break; // a match without its replacement
        const std::string_view replacement = next();
        // An empty match would fit at every position.
        if (match.empty())
            continue;
        // Kept in a named string because the view passed on below points into it.
        const std::string translated = translate ? translate(std::string(replacement)) : std::string();
        // Pairs are applied in order, each to the result of the one before, so a replacement text
        // that contains a later match is replaced in its turn.
        text = replaceAll(text, match, translate ? std::string_view(translated) : replacement, kMaxGlobalMessageBytes);
    }
    return text;
}

namespace {
// The global message last drawn, kept across rules objects: its text, its
// replacements and the wide text built from them.
struct DrawnGlobalMessage
{
    std::string message, replacements;
    core::stringw text;
};
DrawnGlobalMessage& drawnGlobalMessage()
{
    // Starts out with empty strings, which already fit an empty message, so nothing is built until
    // a message is set.
    static DrawnGlobalMessage drawn;
    return drawn;
}
} // namespace

void CRules::Render()
{
    CProfileScope scope("<rules>");
    // Only while a frame is drawn on a drawing device: the dedicated server
    // has no painter, draws nothing and runs no drawing hook.
    CWorldPainter* painter = getWorldPainter();
    if (!painter || !painter->inGame() || !loaded)
        return;
    const CGameSettings* settings = getGameSettings();
    // Video recording hides the global message but not what the scripts draw.
    const bool guiHidden = settings && settings->g_videorecording;
    if (CPlayer::localPlayer && !painter->playerListShowing() && !guiHidden) {
        const std::string message = global_message.getValue();
        const std::string replacements = global_message_replacements.getValue();
        DrawnGlobalMessage& drawn = drawnGlobalMessage();
        // Translating, replacing and widening are done only when one of the two source strings
        // changes; other frames draw the stored wide text.
        if (message != drawn.message || replacements != drawn.replacements) {
            const std::string text = applyGlobalMessageReplacements(
                message, replacements, [painter](const std::string& t) { return painter->translate(t); });
            drawn.text = fromUtf8(text);
            drawn.message = message;
            drawn.replacements = replacements;
        }
        // The text is given the full width and the top third of the screen: 1920 by 360 at 1920 by
        // 1080.
        if (!message.empty())
            painter->text(drawn.text, 0, 0, painter->screenWidth(), painter->screenHeight() / 3, SColor(0xFFFFFFFF),
                          true, true, "hud", 2);
    }
    // Runs whether or not a message was drawn, and after it, so script drawing comes later in the
    // frame.
    runSimpleHook(ScriptHook::Rules_onRender);
}

// ---- game events -----------------------------------------------------------

bool CRules::requestAllowed(CPlayer* player, const char* refusal) const
{
    // Needs a player, a process that hosts the server and loaded rules. The caller's refusal line
    // is printed whichever of these is missing.
    if (player && processHostsServer() && loaded)
        return true;
    if (CConsole* c = console())
        c->printDefault(refusal);
    return false;
}

void CRules::OnPlayerRequestSpawn(CPlayer* player)
{
    if (!requestAllowed(player, "OnPlayerRequestSpawn ~! rules not loaded\n"))
        return;
    // The join hook comes with the player's first spawn request and always before the spawn hook.
    // The flag on the player keeps later requests from announcing the join again.
    if (!player->joinAnnounced) {
        OnNewPlayerJoin(player);
        player->joinAnnounced = true;
    }
    runHook(ScriptHook::Rules_onPlayerRequestSpawn, ObjArgs{player, nullptr, nullptr, 1});
    rebuildTeamLists();
}

void CRules::OnPlayerRequestTeamChange(CPlayer* player, u8 newTeam)
{
    if (!requestAllowed(player, "onPlayerRequestTeamChange ~! rules not loaded\n"))
        return;
    runHook(ScriptHook::Rules_onPlayerRequestTeamChange, ObjByteArgs{player, newTeam});
    rebuildTeamLists();
}

void CRules::OnPlayerRequestHeadChange(CPlayer* player, u8 head)
{
    if (!requestAllowed(player, "onPlayerRequestHeadChange ~! rules not loaded\n"))
        return;
    runHook(ScriptHook::Rules_onPlayerRequestHeadChange, ObjByteArgs{player, head});
}

void CRules::OnPlayerChangedTeam(CPlayer* player, u8 oldTeam, u8 newTeam)
{
    if (player && !player->bot)
        adjustSpectatorCount(oldTeam == 200 ? -1 : (newTeam == 200 ? 1 : 0));
    runHook(ScriptHook::Rules_onPlayerChangedTeam, [&](asIScriptContext* ctx) {
        ctx->SetArgObject(1, player);
        ctx->SetArgByte(2, oldTeam);
        ctx->SetArgByte(3, newTeam);
    });
}

void CRules::OnNewPlayerJoin(CPlayer* player)
{
    runHook(ScriptHook::Rules_onNewPlayerJoin, ObjArgs{player, nullptr, nullptr, 1});
    rebuildTeamLists();
}

void CRules::OnPlayerLeave(CPlayer* player)
{
    if (!player)
        return;
    // Matches the counting in OnPlayerChangedTeam: a human who leaves as a spectator was added
    // there and is taken off here.
    if (!player->bot && player->team == 200)
        adjustSpectatorCount(-1);
    // A client tells its chat who left; the server has its own line.
    if (CChatConsole* chat = getChatConsole(); chat && processIsClient()) {
        // Translated while the token is still in place and filled in afterwards, so the translator
        // sees the same fixed sentence for each player.
        std::string line = translateRulesText("{USERNAME} left the game");
        replaceFirstToken(line, "{USERNAME}", sanitizeForConsole(player->username));
        chat->print(line, ConsoleColour::GAME);
    }
    runHook(ScriptHook::Rules_onPlayerLeave, ObjArgs{player, nullptr, nullptr, 1});
    rebuildTeamLists();
}

void CRules::SendRespawnInfo(CRespawnQueueActor* actor)
{
    if (!processHostsServer() || !actor)
        return;
    CPlayer* player = actor->player;
    // Only a remote human needs the message; bots and local players have no client at the other
    // end.
    if (!player || player->bot || player->local || !player->peer)
        return;
    // Goes through u16 so that a negative count is not sign-extended: -1 is sent as 65535, not as
    // 4294967295.
    server_SendRespawnInfo(player->peer, static_cast<u32>(static_cast<u16>(actor->ticks)));
}

void CRules::OnPlayerTakeDamage(CPlayer* victim, CPlayer* attacker, f32& damage)
{
    runDamageHook(ScriptHook::Rules_onPlayerTakeDamage, victim, attacker, damage);
}

void CRules::OnBlobTakeDamage(CBlob* victim, CBlob* attacker, f32& damage)
{
    // Without a victim no hook is run and the damage stays as it was.
    if (!victim)
        return;
    runDamageHook(ScriptHook::Rules_onBlobTakeDamage, victim, attacker, damage);
}

void CRules::OnPlayerDie(CPlayer* victim, CPlayer* attacker, u8 customData)
{
    if (!victim)
        return;
    // Statistics and the network message go out before any script runs, so they see the victim as
    // it was at death.
    if (StatisticsHooks* stats = statisticsHooks())
        stats->onPlayerDie(victim, attacker, customData);
    if (processHostsServer())
        server_SendPlayerDie(attacker, victim, customData);
    auto& blobs = blobServices();
    // The blob's own die hooks run at most once, and OnBlobDie follows only if they ran now. The
    // blob pointer is tested again because those hooks may have taken the blob away from the
    // player.
    if (victim->blob && blobs.runDieHooksOnce && blobs.runDieHooksOnce(victim->blob) && victim->blob)
        OnBlobDie(victim->blob);
    runHook(ScriptHook::Rules_onPlayerDie, [&](asIScriptContext* ctx) {
        ctx->SetArgObject(1, victim);
        ctx->SetArgObject(2, attacker);
        ctx->SetArgByte(3, customData);
    });
    // A bot has no client to ask for its next spawn, so the server asks in its place, after the
    // death hooks are done.
    if (processHostsServer() && victim->bot)
        OnPlayerRequestSpawn(victim);
}

void CRules::OnBlobDie(CBlob* blob)
{
    if (!blob)
        return;
    if (StatisticsHooks* stats = statisticsHooks())
        stats->onBlobDie(blob);
    runHook(ScriptHook::Rules_onBlobDie, ObjArgs{blob, nullptr, nullptr, 1});
}

void CRules::OnBlobCreated(CBlob* blob)
{
    if (!blob)
        return;
    if (StatisticsHooks* stats = statisticsHooks())
        stats->onBlobCreated(blob);
    runHook(ScriptHook::Rules_onBlobCreated, ObjArgs{blob, nullptr, nullptr, 1});
}

void CRules::OnBlobChangeTeam(CBlob* blob, s32 oldTeam)
{
    if (!blob)
        return;
    // Statistics get the low 8 bits of the team and the script gets all 32: an old team of -1
    // reaches them as 255 and as -1.
    if (StatisticsHooks* stats = statisticsHooks())
        stats->onBlobChangeTeam(blob, static_cast<u8>(oldTeam));
    runHook(ScriptHook::Rules_onBlobChangeTeam, [&](asIScriptContext* ctx) {
        ctx->SetArgObject(1, blob);
        ctx->SetArgDWord(2, static_cast<asDWORD>(oldTeam));
    });
}

void CRules::OnRespawn(CRespawnQueueActor* actor, CBlob* blob)
{
    if (!blob)
        return;
    // The entry may be null, and then the hook gets a null entry and a null player. Only the blob
    // is required.
    CPlayer* player = actor ? actor->player : nullptr;
    runHook(ScriptHook::Rules_onRespawn, ObjArgs{actor, player, blob, 3});
}

void CRules::OnSetPlayer(CBlob* blob, CPlayer* player)
{
    if (!blob)
        return;
    // The count of 2 passes the player even when it is null, so the hook still has both its
    // arguments.
    runHook(ScriptHook::Rules_onSetPlayer, ObjArgs{blob, player, nullptr, 2});
}

// ---- chat, restart and front end ------------------------------------------

bool CRules::runChatHook(int slot, std::string& textIn, std::string& textOut, CPlayer* player)
{
    // True means the line is accepted, so with no player, no text or no scripts it goes through
    // unasked.
    if (!player || textIn.empty() || scripts.empty())
        return true;
    const std::vector<CScriptFile*> list = scripts;
    for (CScriptFile* file : list) {
        // Starts as refused: if the hook fails while running, its result is not read and the line
        // is dropped.
        bool accepted = false;
        const int r = callHook(
            file, slot,
            [&](asIScriptContext* ctx) {
                ctx->SetArgAddress(1, &textIn);
                ctx->SetArgAddress(2, &textOut);
                ctx->SetArgObject(3, player);
            },
            [&](asIScriptContext* ctx) { accepted = ctx->GetReturnByte() != 0; });
        // The file has no such hook or is not active, so it has no say.
        if (r < 0)
            continue;
        // Makes one file's output the next file's input. textOut must therefore hold the line from
        // the start, since a hook that does not write it would otherwise replace the text. When
        // both names refer to one string there is nothing to copy.
        if (&textIn != &textOut)
            textIn = textOut;
        if (!accepted)
            return false;
    }
    return true;
}

bool CRules::OnServerProcessChat(std::string& textIn, std::string& textOut, CPlayer* player)
{
    return runChatHook(ScriptHook::Rules_onServerProcessChat, textIn, textOut, player);
}

bool CRules::OnClientProcessChat(std::string& textIn, std::string& textOut, CPlayer* player)
{
    // Told of each line before the scripts judge it, so refused lines count as well.
    if (StatisticsHooks* stats = statisticsHooks())
        stats->onChat(player);
    return runChatHook(ScriptHook::Rules_onClientProcessChat, textIn, textOut, player);
}

void CRules::RestartRules()
{
    // Has to come before team_won is reset below, or the statistics would be told -1 each time.
    if (StatisticsHooks* stats = statisticsHooks())
        stats->onTeamWon(team_won.get());
    current_state.set(INTERMISSION);
    team_won.set(-1);
    // Only a process that hosts the server sets the clock back.
    if (processHostsServer()) {
        gameTime.set(0);
        gameTime.force = true;
    }
    // The map's scripts restart before the rules' own, and both already see intermission and no
    // winner.
    runMapRulesRestart();
    if (scripts_initialised)
        runSimpleHook(ScriptHook::Rules_onRestart);
    if (CPlayerManager* manager = getPlayerManager())
        manager->listTop = 100;
}

bool CRules::OnAuthenticationFail(const std::string& caption, const std::string& message)
{
    // This runner calls the hook in every file with a module, broken or not.
    bool any = false;
    const std::vector<CScriptFile*> list = scripts;
    for (CScriptFile* file : list) {
        // Each file gets fresh copies, so what one hook writes into the texts does not reach the
        // next. The context holds only their addresses, so they have to live until the call
        // returns.
        std::string a = caption;
        std::string b = message;
        const auto setArgs = [&](asIScriptContext* ctx) {
            ctx->SetArgAddress(1, &a);
            ctx->SetArgAddress(2, &b);
        };
        any = callHook(file, ScriptHook::Rules_OnAuthenticationFail, setArgs, {}, false) == 1 || any;
    }
    return any;
}

bool CRules::OnOffline() { return runSimpleHook(ScriptHook::Rules_OnOffline); }

void CRules::OnTCPRConnect()
{
    if (scripts_initialised)
        runSimpleHook(ScriptHook::Rules_onTCPRConnect);
}

void CRules::OnTCPRDisconnect()
{
    if (scripts_initialised)
        runSimpleHook(ScriptHook::Rules_onTCPRDisconnect);
}

bool CRules::OnTerms(bool agreed)
{
    // A script bool is one byte wide, hence the byte argument.
    return runHook(ScriptHook::Rules_OnTerms, [agreed](asIScriptContext* ctx) { ctx->SetArgByte(1, agreed ? 1 : 0); });
}

bool CRules::OnDisconnectMessage(const std::string& message)
{
    // The hook gets the address of a string it may write to, so it is given a copy rather than the
    // caller's constant. All files share this copy, unlike in OnAuthenticationFail, and a change
    // made by one is seen by the next.
    std::string text = message;
    return runHook(ScriptHook::Rules_OnDisconnectMessage,
                   [&text](asIScriptContext* ctx) { ctx->SetArgAddress(1, &text); });
}

void CRules::ShowTeamMenu() { runSimpleHook(ScriptHook::Rules_ShowTeamMenu); }

void CRules::OnMainMenuCreated(void* menuHandle)
{
    runHook(ScriptHook::Rules_onMainMenuCreated,
            [menuHandle](asIScriptContext* ctx) { ctx->SetArgObject(1, menuHandle); });
}

// Tells whether ShowTeamMenu would reach a script, without running it.
bool CRules::hasShowTeamMenuHook() const
{
    for (CScriptFile* file : scripts)
        if (file && file->isActive() && file->hook(ScriptHook::Rules_ShowTeamMenu))
            return true;
    return false;
}

bool CRules::OnShowMenu() { return runSimpleHook(ScriptHook::Rules_onShowMenu); }
bool CRules::OnCloseMenu() { return runSimpleHook(ScriptHook::Rules_OnCloseMenu); }
bool CRules::OnAuthenticationSuccess() { return runSimpleHook(ScriptHook::Rules_OnAuthenticationSuccess); }
bool CRules::OnURLAsk() { return runSimpleHook(ScriptHook::Rules_OnURLAsk); }

bool CRules::OnConnectFail()
{
    // runFreeHook reports nothing, so the answer is worked out beforehand: true means an active
    // file has the hook, not that its run succeeded. It is done first because the hooks may change
    // the list.
    bool any = false;
    for (CScriptFile* file : scripts)
        any = any || (file && file->getModule() && file->isActive() && file->hook(ScriptHook::Free_onConnectFail));
    runFreeHook(ScriptHook::Free_onConnectFail, nullptr);
    return any;
}

// ---- scripts and global message --------------------------------------------

bool CRules::AddScript(const std::string& fileName)
{
    // A name the file index does not know has no script file.
    CFileMatcher matcher;
    std::string requested = fileName;
    // The extension is added only for the search: "Foo" is looked up as "Foo.as", while the
    // manager below gets the name as it was passed in.
    if (requested.find('.') == std::string::npos)
        requested += ".as";
    if (matcher.search(requested).empty())
        return false;
    CScriptManager* manager = getScriptManager();
    noteRulesScript(ScriptKeyFromPath(fileName));
    CScriptFile* file = manager ? manager->FindOrCreateScript(fileName) : nullptr;
    if (!file)
        return false;
    // Adding a script cancels a removal still waiting for it, so a remove followed by an add
    // within one tick leaves it running without a new onInit.
    pending_script_removals.erase(std::remove(pending_script_removals.begin(), pending_script_removals.end(), file),
                                  pending_script_removals.end());
    const std::string key = ScriptKeyFromPath(fileName);
    // Already running counts as success and queues nothing.
    for (CScriptFile* listed : scripts)
        if (listed && listed->key == file->key)
            return true;
    // Only queued here. The file joins the list and gets its onInit in the next Update, or in the
    // current one when called from the onInit of a script being added.
    pending_scripts.push_back(file);
    script_names.push_back(key);
    return true;
}

bool CRules::RemoveScript(const std::string& fileName)
{
    const std::string key = ScriptKeyFromPath(fileName);
    bool matched = false;
    for (CScriptFile* file : scripts)
        if (file && file->key == key) {
            // The file stays listed until Update applies the removal, because this may be called
            // from a hook while the list is in use. Its name leaves script_names at once.
            pending_script_removals.push_back(file);
            matched = true;
        }
    script_names.erase(std::remove(script_names.begin(), script_names.end(), key), script_names.end());
    return matched;
}

// Looks at the running list only: a script added since the last update is not found yet, and one
// waiting for removal still is.
bool CRules::hasScript(const std::string& fileName) const
{
    const std::string key = ScriptKeyFromPath(fileName);
    for (CScriptFile* file : scripts)
        if (file && file->key == key)
            return true;
    return false;
}

void CRules::SetGlobalMessage(const std::string& message)
{
    // A message that is too long is cut and shown, not refused; the line only reports it.
    if (message.size() > kMaxGlobalMessageBytes)
        printRefusalLine("global message too long", ConsoleColour::WARNING,
                         "SetGlobalMessage: a message of " + std::to_string(message.size()) + " bytes is cut to " +
                             std::to_string(kMaxGlobalMessageBytes));
    global_message.setValue(clippedText(message, kMaxGlobalMessageBytes));
    // The pairs belong to the former message. Callers therefore set the message first and add its
    // replacements afterwards.
    RemoveGlobalMessageReplacements();
}

void CRules::AddGlobalMessageReplacement(const std::string& match, const std::string& replacement)
{
    std::string text = global_message_replacements.getValue();
    // An upper bound that counts two separators, though the first pair needs only one, and 2 bytes
    // for the braces. For an empty list with match "A" and replacement "xyz" it gives 0 + 10 + 1 +
    // 2 + 3 = 16, where 11 bytes are stored.
    const size_t grown =
        text.size() + 2 * std::string_view(kReplacementSeparator).size() + match.size() + 2 + replacement.size();
    // The pair is refused whole, since a cut list could end in half a pair or half a separator.
    if (grown > kMaxGlobalMessageReplacementBytes) {
        printRefusalLine("global message replacements too long", ConsoleColour::WARNING,
                         "AddGlobalMessageReplacement: refused, the replacements would take " + std::to_string(grown) +
                             " bytes (at most " + std::to_string(kMaxGlobalMessageReplacementBytes) + ")");
        return;
    }
    if (!text.empty())
        text += kReplacementSeparator;
    // The braces are added here, so callers pass "A" and the message has to contain "{A}".
    text += "{" + match + "}" + kReplacementSeparator + replacement;
    global_message_replacements.setValue(text);
}

void CRules::RemoveGlobalMessageReplacements() { global_message_replacements.setValue(""); }
