// The game-event hooks of the platform statistics object, and the gate the
// world reaches them through.
#include "web/SteamStatisticsHooks.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "app/ProcessRole.h"
#include "blob/Blob.h"
#include "components/Attachment.h"
#include "components/Inventory.h"
#include "data/BitStream.h"
#include "data/Properties.h"
#include "map/Map.h"
#include "net/NetObject.h"
#include "net/session/Net.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Rules.h"
#include "rules/StatisticsHooks.h"
#include "rules/WorldState.h"
#include "web/SteamAchievements.h"
#include "web/SteamUserStats.h"

namespace {

// The main local player of this process, or null (always on a dedicated server).
CPlayer* localPlayer() { return CPlayer::localPlayers[0]; }

// Null gives false, so a death without a killer can be passed straight in. It asks the player
// object itself, whereas isLocal compares with the main local player.
bool isMine(const CPlayer* player) { return player && player->isMyPlayer(); }

// A null blob matches no name, so what getOccupied or getCarriedBlob returns can be passed in
// without a test of its own.
bool named(const CBlob* blob, const char* name) { return blob && blob->blobName == name; }

// The player a blob belongs to, or null.
CPlayer* playerOf(CBlob* blob) { return blob ? blob->getControllerPlayer() : nullptr; }

// The given player exists and is the local one.
bool isLocal(const CPlayer* player)
{
    const CPlayer* local = localPlayer();
    // Without the test of local, a null player would equal the null local player of a dedicated
    // server and pass as local.
    return local && player == local;
}

// Null while there is no world, so callers test the result before using it.
CRules* rules()
{
    CWorldState* world = getWorldState();
    return world ? world->rules : nullptr;
}

// The clock by which onPlayerDie groups kills into combos and measures the time since the last own
// death. It reads 0 without rules.
std::int32_t gameTick()
{
    CRules* r = rules();
    return r ? r->getGameTime() : 0;
}

// Returns a list of its own, empty for a null blob, so callers can loop over it without a test.
std::vector<CBlob*> touching(CBlob* blob)
{
    std::vector<CBlob*> list;
    if (blob)
        blob->getTouchingBlobs(list);
    return list;
}

// Points into the attachment's own list, so use it within the call and don't keep it. A null blob
// and a blob without an attachment both give null.
const std::vector<AttachmentPoint*>* pointsOf(CBlob* blob)
{
    return blob && blob->attachment ? &blob->attachment->getPoints() : nullptr;
}

// The blob a command's parameters name by their first u16 (read safely), or
// null. An id no object can have names nothing, without the table's line.
CBlob* commandBlob(CBitStream& params)
{
    u16 id = 0;
    if (!params.saferead_u16(id) || id == 0 || id > CNetObject::kMaxNetId)
        return nullptr;
    return CBlob::getByNetworkID(id);
}

// A u8 or u16 property read without creating it (a missing one reads 0).
u8 propertyU8(CBlob* blob, const char* name)
{
    // The blob itself isn't tested here, so the caller must have ruled out null. Using find keeps
    // a mere look from adding a property to the blob.
    CProperty* property = blob->properties.find(name);
    return property ? property->get_u8() : 0;
}
u16 propertyU16(CBlob* blob, const char* name)
{
    CProperty* property = blob->properties.find(name);
    return property ? property->get_u16() : 0;
}

bool carries(CBlob* blob, const char* name) { return blob && named(blob->getCarriedBlob(), name); }

} // namespace

// Most hooks ask this first. Counting has to wait for statsValid because OnUserStatsReceived
// overwrites the counters with the platform's values, and anything counted earlier would be lost.
// A process that hosts the server counts nothing through these hooks.
bool CSteamUserStats::fullCheck() const { return statsValid && !processHostsServer(); }

