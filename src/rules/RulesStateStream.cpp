// The rules state stream: the whole state of the rules that a joining client
// receives (settings, script names, teams, properties).
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "data/BitStream.h"
#include "app/ProcessRole.h"
#include "rules/Rules.h"

namespace {
void writeText(CBitStream& s, const std::string& text)
{
    // The length travels as 16 bits: a longer text is cut, never wrapped.
    s.write_string(text.size() > 0xFFFF ? text.substr(0, 0xFFFF) : text);
}

// Once one read fails, `ok` stays false and the short-circuit in each method skips the stream from
// then on, so later calls return zero, false or empty text. The caller can therefore read a whole
// run of fields and test `ok` once at the end.
struct Reader
{
    CBitStream& s;
    bool ok = true;
    u8 u8v()
    {
        u8 v = 0;
        ok = ok && s.saferead_u8(v);
        return v;
    }
    u16 u16v()
    {
        u16 v = 0;
        ok = ok && s.saferead_u16(v);
        return v;
    }
    // Reads the same 16 bits as an unsigned value and reinterprets the sign: 0xFFFF comes back as
    // -1.
    s16 s16v() { return static_cast<s16>(u16v()); }
    f32 f32v()
    {
        f32 v = 0;
        ok = ok && s.saferead_f32(v);
        return v;
    }
    bool b()
    {
        bool v = false;
        ok = ok && s.saferead_bool(v);
        return v;
    }
    std::string text()
    {
        std::string v;
        ok = ok && s.saferead_string(v);
        return v;
    }
    core::stringw wide()
    {
        core::stringw v;
        ok = ok && s.saferead_stringw(v);
        return v;
    }
};
} // namespace

// The stream carries no field tags, so the order and width of these writes are the format itself.
// Unserialize must read the same sequence; a field added, moved or resized here alone shifts
// everything after it.
bool CRules::Serialize(CBitStream& s)
{
    writeText(s, gamemode_name);
    writeText(s, gamemode_info);
    s.write_u16(daycycle_speed);
    s.write_f32(daycycle_start);
    s.write_bool(autoassign_teams);
    s.write_f32(playerrespawn_seconds);
    s.write_f32(nearspawn_multiplier);
    s.write_s16(death_points);
    s.write_s16(kill_points);
    s.write_s16(selfkill_points);
    s.write_f32(attackdamage_modifier);
    s.write_f32(friendlydamage_modifier);
    // The count has 16 bits. With 65536 names an uncapped cast would write 0 while the texts still
    // followed, and the reader would take them for the next fields; capped, 65535 names are
    // counted and written.
    const size_t names = std::min<size_t>(script_names.size(), 0xFFFF);
    s.write_u16(static_cast<u16>(names));
    for (size_t i = 0; i < names; ++i)
        writeText(s, script_names[i]);
    // The order in this list is the wire order, matched one by one by the single reads in
    // Unserialize.
    for (u8 v : {mapresource_thickstone, mapresource_stone, mapresource_tree, mapresource_arrow, mapresource_gold,
                 map_water_update_ticks, map_fire_update_ticks, map_water_layer_alpha, map_water_render_style})
        s.write_u8(v);
    s.write_bool(engine_floodlayer_updates);
    s.write_bool(no_shadowing);
    s.write_bool(spare_flag);
    s.write_bool(mirrormap);
    for (u8 v : {coins_death_drop_percentage, coins_damage_enemy, coins_build_percentage, coins_bomb_cost,
                 coins_arrows_cost, coins_heal_cost})
        s.write_u8(v);
    writeText(s, room_config);
    s.write_bool(party_mode);
    s.write_bool(warmup_barrier);
    s.write_u8(player_light_radius);
    s.write_u8(player_light_intensity);
    s.write_bool(minimap);
    s.write_bool(chat);
    s.write_u8(support_factor);
    // The signed value travels as its raw byte, so -1 goes out as 255 and the reader's cast to s8
    // restores it.
    s.write_u8(static_cast<u8>(support_added_vertical));
    s.write_u8(support_cost_castle);
    s.write_u8(support_cost_wood);
    s.write_stringw(spare_text);
    s.write_bool(can_show_hover_names);
    s.write_bool(showscoreboard);
    s.write_bool(allow_suicide);
    // The count is one byte: never more team records than it can name.
    const size_t teamCount = std::min<size_t>(teams.size(), 255);
    s.write_u8(static_cast<u8>(teamCount));
    for (size_t i = 0; i < teamCount; ++i) {
        s.write_stringw(teams[i]->name);
        s.write_u32(teams[i]->color.color);
    }
    properties.Serialize(s);
    return true;
}