void CSteamUserStats::unlock(const char* name)
{
    // Names are compared by content, and a name missing from the table does nothing and reports
    // nothing, so a new literal in a hook must match its table entry exactly. Calling again for an
    // achievement already held is harmless: UnlockAchievement returns at once.
    for (SteamAchievement& achievement : steamAchievements)
        if (std::strcmp(achievement.name, name) == 0) {
            UnlockAchievement(achievement);
            return;
        }
}

// Handles one death in three parts that don't exclude each other: the local player as killer, as
// victim, and the Team Deathmatch checks. A player who kills himself passes through the first two.
// The death of a bot is dropped at the top and touches no combo, flag or streak.
void CSteamUserStats::onPlayerDie(CPlayer* victim, CPlayer* killer, std::uint8_t hitter)
{
    if (!fullCheck() || !victim || victim->bot)
        return;
    const std::int32_t tick = gameTick();
    const bool victimMine = isMine(victim);
    auto is = [&](const char* name) { return hitter == hitterIds[name]; };

    if (killer && isMine(killer)) {
        // A kill inside the own team doesn't raise Kills, but it still goes on to the checks
        // below, and only some of them compare teams again.
        const bool teamsDiffer = killer->team != victim->team;
        if (teamsDiffer)
            ++counters[Kills];
        // At most one branch of this chain runs. The counters add to Kills instead of replacing
        // it: drilling an enemy raises both Kills and KillsDrill by 1.
        if (is("drill"))
            ++counters[KillsDrill];
        else if (is("stomp"))
            ++counters[KillsStomp];
        else if (is("boulder") && !victimMine)
            ++counters[KillsBoulder];
        else if (is("cata_boulder"))
            unlock("ACH_KILL_BOULDER_CATAPULT");
        else if (is("bite") && teamsDiffer)
            unlock("ACH_KILL_SHARK");
        else if (is("fire") || is("burn"))
            unlock("ACH_KILL_FIRE_ARROW");
        else if (is("flying"))
            unlock("ACH_KILL_RUN_OVER");

        if (is("bomb")) {
            // The class is read from the blob the killer has now, so a killer who is already dead
            // can't earn this one.
            if (killer->blob && !victimMine && (named(killer->blob, "archer") || named(killer->blob, "builder")))
                unlock("ACH_KILL_BOMB_NOT_KNIGHT");
            // Deaths in the same tick are taken as one blast. The first death of a new tick starts
            // the count again at 1 and forgets an own death from an earlier blast.
            if (tick == bombComboTick) {
                ++bombComboCount;
            } else {
                bombComboTick = tick;
                bombComboCount = 1;
                bombComboSelf = false;
            }
            // The own death is marked but taken out of the count, so bombComboCount holds just the
            // other victims. If the player dies first, the count goes 1, then 0. When another
            // victim follows in the same tick it becomes 1 with bombComboSelf set, and the suicide
            // achievement unlocks. The reverse order works too: 1, then 2, then back to 1.
            if (victimMine) {
                bombComboSelf = true;
                --bombComboCount;
            }
            if (bombComboCount == 3)
                unlock("ACH_KILL_BOMB_COMBO_3");
            if (bombComboSelf && bombComboCount > 0)
                unlock("ACH_KILL_BOMB_SUICIDE");
        }
        // Works like the bomb combo, but a death within the own team neither counts nor starts a
        // new tick's count. The fifth enemy in one tick unlocks it.
        if (is("keg") && teamsDiffer) {
            if (tick == kegComboTick) {
                ++kegComboCount;
            } else {
                kegComboTick = tick;
                kegComboCount = 1;
            }
            if (kegComboCount == 5)
                unlock("ACH_KILL_KEG_COMBO_5");
        }
        // Comes on top of the counters above: drilling an enemy who carries the flag raises Kills,
        // KillsDrill and KillsEFC by 1 each.
        if (carries(victim->blob, "ctf_flag"))
            ++counters[KillsEFC];
        if (!killer->blob) {
            // The margin keeps out kills made at about the moment of the own death. After dying at
            // tick 100, a kill at tick 104 doesn't count, and one at tick 105 does.
            if (tick > lastDeathTick + 4)
                unlock("ACH_KILL_WHILE_DEAD");
        } else if (teamsDiffer) {
            // The three class flags gather over several deaths and are cleared by onTeamWon, so
            // all three classes must score an enemy kill between two wins. The order of the
            // classes doesn't matter.
            if (named(killer->blob, "archer"))
                killedAsArcher = true;
            else if (named(killer->blob, "builder"))
                killedAsBuilder = true;
            else if (named(killer->blob, "knight"))
                killedAsKnight = true;
            if (killedAsArcher && killedAsBuilder && killedAsKnight)
                unlock("ACH_KILL_AS_EVERY_CLASS");
            if (killer->blob->hasTag("burning"))
                unlock("ACH_KILL_WHILE_ON_FIRE");
        }
        storePending = true;
    }

    if (victimMine) {
        // Kept for the test in the killer part above, which runs in a later call, when the dead
        // player's projectile or trap kills somebody.
        lastDeathTick = tick;
        if (is("arrow")) {
            ++counters[DeathsArrow];
        } else if (is("sword")) {
            ++counters[DeathsSword];
        } else if (is("builder")) {
            ++counters[DeathsHammer];
        } else if (is("drown") && victim->blob) {
            // The boat counts whether it sits at one of the victim's attachment points or merely
            // touches him. Both need the victim's blob, so a drowning reported without one unlocks
            // nothing.
            bool warboat = false;
            if (const auto* points = pointsOf(victim->blob))
                for (AttachmentPoint* point : *points)
                    warboat = warboat || (point && named(point->getOccupied(), "warboat"));
            for (CBlob* other : touching(victim->blob))
                warboat = warboat || named(other, "warboat");
            if (warboat)
                unlock("ACH_DROWN_WARBOAT");
        }
        storePending = true;
    }

    CRules* r = rules();
    CPlayer* local = localPlayer();
    CPlayerManager* manager = getPlayerManager();
    if (!r || !local || !manager || r->gamemode_name != "Team Deathmatch")
        return;
    // Both Team Deathmatch achievements need at least three players in team 0 and in team 1.
    // Everybody in the list is counted, dead or alive, the victim included. With four against two,
    // the function ends here and the streak flag stays as it was.
    int team0 = 0, team1 = 0;
    for (CPlayer* player : manager->players) {
        if (!player)
            continue;
        team0 += player->team == 0;
        team1 += player->team == 1;
    }
    if (team0 < 3 || team1 < 3)
        return;
    // An enemy who dies by another hand, or with no killer at all, ends the streak. It stays ended
    // until onTeamWon sets the flag again, so the local player must have made every enemy kill
    // since then that reached this line.
    const bool victimIsEnemy = victim->team != local->team;
    if (victimIsEnemy && !isMine(killer))
        wholeTeamStreak = false;
    if (killer && wholeTeamStreak && isMine(killer) && victimIsEnemy) {
        // A player counts as alive while he has a blob. The victim is left out by name, so the
        // result doesn't depend on whether his blob is already gone.
        bool enemyLeft = false;
        for (CPlayer* player : manager->players)
            enemyLeft = enemyLeft || (player && player != victim && player->team != local->team && player->blob);
        if (!enemyLeft)
            unlock("ACH_KILL_WHOLE_TEAM_TDM");
    }
    if (local->blob) {
        // Here both teams are searched: a living team mate prevents the unlock just as a living
        // enemy does.
        bool otherAlive = false;
        for (CPlayer* player : manager->players)
            otherAlive = otherAlive || (player && player != victim && player != local && player->blob);
        if (!otherAlive)
            unlock("ACH_LAST_MAN_TDM");
    }
}

// Needs a sword hit on a bush by the local player's own blob. The damage is compared exactly, so a
// hit of 0.5 or 2 doesn't count.
void CSteamUserStats::onHit(CBlob* hit, CBlob* hitterBlob, std::uint8_t hitter, float damage)
{
    if (!fullCheck() || !named(hit, "bush") || !hitterBlob)
        return;
    CPlayer* local = localPlayer();
    if (local && local->blob == hitterBlob && hitter == hitterIds["sword"] && damage == 1.0f)
        unlock("ACH_STAB_SHRUB");
}

void CSteamUserStats::onTeamWon(std::int32_t team)
{
    // A win closes the round's bookkeeping. The reset comes before fullCheck so that flags from
    // the old round can't leak into the next one, even while the statistics aren't valid yet.
    wholeTeamStreak = true;
    killedAsArcher = killedAsBuilder = killedAsKnight = false;
    if (!fullCheck())
        return;
    if (CPlayer* local = localPlayer()) {
        // A negative team stands for no winner and raises nothing. The challenge counter below
        // doesn't look at the team, so one call can raise both counters.
        if (team >= 0 && std::int32_t(local->team) == team)
            ++counters[Wins];
        CRules* r = rules();
        if (r && r->gamemode_name == "Challenge")
            ++counters[ChallengesCompleted];
        storePending = true;
        return;
    }
    unlock("ACH_JOIN_MULTI");
    CNet* net = getNet();
    if (net && net->CheckModdedServer())
        unlock("ACH_JOIN_MODDED");
}