// Settings are assigned while they are read, so a failed call leaves them partly overwritten, with
// zeros or empty texts from the failing read on. Script names and teams wait in locals and join
// the rules only after every check has passed, and `loaded` is set last.
bool CRules::Unserialize(CBitStream& s)
{
    Reader r{s};
    gamemode_name = r.text();
    gamemode_info = r.text();
    daycycle_speed = r.u16v();
    daycycle_start = r.f32v();
    autoassign_teams = r.b();
    playerrespawn_seconds = r.f32v();
    nearspawn_multiplier = r.f32v();
    death_points = r.s16v();
    kill_points = r.s16v();
    selfkill_points = r.s16v();
    attackdamage_modifier = r.f32v();
    friendlydamage_modifier = r.f32v();
    const u16 names = r.u16v();
    std::vector<std::string> received;
    // Testing `r.ok` ends the loop at the first failed read, so a large count in a short stream
    // does not add up to 65535 empty names.
    for (u32 i = 0; r.ok && i < names; ++i)
        received.push_back(r.text());
    mapresource_thickstone = r.u8v();
    mapresource_stone = r.u8v();
    mapresource_tree = r.u8v();
    mapresource_arrow = r.u8v();
    mapresource_gold = r.u8v();
    map_water_update_ticks = r.u8v();
    map_fire_update_ticks = r.u8v();
    map_water_layer_alpha = r.u8v();
    map_water_render_style = r.u8v();
    engine_floodlayer_updates = r.b();
    no_shadowing = r.b();
    spare_flag = r.b();
    mirrormap = r.b();
    coins_death_drop_percentage = r.u8v();
    coins_damage_enemy = r.u8v();
    coins_build_percentage = r.u8v();
    coins_bomb_cost = r.u8v();
    coins_arrows_cost = r.u8v();
    coins_heal_cost = r.u8v();
    room_config = r.text();
    party_mode = r.b();
    warmup_barrier = r.b();
    player_light_radius = r.u8v();
    player_light_intensity = r.u8v();
    minimap = r.b();
    chat = r.b();
    support_factor = r.u8v();
    support_added_vertical = static_cast<s8>(r.u8v());
    support_cost_castle = r.u8v();
    support_cost_wood = r.u8v();
    spare_text = r.wide();
    can_show_hover_names = r.b();
    showscoreboard = r.b();
    allow_suicide = r.b();
    const u8 teamCount = r.u8v();
    // The teams are owned here with their own deleter, so each early return lets them go without
    // touching `teams`.
    std::vector<std::unique_ptr<CTeam, CTeam::LetGo>> readTeams;
    for (u32 i = 0; r.ok && i < teamCount; ++i) {
        std::unique_ptr<CTeam, CTeam::LetGo> team(new CTeam(i, this, static_cast<u16>(i)));
        team->name = r.wide();
        // Reader has no 32-bit read, so this one keeps the same rule by hand: skip after a
        // failure, and record a new one in `ok`.
        u32 colour = 0xFFFFFFFF;
        if (r.ok && !s.saferead_u32(colour))
            r.ok = false;
        team->color = SColor(colour);
        readTeams.push_back(std::move(team));
    }
    // A server may send such a stream as often as it likes: its lines (and
    // the bad read's report with them) are rate-bounded.
    if (!r.ok) {
        if (printRefusalLine("rules state stream cut short", ConsoleColour::WARNING,
                             "Rules state stream is cut short; the rules stay unloaded"))
            CBitStream::ReportBadRead();
        return false;
    }
    // The property section may be missing altogether.
    u16 propertyCount = 0;
    // If even the count cannot be read, the properties are skipped and the load still succeeds.
    // Once a count is there, each property it promises must be readable.
    if (s.saferead_u16(propertyCount))
        for (u32 i = 0; i < propertyCount; ++i)
            if (!properties.ReadProperty(s)) {
                printRefusalLine("rules state stream bad property", ConsoleColour::WARNING,
                                 "Rules state stream has a bad property; the rules stay unloaded");
                return false;
            }
    // A process that hosts the server keeps its own teams. The received ones still had to be read
    // to reach the properties behind them, and are let go on return.
    if (!processHostsServer())
        for (auto& team : readTeams)
            teams.push_back(std::move(team));
    // The received names are appended to those already held, and only the received ones are handed
    // on to be resolved.
    script_names.insert(script_names.end(), received.begin(), received.end());
    resolveScripts(received);
    loaded = true;
    return true;
}