// The mine must belong to another team, and the last recent damage to it must be credited to the
// local player. Own mines don't count.
void CSteamUserStats::onBlobDie(CBlob* blob)
{
    if (!fullCheck() || !named(blob, "mine"))
        return;
    CPlayer* local = localPlayer();
    if (local && blob->teamNum != local->team && blob->playerOfRecentDamage == local)
        unlock("ACH_DEFUSE_MINE");
}

// The owner and the arrow type are read at once, so both must be set on the blob before this hook
// is called. Arrows of other types leave the counters and storePending alone.
void CSteamUserStats::onBlobCreated(CBlob* blob)
{
    if (!fullCheck() || !named(blob, "arrow"))
        return;
    CPlayer* local = localPlayer();
    if (!local || blob->damageOwnerPlayer != local)
        return;
    const std::int32_t type = propertyU8(blob, "arrow type");
    if (type == arrowTypeIds["water"])
        ++counters[UsedWaterAmmo];
    else if (type == arrowTypeIds["fire"])
        ++counters[UsedFireAmmo];
    else
        return;
    storePending = true;
}

void CSteamUserStats::onAttach(CBlob* attached, AttachmentPoint* point)
{
    if (!fullCheck() || !attached || !point)
        return;
    CPlayer* local = localPlayer();
    if (!local)
        return;
    const std::string& at = point->name;
    // The flags hold 0 or 1, so their sum is the number of different kinds used. After a bison and
    // a shark it is 1 + 1 + 0 + 0 = 2, and a second bison leaves it at 2. Setting the flag to 1,
    // not adding to it, is what keeps the sum right. UsedFishy belongs to the same sum but is set
    // in onBlobCommand.
    auto setFlag = [&](Counter flag, bool animal) {
        counters[flag] = 1;
        if (animal)
            counters[UsedAnimalTypes] =
                counters[UsedBison] + counters[UsedShark] + counters[UsedFishy] + counters[UsedChicken];
        else
            counters[UsedVehicleTypes] = counters[UsedBallista] + counters[UsedCatapult] + counters[UsedWarboat] +
                                         counters[UsedLongboat] + counters[UsedDinghy];
        storePending = true;
    };
    // A flag of the local team has come back to a FLAG point. The credit goes to the local player
    // if a blob he controls touches the flag at that moment.
    if (named(attached, "ctf_flag") && at == "FLAG" && attached->teamNum == local->team) {
        for (CBlob* other : touching(attached))
            if (isLocal(playerOf(other))) {
                ++counters[FlagReturns];
                storePending = true;
            }
    } else if (isLocal(playerOf(point->getBlob()))) {
        // From here on the point belongs to the local player's blob, and attached is what he has
        // taken or boarded. The point's name tells the use: DRIVER is riding, PICKUP is carrying.
        if (named(attached, "bison") && at == "DRIVER") {
            setFlag(UsedBison, true);
            // The bison must hold the network id of the player's blob as its friend. A missing
            // property reads 0, which commandBlob also treats as no object.
            if (local->blob && propertyU16(attached, "brain_friend_id") == local->blob->getNetworkID())
                unlock("ACH_RIDE_BISON");
        } else if (named(attached, "shark") && at == "DRIVER") {
            setFlag(UsedShark, true);
        } else if (named(attached, "chicken") && at == "PICKUP") {
            setFlag(UsedChicken, true);
        } else if (named(attached, "quarters") && at == "BED") {
            unlock("ACH_USE_QUARTERS");
        } else if (named(attached, "mine") && at == "PICKUP" && attached->teamNum != local->team) {
            unlock("ACH_STEAL_MINE");
        } else if (named(attached, "ballista") && at == "DRIVER") {
            setFlag(UsedBallista, false);
        } else if (named(attached, "catapult") && at == "DRIVER") {
            setFlag(UsedCatapult, false);
        } else if (named(attached, "warboat") && at == "ROWER") {
            setFlag(UsedWarboat, false);
        } else if (named(attached, "longboat") && (at == "ROWER" || at == "SAIL")) {
            setFlag(UsedLongboat, false);
        } else if (named(attached, "dinghy") && at == "ROWER") {
            setFlag(UsedDinghy, false);
        }
    }
    // The crew check stands outside the branches above because the seat that completes the crew
    // may be taken by somebody else while the local player already sits in the boat.
    if (at != "ROWER" && at != "SAIL")
        return;
    const auto* points = pointsOf(attached);
    if (!points)
        return;
    int crew = 0;
    bool mine = false;
    for (AttachmentPoint* each : *points) {
        if (!each || !each->isOccupied())
            continue;
        if (each->name == "ROWER" || each->name == "SAIL")
            ++crew;
        // Any occupied point will do for the local player, but just ROWER and SAIL points add to
        // the crew. The count must be exactly 3 when somebody boards: 2 or 4 unlock nothing.
        mine = mine || isLocal(playerOf(each->getOccupied()));
    }
    if (crew == 3 && mine)
        unlock("ACH_ROWER");
}

void CSteamUserStats::onBlobChangeTeam(CBlob* blob, std::uint8_t oldTeam)
{
    if (!fullCheck() || !blob)
        return;
    CPlayer* local = localPlayer();
    if (!local)
        return;
    if (named(blob, "hall")) {
        // The blob already carries its new team when this hook runs, and the old one comes as
        // oldTeam. A hall that went to another team is no capture for the local player.
        if (blob->teamNum != local->team)
            return;
        for (CBlob* other : touching(blob))
            if (isLocal(playerOf(other))) {
                ++counters[HallCaps];
                storePending = true;
            }
    } else if (named(blob, "warboat")) {
        if (blob->teamNum != local->team || blob->teamNum == oldTeam || !blob->map)
            return;
        const Vec2f centre = blob->shape ? blob->getPosition() : Vec2f(0.0f, 0.0f);
        // A warboat is credited by distance, not touch: it is enough that the local player's blob
        // is within 80 units of its centre.
        std::vector<CBlob*> near;
        blob->map->getBlobsInRadius(centre, 80.0f, near);
        for (CBlob* other : near)
            if (isLocal(playerOf(other))) {
                ++counters[WarboatCaps];
                storePending = true;
            }
    }
}

void CSteamUserStats::onChat(CPlayer* sender)
{
    if (fullCheck() && sender && isLocal(sender))
        unlock("ACH_USE_CHAT");
}

// Matches the blob's name and the command, then takes the first u16 of the parameters as the other
// blob concerned. Every path reads that id at most once, so params must arrive positioned at it.
// Command numbers are looked up on the blob by name.
void CSteamUserStats::onBlobCommand(CBlob* blob, std::uint8_t command, CBitStream& params)
{
    if (!fullCheck() || !blob)
        return;
    CPlayer* local = localPlayer();
    CBlob* localBlob = local ? local->blob : nullptr;
    auto is = [&](const char* commandName) { return command == blob->getCommandID(commandName); };

    if ((named(blob, "fishy") || named(blob, "flowers")) && is("heal command")) {
        CBlob* target = commandBlob(params);
        // The target is known to exist here, so a local player without a blob fails the comparison
        // too.
        if (!local || !target || target != localBlob)
            return;
        if (named(blob, "fishy")) {
            counters[UsedFishy] = 1;
            counters[UsedAnimalTypes] =
                counters[UsedBison] + counters[UsedShark] + counters[UsedFishy] + counters[UsedChicken];
            storePending = true;
            unlock("ACH_USE_FISHY");
        } else {
            unlock("ACH_USE_FLOWER");
        }
        return;
    }
    if (named(blob, "food") && is("heal command") && isLocal(blob->damageOwnerPlayer)) {
        CBlob* target = commandBlob(params);
        // isLocal has already shown that there is a local player, so his team can be read without
        // another test. Feeding oneself is excluded.
        if (target && target->teamNum == local->team && target != localBlob)
            unlock("ACH_USE_BURGER_ALLY");
        return;
    }
    if (named(blob, "heart") && is("heal command") && isLocal(blob->damageOwnerPlayer)) {
        CBlob* target = commandBlob(params);
        if (target && target->teamNum != local->team)
            unlock("ACH_USE_HEART_ENEMY");
        return;
    }
    if (!named(blob, "building") && blob->hasCommandID("shop made item") && is("shop made item")) {
        // This id names the buyer, who must be the local player's own blob, while blob is the
        // shop.
        CBlob* target = commandBlob(params);
        if (local && target && target == localBlob && blob->teamNum != local->team)
            unlock("ACH_BUY_AT_ENEMY_SHOP");
        return;
    }
    if (named(blob, "catapult") && is("fire blob")) {
        CBlob* launched = commandBlob(params);
        if (!launched || !local)
            return;
        AttachmentPoint* gunnerPoint = blob->attachment ? blob->attachment->getAttachmentPointByName("GUNNER") : nullptr;
        CBlob* gunner = gunnerPoint ? gunnerPoint->getOccupied() : nullptr;
        if (gunner && isLocal(playerOf(gunner))) {
            // With the local player as gunner, a launched blob that a player controls raises
            // CatapultOther, and a shark without a player gives the achievement.
            if (playerOf(launched)) {
                ++counters[CatapultOther];
                storePending = true;
            } else if (named(launched, "shark")) {
                unlock("ACH_CATAPULT_LAUNCH_SHARK");
            }
        } else if (isLocal(playerOf(launched))) {
            // Reached when somebody else, or nobody, is at the GUNNER point: CatapultSelf counts
            // the local player being launched, not his firing.
            ++counters[CatapultSelf];
            storePending = true;
            if (carries(launched, "chicken"))
                unlock("ACH_CATAPULT_LAUNCH_SELF_CHICKEN");
        }
        return;
    }
    if (named(blob, "ctf_flag") && is("capture")) {
        CBlob* target = commandBlob(params);
        if (target && isLocal(playerOf(target))) {
            ++counters[FlagCaps];
            storePending = true;
        }
    }
}

void CSteamUserStats::onRulesCommand(CRules* rules, std::uint8_t command, CBitStream& params)
{
    if (!rules || !rules->hasCommandID("pick teams") || command != rules->getCommandID("pick teams"))
        return;
    // This id is a player's network id, not a blob's, so it is looked up in the player list and
    // not through commandBlob.
    u16 id = 0;
    CPlayer* local = localPlayer();
    CPlayerManager* manager = getPlayerManager();
    if (!local || !manager || !params.saferead_u16(id))
        return;
    for (CPlayer* player : manager->players)
        if (player && player->getNetworkID() == id) {
            if (player == local)
                unlock("ACH_SWITCH_TEAMS");
            return;
        }
}

void CSteamUserStats::onCarry(CBlob* owner, CBlob* item)
{
    if (!fullCheck() || !owner || !item || !owner->inventory || !isLocal(playerOf(owner)))
        return;
    // The checks below look at the inventory's contents, not at item, so a piece counts once it is
    // in the list.
    const std::vector<CBlob*> items = owner->inventory->getItems();
    auto has = [&](const char* name) {
        for (CBlob* each : items)
            if (named(each, name))
                return true;
        return false;
    };
    if (named(item, "food")) {
        // Unlocks at exactly four pieces of food. A food item ends the function here, so it
        // doesn't start the arrow check.
        int food = 0;
        for (CBlob* each : items)
            food += named(each, "food");
        if (food == 4)
            unlock("ACH_CARRY_BURGER_4");
        return;
    }
    if (has("mat_arrows") && has("mat_firearrows") && has("mat_waterarrows") && has("mat_bombarrows"))
        unlock("ACH_CARRY_ARROW_TYPES_4");
}

void CSteamUserStats::onTeamChosen() { unlock("ACH_SWITCH_TEAMS"); }

void CSteamUserStats::onSuicide() { unlock("ACH_SUICIDE"); }

namespace {

// The gate in front of every hook.
class SteamStatisticsHooksImpl final : public StatisticsHooks
{
public:
    void onPlayerDie(CPlayer* victim, CPlayer* killer, u8 hitter) override
    {
        // The object is fetched anew for each event and not kept, since the manager owns it and is
        // itself gone after shutdown. Without one, the event is dropped. The other hooks below do
        // the same.
        if (CSteamUserStats* stats = steamUserStatsGate())
            stats->onPlayerDie(victim, killer, hitter);
    }
    void onHit(CBlob* hit, CBlob* hitterBlob, u8 hitter, f32 damage) override
    {
        if (CSteamUserStats* stats = steamUserStatsGate())
            stats->onHit(hit, hitterBlob, hitter, damage);
    }
    void onTeamWon(s32 team) override
    {
        if (CSteamUserStats* stats = steamUserStatsGate())
            stats->onTeamWon(team);
    }
    void onBlobDie(CBlob* blob) override
    {
        if (CSteamUserStats* stats = steamUserStatsGate())
            stats->onBlobDie(blob);
    }
    void onBlobCreated(CBlob* blob) override
    {
        if (CSteamUserStats* stats = steamUserStatsGate())
            stats->onBlobCreated(blob);
    }
    void onAttach(CBlob* attached, AttachmentPoint* point) override
    {
        if (CSteamUserStats* stats = steamUserStatsGate())
            stats->onAttach(attached, point);
    }
    void onBlobChangeTeam(CBlob* blob, u8 oldTeam) override
    {
        if (CSteamUserStats* stats = steamUserStatsGate())
            stats->onBlobChangeTeam(blob, oldTeam);
    }
    void onChat(CPlayer* sender) override
    {
        if (CSteamUserStats* stats = steamUserStatsGate())
            stats->onChat(sender);
    }
    void onBlobCommand(CBlob* blob, u8 command, CBitStream& params) override
    {
        if (CSteamUserStats* stats = steamUserStatsGate())
            stats->onBlobCommand(blob, command, params);
    }
    void onRulesCommand(CRules* rules, u8 command, CBitStream& params) override
    {
        if (CSteamUserStats* stats = steamUserStatsGate())
            stats->onRulesCommand(rules, command, params);
    }
    void onCarry(CBlob* owner, CBlob* item) override
    {
        if (CSteamUserStats* stats = steamUserStatsGate())
            stats->onCarry(owner, item);
    }
};

} // namespace

StatisticsHooks& steamStatisticsHooks()
{
    // Built at the first call and kept until the program ends, so the reference can be installed
    // once and stays valid. The object holds no state of its own.
    static SteamStatisticsHooksImpl hooks;
    return hooks;
}
