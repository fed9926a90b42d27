/*
 * Gives scripts their view of the rules, teams, players and respawn queue by registering small
 * adapter functions and field offsets with the AngelScript engine. A script call enters an
 * adapter, which checks the process role or a null pointer where that matters and then reads a
 * field, calls the object or sends a request through the network functions. Setters for shared
 * state act on the hosting process, while a client's wishes travel to its server as requests.
 * Registration needs a live engine and is order dependent, since a declaration can name only types
 * the engine already knows.
 */
#include "rules/RulesScriptBindings.h"
#include "rules/PlayerAvatar.h"

#include <angelscript.h>
#include <enet/enet.h>

#include <algorithm>
#include <cstddef>
#include <memory>

#include "jit/KeptHandleTypes.h"
#include "app/GameSettings.h"
#include "rules/WorldState.h"
#include "blob/BlobScriptHandles.h"
#include "console/Console.h"
#include "console/RateBoundedLine.h"
#include "console/ConsoleColour.h"
#include "data/BitStream.h"
#include "script/PropertyHolder.h"
#include "app/ProcessRole.h"
#include "rules/BlobServices.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/PlayerNames.h"
#include "rules/PlayerSecurity.h"
#include "rules/Respawn.h"
#include "rules/Rules.h"
#include "rules/RulesNet.h"
#include "script/ScriptFile.h"
#include "script/ScriptHooks.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

namespace {
// Looked up afresh on each call and null while there is no script manager; the registration
// functions below then return without registering anything.
asIScriptEngine* engineNow()
{
    CScriptManager* manager = getScriptManager();
    return manager ? manager->getEngine() : nullptr;
}

// Where the property holder sits inside an owner: pointer arithmetic only,
// on storage that holds no object (so the dynamic-type check stays off).
template <typename Derived>
__attribute__((no_sanitize("undefined"))) int holderOffset()
{
    // Static storage with the type's own alignment gives a correctly aligned address without
    // running a constructor, so nothing has to be built just to measure a layout.
    alignas(Derived) static char probe[sizeof(Derived)];
    Derived* d = reinterpret_cast<Derived*>(probe);
    // The cast to the base moves the pointer to the holder part, so the difference in bytes is its
    // offset: 0 when the base comes first, more when another base or a vtable precedes it.
    return static_cast<int>(reinterpret_cast<char*>(static_cast<CPropertyHolder*>(d)) - reinterpret_cast<char*>(d));
}

// Falls back to 30 when there are no settings or the configured rate is zero or negative, so that
// callers can multiply by it and get a usable duration.
s32 ticksASecond()
{
    CGameSettings* module = getGameSettings();
    return module && module->gameTicksPerSecond > 0 ? module->gameTicksPerSecond : 30;
}

// ---- CRules -----------------------------------------------------------------

void rulesSetShowHoverNames(bool show, CRules* r)
{
    // On a process that does not host, the call is silently ignored and the flag keeps its value.
    if (processHostsServer())
        r->can_show_hover_names = show;
}
bool rulesCanShowHoverNames(CRules* r) { return r->can_show_hover_names; }
// The state sits behind set() and get(), so it is registered as a pair of methods and not as a
// field offset as the plain members are.
void rulesSetState(u8 state, CRules* r) { r->current_state.set(state); }
u8 rulesGetState(CRules* r) { return r->current_state.get(); }
void rulesSetTeamWon(s8 team, CRules* r) { r->team_won.set(team); }
s8 rulesGetTeamWon(CRules* r) { return r->team_won.get(); }
// Reads the stored number, whereas rulesTeamsCount() asks getTeamsCount(); scripts see the two
// under separate names.
int rulesTeamsNum(CRules* r) { return r->teams_num; }
// This and the next four tests derive from the one current_state, so setting GAME makes
// isMatchRunning() true and the others false at once.
bool rulesIsIntermission(CRules* r) { return r->current_state.get() == INTERMISSION; }
bool rulesIsWarmup(CRules* r) { return r->current_state.get() == WARMUP; }
// The barrier counts only during warmup: a warmup_barrier left true has no effect once the state
// moves on to GAME.
bool rulesIsBarrier(CRules* r) { return r->current_state.get() == WARMUP && r->warmup_barrier; }
bool rulesIsMatchRunning(CRules* r) { return r->current_state.get() == GAME; }
bool rulesIsGameOver(CRules* r) { return r->current_state.get() == GAME_OVER; }
// Must stay equal to the spectator team number that the player counting uses; the rules argument
// is there only because the method is called on an object.
int rulesSpectatorTeam(CRules*) { return 200; }

void rulesPlayerDie(CPlayer* player, CRules* r)
{
    // The blob is required because the killer and the damage data are both looked up from it; a
    // player without one is passed over, so no death is reported for a player who has already lost
    // the body.
    if (!processHostsServer() || !player || !player->blob)
        return;
    auto& blobs = blobServices();
    // Both lookups are optional hooks. Where one is not installed, the death is reported with no
    // killer or with data 0.
    CPlayer* killer = blobs.playerOfRecentDamage ? blobs.playerOfRecentDamage(player->blob) : nullptr;
    const u8 data = blobs.recentDamageData ? blobs.recentDamageData(player->blob) : 0;
    r->OnPlayerDie(player, killer, data);
}

void rulesPlayerDieBy(CPlayer* player, CPlayer* killer, u8 data, CRules* r)
{
    // Only the victim is tested. The killer goes on as given, so a script may pass null for a
    // death that nobody caused.
    if (!processHostsServer() || !player || !player->blob)
        return;
    r->OnPlayerDie(player, killer, data);
}

void rulesBlobDie(CBlob* blob, CRules* r)
{
    // The handle argument's reference is given back when the call is over.
    std::unique_ptr<CBlob, void (*)(CBlob*)> held(blob, releaseHandle);
    // The handle is taken over before this test so that the early return gives its reference back
    // too. A null blob never reaches the deleter, because unique_ptr skips it for null.
    if (!processHostsServer() || !blob)
        return;
    // Every script's hook, without the side effects of the blob-die event.
    for (CScriptFile* file : r->scripts)
        if (file)
            file->CallFunctionArgs(file->hook(ScriptHook::Rules_onBlobDie), 2, r, blob);
}

void rulesSend2(u8 cmd, CBitStream& params, CRules* r)
{
    // Script command numbers start after the engine's own, so the offset is added before the wire
    // call: script command 0 leaves as kEngineCommandCount. The sum is kept in 8 bits, which
    // bounds how many script commands fit. This form always passes true for sending to clients.
    r->SendCommandWire(static_cast<u8>(cmd + CRules::kEngineCommandCount), params, true);
}
void rulesSend3(u8 cmd, CBitStream& params, bool toClients, CRules* r)
{
    // The same shift as in the form without the flag; only the choice of sending to clients comes
    // from the script.
    r->SendCommandWire(static_cast<u8>(cmd + CRules::kEngineCommandCount), params, toClients);
}
void rulesSendToPlayer(u8 cmd, CBitStream& params, CPlayer* player, CRules* r)
{
    // No offset is added on this path: SendCommandToPlayer() receives the script's own number, so
    // adding one here would change what it is given.
    r->SendCommandToPlayer(cmd, params, player);
}

CTeam* rulesGetTeam(s32 n, CRules* r) { return r->getTeam(n); }
int rulesTeamsCount(CRules* r) { return r->getTeamsCount(); }
std::string teamName(CTeam* t) { return t->getName(); }

// Scripts get a null handle while there is no world, so a script that can run that early has to
// test the result.
CRules* getRulesGlobal()
{
    CWorldState* world = getWorldState();
    return world ? world->rules : nullptr;
}

// ---- CPlayer ----------------------------------------------------------------

std::string playerUsername(CPlayer* p) { return std::string(p->username.c_str()); }
// Copied through c_str() like the username, so the script receives its own string and changing it
// does not touch the player.
std::string playerClantag(CPlayer* p) { return std::string(p->clantag.c_str()); }
std::string playerCharacterName(CPlayer* p) { return std::string(p->characterName.c_str()); }
// A script's name goes through the same rule as a joining player's: cut to
// 20 bytes, control characters and escape sequences removed, reserved names
// and clashes settled by the player manager.
void playerSetCharacterName(const std::string& name, CPlayer* p)
{
    // Validation edits the name in place, and the argument is const, so the work is done on a
    // copy.
    std::string checked = name;
    // Clashes can be settled only against the other players, which needs the manager. Without one
    // the name is just cut and cleaned; the cut comes first, so characters removed afterwards
    // still count towards the 20 bytes.
    if (CPlayerManager* manager = getPlayerManager())
        manager->ValidateCharacterName(checked, p, 20, true);
    else
        checked = cleanPlayerText(cutUtf8(checked, 20));
    p->setCharacterName(checked);
}
int playerTeam(CPlayer* p) { return p->team; }
int playerClass(CPlayer* p) { return p->classNum; }
int playerSex(CPlayer* p) { return p->sex; }
int playerHead(CPlayer* p) { return p->head; }
int playerSkin(CPlayer* p) { return p->skin; }
int playerArmour(CPlayer* p) { return p->armourSet; }
int playerSpawnPoint(CPlayer* p) { return p->spawnPoint; }
// Goes through the player's own setter and not through playerServerSet(), so whatever a team
// change involves is decided in CPlayer.
void playerSetTeam(u8 v, CPlayer* p) { p->server_setTeamNum(v); }
// One body serves the simple numeric fields: the member pointer is a template argument, so each
// field gets its own plain function whose address can be registered. Off the server nothing is
// written. On it, infoChanged marks the player's info as changed, even when the new value equals
// the old.
template <typename T, T CPlayer::*Field>
void playerServerSet(T v, CPlayer* p)
{
    if (!processHostsServer())
        return;
    p->*Field = v;
    p->infoChanged = true;
}
// Clients read 0, so a script must not take 0 for a real id.
u32 playerHWID(CPlayer* p) { return processHostsServer() ? p->hwid : 0; }
std::string playerIP(CPlayer* p)
{
    // An empty string is the answer on a client and for a player with no network peer.
    if (!processHostsServer() || !p->peer)
        return {};
    return peerAddressText(p->peer);
}
u32 playerRegistration(CPlayer* p) { return p->registrationTime; }
u16 playerNetId(CPlayer* p) { return p->netId; }
bool playerIsBot(CPlayer* p) { return p->bot; }
bool playerIsMod(CPlayer* p) { return p->isMod(); }
bool playerIsGuard(CPlayer* p) { return p->guardFlag; }
bool playerIsRCON(CPlayer* p) { return p->rconFlag; }
bool playerIsDev(CPlayer* p) { return p->staffFlag; }
u8 playerSupportTier(CPlayer* p) { return p->supportTier; }
bool playerOldGold(CPlayer* p) { return p->oldGold; }
bool playerIsMine(CPlayer* p) { return p->isMyPlayer(); }
// The index is a template argument because the engine calls a plain function without extra data;
// each stat therefore needs an instance of its own.
template <int Stat>
int playerStat(CPlayer* p)
{
    return p->stats[Stat];
}
// Stats are stored in 16 bits, so a script's value has to lie between -32768 and 32767 to be read
// back unchanged. The write is local: unlike playerServerSet(), it tests no role and sets no
// infoChanged.
template <int Stat>
void playerSetStat(int v, CPlayer* p)
{
    p->stats[Stat] = static_cast<s16>(v);
}
// Coins share the stats array for reading, but are set through server_setCoins() and not written
// into the array directly.
void playerSetCoins(int v, CPlayer* p) { p->server_setCoins(v); }
// Blobs returned to a script pass through handOut(), and blob arguments received from one are
// given back with releaseHandle(). A new binding has to keep both halves, or the reference counts
// drift.
CBlob* playerBlob(CPlayer* p) { return handOut(p->blob); }
// The three values belong together: the frame number has a meaning only with the texture and frame
// size it was chosen for.
void playerSetScoreboard(const std::string& texture, u16 frame, Vec2f size, CPlayer* p)
{
    p->scoreboardTexture = texture;
    p->scoreboardFrame = frame;
    p->scoreboardFrameSize = size;
}
std::string playerScoreboardTexture(CPlayer* p) { return p->scoreboardTexture; }
u16 playerScoreboardFrame(CPlayer* p) { return p->scoreboardFrame; }
Vec2f playerScoreboardFrameSize(CPlayer* p) { return p->scoreboardFrameSize; }
// Clears all three values, so that no old frame or size stays behind to be combined with a texture
// set later.
void playerUnsetScoreboard(CPlayer* p)
{
    p->scoreboardTexture.clear();
    p->scoreboardFrameSize = Vec2f(0, 0);
    p->scoreboardFrame = 0;
}
void playerDrawAvatar(Vec2f position, f32 scale, CPlayer* p)
{
    // The dedicated server has no video driver and no drawer: nothing is drawn.
    if (p && playerAvatarDrawer())
        playerAvatarDrawer()(*p, position, scale);
}
// A local player asks its server for a spawn (at a spawn point; 255: the
// rules choose); the server's rules decide.
void playerRequestSpawnAt(int index, CPlayer* p)
{
    // Remote players and bots are ignored, as the request goes out under a local player's own
    // connection id.
    if (!p->local || p->bot)
        return;
    // Stored first and sent from the field, so the player and the server hold the same 16-bit
    // value. An index of -1 would become 65535, not the 255 that leaves the choice to the rules.
    p->spawnPoint = static_cast<u16>(index);
    client_RequestSpawn(p->getConnectID(), p->spawnPoint);
}
void playerRequestSpawn(CPlayer* p) { playerRequestSpawnAt(255, p); }
// The main local player asks for another team or head: the player info goes
// to the server, whose rules decide.
void playerChangeTeam(u8 team, CPlayer* p)
{
    // Further local players are ignored here, unlike for spawn requests, which accept any local
    // player that is not a bot.
    if (p != CPlayer::localPlayer)
        return;
    // The -1 leaves the head as it is. The player's own team field is not changed here; it stays
    // at the old value until something else updates it.
    client_SendPlayerInfoUpdate(p->getConnectID(), team, -1);
    p->infoChanged = true;
}
void playerChangeHead(u16 head, CPlayer* p)
{
    if (p != CPlayer::localPlayer)
        return;
    // The mirror of the team request: -1 in the team's place, so only the head is asked for.
    client_SendPlayerInfoUpdate(p->getConnectID(), -1, head);
    p->infoChanged = true;
}

CPlayer* getPlayerByUsernameGlobal(const std::string& name)
{
    CPlayerManager* manager = getPlayerManager();
    return manager ? manager->getPlayerByUsername(name) : nullptr;
}
CPlayer* getPlayerByNetworkIdGlobal(u16 id)
{
    CPlayerManager* manager = getPlayerManager();
    if (!manager)
        return nullptr;
    // A linear search that returns the first match. Entries of the list may be null, hence the
    // test before the id is read.
    for (CPlayer* p : manager->players)
        if (p && p->netId == id)
            return p;
    return nullptr;
}
// The slot may hold no player, in which case the script receives a null handle.
CPlayer* getLocalPlayer0() { return CPlayer::localPlayers[0]; }
CBlob* getLocalPlayerBlob0() { return handOut(CPlayer::localPlayers[0] ? CPlayer::localPlayers[0]->blob : nullptr); }
// An index past the end gives null. The parameter is unsigned, so a script's -1 arrives as a huge
// number and fails the same test.
CPlayer* getLocalPlayerAt(u32 i) { return i < CPlayer::localPlayers.size() ? CPlayer::localPlayers[i] : nullptr; }
CBlob* getLocalPlayerBlobAt(u32 i)
{
    CPlayer* p = getLocalPlayerAt(i);
    // Null passes through handOut() as well, so an unused slot and a player without a blob both
    // end as a null handle.
    return handOut(p ? p->blob : nullptr);
}
// Reports 0 when there is no player manager, the same answer as for an empty server.
int getPlayersCountGlobal()
{
    CPlayerManager* manager = getPlayerManager();
    return manager ? manager->getPlayersCount() : 0;
}
int getPlayersCountNotSpectator()
{
    CPlayerManager* manager = getPlayerManager();
    return manager ? manager->countNotSpectators() : 0;
}
CPlayer* getPlayerAt(int i)
{
    CPlayerManager* manager = getPlayerManager();
    return manager ? manager->getPlayer(i) : nullptr;
}
void kickPlayerGlobal(CPlayer* p)
{
    // Without a player manager the kick is dropped silently.
    if (CPlayerManager* manager = getPlayerManager())
        manager->KickPlayer(p, 300, DISCONNECT_KICKED);
}
} // namespace

// A script ban of seconds: the ban takes ticks, a negative one is permanent.
// It lasts at least one tick: zero ticks would read as a permanent ban.
s32 banSecondsToTicks(s32 seconds)
{
    // Caught before the clamp below, which would otherwise lift a negative time to 1 tick and turn
    // a permanent ban into the shortest one.
    if (seconds < 0)
        return -1;
    // Multiplied in 64 bits because long bans overflow 32: at 30 ticks a second, 100000000 seconds
    // is 3000000000 ticks, above the limit of 2147483647.
    const s64 ticks = s64(seconds) * ticksASecond();
    // At 30 ticks a second, 60 seconds gives 1800 ticks, 0 seconds is raised to 1, and anything
    // too large is held at 2147483647, so the cast cannot wrap to a negative, permanent value.
    return static_cast<s32>(std::clamp<s64>(ticks, 1, 0x7FFFFFFF));
}

namespace {
void banPlayerGlobal(CPlayer* p, int seconds) { banPlayerForTicks(p, banSecondsToTicks(seconds), DISCONNECT_BANNED, ""); }

// ---- respawn ------------------------------------------------------------------

CBlob* queueBlob(CRespawnQueueActor* a) { return handOut(a->respawnBlob); }
CRespawnPoint* queuePoint(CRespawnQueueActor* a) { return a->respawnPoint; }
CPlayer* queuePlayer(CRespawnQueueActor* a) { return a->player; }
// Shared end of both class number overloads. They stay registered, so scripts using them still
// compile, but nothing is queued and the caller gets null.
CRespawnQueueActor* refuseClassnum()
{
    // A script may call it every tick: a few lines a second.
    printLineASecond("respawn queue by class number", ConsoleColour::ERROR,
                     "AddToQueue: NO LONGER ALLOWED TO USE CLASSNUM VERSION");
    return nullptr;
}
CRespawnQueueActor* queueOnBlobClass(CPlayer*, int, int, f32, CBlob* blob, CRespawn*)
{
    // The blob came with a reference even though the call is refused, so it is given back here.
    releaseHandle(blob);
    return refuseClassnum();
}
CRespawnQueueActor* queueOnRandomClass(CPlayer*, int, int, f32, CRespawn*) { return refuseClassnum(); }
CRespawnQueueActor* queueOnBlob(CPlayer* p, int team, const std::string& actor, const std::string& cfg, f32 seconds,
                                CBlob* blob, CRespawn* r)
{
    // The blob must still be held while it is queued, so the script's reference is released only
    // after AddToQueue() has returned.
    CRespawnQueueActor* queued = r->AddToQueue(p, team, actor, cfg, seconds, blob);
    releaseHandle(blob);
    return queued;
}
CRespawnQueueActor* queueOnRandom(CPlayer* p, int team, const std::string& actor, const std::string& cfg, f32 seconds,
                                  CRespawn* r)
{
    // Queues with a null blob, which is the only difference from the version that takes one.
    return r->AddToQueue(p, team, actor, cfg, seconds, nullptr);
}
// Null while there is no world, as with the rules.
CRespawn* getRespawnGlobal()
{
    CWorldState* world = getWorldState();
    return world ? world->respawn : nullptr;
}
CRespawnPoint* respawnClosest(Vec2f pos, int team, CRespawn* r) { return r->findClosestPoint(pos, team); }
CRespawnPoint* respawnGetPoint(const std::string& name, int team, CRespawn* r) { return r->getPoint(name, team); }

// The engine passes the object pointer as the last argument under this convention, which is why
// the adapters above take their player, rules or respawn object at the end.
#define OBJLAST asCALL_CDECL_OBJLAST
} // namespace

void RegisterCPlayerBindings()
{
    asIScriptEngine* e = engineNow();
    // The CPlayer type itself is not registered here. It has to exist by now, otherwise the whole
    // player interface, including the enums and global functions below, is left out.
    if (!e || !e->GetTypeInfoByName("CPlayer"))
        return;
    const char* T = "CPlayer";
    auto m = [&](const char* decl, const asSFuncPtr& f) { e->RegisterObjectMethod(T, decl, f, OBJLAST); };
    m("string getUsername()", asFUNCTION(playerUsername));
    m("string getClantag()", asFUNCTION(playerClantag));
    m("string getCharacterName()", asFUNCTION(playerCharacterName));
    m("void server_setCharacterName(const string &in name)", asFUNCTION(playerSetCharacterName));
    m("int getTeamNum()", asFUNCTION(playerTeam));
    m("int getClassNum()", asFUNCTION(playerClass));
    m("int getSex()", asFUNCTION(playerSex));
    m("int getHead()", asFUNCTION(playerHead));
    m("int getSkin()", asFUNCTION(playerSkin));
    m("int getArmourSet()", asFUNCTION(playerArmour));
    m("int getSpawnPoint()", asFUNCTION(playerSpawnPoint));
    m("void server_setTeamNum(u8 team)", asFUNCTION(playerSetTeam));
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument in two.
    m("void server_setHeadNum(u16 head)", asFUNCTION((playerServerSet<u16, &CPlayer::head>)));
    m("void server_setClassNum(u8 classnum)", asFUNCTION((playerServerSet<u8, &CPlayer::classNum>)));
    m("void server_setSexNum(u8 classnum)", asFUNCTION((playerServerSet<u8, &CPlayer::sex>)));
    m("void server_setHatNum(u8 classnum)", asFUNCTION((playerServerSet<u8, &CPlayer::hat>)));
    m("void server_setSkinNum(u8 classnum)", asFUNCTION((playerServerSet<u8, &CPlayer::skin>)));
    m("u32 server_getHWID()", asFUNCTION(playerHWID));
    m("string server_getIP()", asFUNCTION(playerIP));
    m("u32 getRegistrationTime()", asFUNCTION(playerRegistration));
    m("u16 getNetworkID()", asFUNCTION(playerNetId));
    m("bool isBot()", asFUNCTION(playerIsBot));
    m("bool isMod()", asFUNCTION(playerIsMod));
    m("bool isGuard()", asFUNCTION(playerIsGuard));
    m("bool isRCON()", asFUNCTION(playerIsRCON));
    m("bool isDev()", asFUNCTION(playerIsDev));
    m("u8 getSupportTier()", asFUNCTION(playerSupportTier));
    m("bool getOldGold()", asFUNCTION(playerOldGold));
    m("bool isMyPlayer()", asFUNCTION(playerIsMine));
    // An alias: both names share one function, so they cannot disagree.
    m("bool isLocal()", asFUNCTION(playerIsMine));
    m("void client_RequestSpawn()", asFUNCTION(playerRequestSpawn));
    // The two script overloads map to C++ functions with different names, because asFUNCTION takes
    // a bare name and cannot choose between overloads.
    m("void client_RequestSpawn(int spawnPointIndex)", asFUNCTION(playerRequestSpawnAt));
    m("void client_ChangeTeam(u8 team)", asFUNCTION(playerChangeTeam));
    m("void client_ChangeHead(u16 head)", asFUNCTION(playerChangeHead));
    m("int getScore()", asFUNCTION(playerStat<PS_SCORE>));
    m("int getKills()", asFUNCTION(playerStat<PS_KILLS>));
    m("int getDeaths()", asFUNCTION(playerStat<PS_DEATHS>));
    m("int getAssists()", asFUNCTION(playerStat<PS_ASSISTS>));
    m("int getPing()", asFUNCTION(playerStat<PS_PING>));
    m("int getCoins()", asFUNCTION(playerStat<PS_COINS>));
    m("void setScore(int)", asFUNCTION(playerSetStat<PS_SCORE>));
    m("void setKills(int)", asFUNCTION(playerSetStat<PS_KILLS>));
    m("void setDeaths(int)", asFUNCTION(playerSetStat<PS_DEATHS>));
    m("void setAssists(int)", asFUNCTION(playerSetStat<PS_ASSISTS>));
    m("void setPing(int)", asFUNCTION(playerSetStat<PS_PING>));
    // The one stat here with a server_ setter, since it goes through the player object.
    m("void server_setCoins(int)", asFUNCTION(playerSetCoins));
    m("CBlob@ getBlob()", asFUNCTION(playerBlob));
    m("void SetScoreboardVars(const string& in texture, const u16 frame, const Vec2f framesize)",
      asFUNCTION(playerSetScoreboard));
    m("string getScoreboardTexture()", asFUNCTION(playerScoreboardTexture));
    m("u16 getScoreboardFrame()", asFUNCTION(playerScoreboardFrame));
    m("Vec2f getScoreboardFrameSize()", asFUNCTION(playerScoreboardFrameSize));
    m("void UnsetScoreboardVars()", asFUNCTION(playerUnsetScoreboard));
    m("void drawAvatar(Vec2f pos, f32 scale)", asFUNCTION(playerDrawAvatar));
    // Registered by offset, so scripts read and write the member directly and no setter runs. The
    // declared script type must match the C++ member's type, or the engine would misread the
    // memory; "lastBlobConfig" reads blobConfigName and "lastBlobName" reads blobName.
    e->RegisterObjectProperty(T, "string lastBlobConfig", int(offsetof(CPlayer, blobConfigName)));
    e->RegisterObjectProperty(T, "bool freeze", int(offsetof(CPlayer, freeze)));
    e->RegisterObjectProperty(T, "string lastBlobName", int(offsetof(CPlayer, blobName)));
    // The property methods belong to a base class, so they need its distance from the start of
    // CPlayer to reach the right subobject.
    RegisterPropertyHolderMethods(e, T, holderOffset<CPlayer>());

    e->RegisterEnum("PlayerStats");
    // The numbers are written out and not taken from the C++ enum, so they must be kept equal to
    // the PS_ values that index the stats.
    for (auto [name, value] : {std::pair{"PS_SCORE", 0}, {"PS_KILLS", 1}, {"PS_DEATHS", 2}, {"PS_ASSISTS", 3},
                               {"PS_PING", 4}, {"PS_COINS", 5}})
        e->RegisterEnumValue("PlayerStats", name, value);
    e->RegisterEnum("PlayerArmourSet");
    // PLAYER_ARMOUR_NUM is the count of the sets before it: values 0, 1 and 2 are sets, 3 is their
    // number.
    for (auto [name, value] : {std::pair{"PLAYER_ARMOUR_STANDARD", 0}, {"PLAYER_ARMOUR_CAPE", 1},
                               {"PLAYER_ARMOUR_GOLD", 2}, {"PLAYER_ARMOUR_NUM", 3}})
        e->RegisterEnumValue("PlayerArmourSet", name, value);

    // Global functions have no object, so they use the plain C convention and not OBJLAST.
    e->RegisterGlobalFunction("CPlayer@ getPlayerByUsername( string name )", asFUNCTION(getPlayerByUsernameGlobal),
                              asCALL_CDECL);
    e->RegisterGlobalFunction("CPlayer@ getPlayerByNetworkId(u16 netid)", asFUNCTION(getPlayerByNetworkIdGlobal),
                              asCALL_CDECL);
    e->RegisterGlobalFunction("CPlayer@ getLocalPlayer()", asFUNCTION(getLocalPlayer0), asCALL_CDECL);
    e->RegisterGlobalFunction("CBlob@ getLocalPlayerBlob()", asFUNCTION(getLocalPlayerBlob0), asCALL_CDECL);
    e->RegisterGlobalFunction("CPlayer@ getLocalPlayer(uint index)", asFUNCTION(getLocalPlayerAt), asCALL_CDECL);
    e->RegisterGlobalFunction("CBlob@ getLocalPlayerBlob(uint index)", asFUNCTION(getLocalPlayerBlobAt),
                              asCALL_CDECL);
    e->RegisterGlobalFunction("int getPlayersCount()", asFUNCTION(getPlayersCountGlobal), asCALL_CDECL);
    e->RegisterGlobalFunction("int getPlayersCount_NotSpectator()", asFUNCTION(getPlayersCountNotSpectator),
                              asCALL_CDECL);
    e->RegisterGlobalFunction("CPlayer@ getPlayer(int index)", asFUNCTION(getPlayerAt), asCALL_CDECL);
    e->RegisterGlobalFunction("void KickPlayer(CPlayer@ player)", asFUNCTION(kickPlayerGlobal), asCALL_CDECL);
    e->RegisterGlobalFunction("void BanPlayer(CPlayer@ player, int time_seconds)", asFUNCTION(banPlayerGlobal),
                              asCALL_CDECL);
}

void RegisterCRulesBindings()
{
    asIScriptEngine* e = engineNow();
    if (!e)
        return;
    // Rules and teams are replaced by LoadRules and a reload: their handles
    // count, so that a kept one reads the replaced object, never its memory.
    registerKeptType<CRules>(e, "CRules");
    // Registered before any method that mentions it, as getTeam() below returns a CTeam handle.
    registerKeptType<CTeam>(e, "CTeam");
    const char* T = "CRules";
    auto p = [&](const char* decl, size_t offset) { e->RegisterObjectProperty(T, decl, int(offset)); };
    // These fields are open to scripts for direct writing: a change takes effect on this process's
    // object alone, and the write itself sends nothing.
    p("u16 daycycle_speed", offsetof(CRules, daycycle_speed));
    p("f32 daycycle_start", offsetof(CRules, daycycle_start));
    p("u8 mapresource_thickstone", offsetof(CRules, mapresource_thickstone));
    p("u8 mapresource_stone", offsetof(CRules, mapresource_stone));
    p("u8 mapresource_tree", offsetof(CRules, mapresource_tree));
    p("u8 mapresource_arrow", offsetof(CRules, mapresource_arrow));
    p("u8 mapresource_gold", offsetof(CRules, mapresource_gold));
    p("f32 playerrespawn_seconds", offsetof(CRules, playerrespawn_seconds));
    p("f32 nearspawn_multiplier", offsetof(CRules, nearspawn_multiplier));
    p("bool autoassign_teams", offsetof(CRules, autoassign_teams));
    p("bool party_mode", offsetof(CRules, party_mode));
    p("string room_config", offsetof(CRules, room_config));
    p("f32 attackdamage_modifier", offsetof(CRules, attackdamage_modifier));
    p("f32 friendlydamage_modifier", offsetof(CRules, friendlydamage_modifier));
    p("string gamemode_name", offsetof(CRules, gamemode_name));
    p("string gamemode_info", offsetof(CRules, gamemode_info));
    p("bool minimap", offsetof(CRules, minimap));
    p("bool chat", offsetof(CRules, chat));
    p("u8 map_water_layer_alpha", offsetof(CRules, map_water_layer_alpha));
    p("u8 map_water_render_style", offsetof(CRules, map_water_render_style));
    p("bool engine_floodlayer_updates", offsetof(CRules, engine_floodlayer_updates));

    // Two helpers for two kinds of target: m registers the free adapters above, mm registers real
    // member functions of CRules. Using the wrong one would pass the object in the wrong place.
    auto m = [&](const char* decl, const asSFuncPtr& f) { e->RegisterObjectMethod(T, decl, f, OBJLAST); };
    auto mm = [&](const char* decl, const asSFuncPtr& f) { e->RegisterObjectMethod(T, decl, f, asCALL_THISCALL); };
    m("void server_setShowHoverNames(bool canshow)", asFUNCTION(rulesSetShowHoverNames));
    m("bool canShowHoverNames()", asFUNCTION(rulesCanShowHoverNames));
    mm("void RestartRules()", asMETHOD(CRules, RestartRules));
    m("void SetCurrentState(u8 state)", asFUNCTION(rulesSetState));
    m("u8 getCurrentState()", asFUNCTION(rulesGetState));
    // The const in the declaration makes the field read-only for scripts, while C++ code can still
    // change it.
    p("const bool allow_suicide", offsetof(CRules, allow_suicide));
    m("void SetTeamWon(s8 team)", asFUNCTION(rulesSetTeamWon));
    m("s8 getTeamWon()", asFUNCTION(rulesGetTeamWon));
    mm("void SetGlobalMessage(string message)", asMETHOD(CRules, SetGlobalMessage));
    mm("void AddGlobalMessageReplacement(string match, string replacement)",
       asMETHOD(CRules, AddGlobalMessageReplacement));
    mm("void RemoveGlobalMessageReplacements()", asMETHOD(CRules, RemoveGlobalMessageReplacements));
    m("int getTeamsNum()", asFUNCTION(rulesTeamsNum));
    m("bool isIntermission()", asFUNCTION(rulesIsIntermission));
    m("bool isWarmup()", asFUNCTION(rulesIsWarmup));
    m("bool isBarrier()", asFUNCTION(rulesIsBarrier));
    m("bool isMatchRunning()", asFUNCTION(rulesIsMatchRunning));
    m("bool isGameOver()", asFUNCTION(rulesIsGameOver));
    m("void server_PlayerDie(CPlayer@ player)", asFUNCTION(rulesPlayerDie));
    m("void server_PlayerDie(CPlayer@ player, CPlayer@ killer, u8 customdata)", asFUNCTION(rulesPlayerDieBy));
    m("void server_BlobDie(CBlob@ blob)", asFUNCTION(rulesBlobDie));
    mm("bool RemoveScript(const string &in fileName)", asMETHOD(CRules, RemoveScript));
    mm("bool AddScript(const string &in fileName)", asMETHOD(CRules, AddScript));
    mm("bool hasScript(const string &in fileName)", asMETHOD(CRules, hasScript));
    m("int getTeamsCount()", asFUNCTION(rulesTeamsCount));
    m("int getSpectatorTeamNum()", asFUNCTION(rulesSpectatorTeam));
    mm("u8 getCommandID(const string &in name)", asMETHOD(CRules, getCommandID));
    mm("u8 addCommandID(const string &in name)", asMETHOD(CRules, addCommandID));
    mm("bool hasCommandID(const string &in name)", asMETHOD(CRules, hasCommandID));
    mm("string getNameFromCommandID(u8 id)", asMETHOD(CRules, getNameFromCommandID));
    // The overloads differ in their third argument: none means clients are included, a bool
    // decides it, and a player handle selects a single recipient.
    m("void SendCommand( u8 cmd, CBitStream &in params )", asFUNCTION(rulesSend2));
    m("void SendCommand( u8 cmd, CBitStream &in params, bool sendToClients )", asFUNCTION(rulesSend3));
    m("void SendCommand( u8 cmd, CBitStream &in params, CPlayer@ player )", asFUNCTION(rulesSendToPlayer));
    // The offset is measured for CRules separately, since its holder may lie elsewhere than in
    // CPlayer.
    RegisterPropertyHolderMethods(e, T, holderOffset<CRules>());

    e->RegisterObjectProperty("CTeam", "SColor color", int(offsetof(CTeam, color)));
    e->RegisterObjectMethod("CTeam", "string getName()", asFUNCTION(teamName), OBJLAST);
    m("CTeam@ getTeam( s32 teamnum )", asFUNCTION(rulesGetTeam));

    e->RegisterEnum("RuleState");
    // Taken from the C++ enumerators, so script and engine values stay equal when the enum
    // changes.
    e->RegisterEnumValue("RuleState", "INTERMISSION", INTERMISSION);
    e->RegisterEnumValue("RuleState", "WARMUP", WARMUP);
    e->RegisterEnumValue("RuleState", "GAME", GAME);
    e->RegisterEnumValue("RuleState", "GAME_OVER", GAME_OVER);

    e->RegisterGlobalFunction("CRules@ getRules()", asFUNCTION(getRulesGlobal), asCALL_CDECL);
    // The player interface is added from here, so a caller that registers the rules gets both and
    // should not call it again.
    RegisterCPlayerBindings();
}

void RegisterCRespawnBindings()
{
    asIScriptEngine* e = engineNow();
    if (!e)
        return;
    // The point and queue entry types come first, because the methods of CRespawn further down
    // return handles to them.
    registerKeptType<CRespawnPoint>(e, "CRespawnPoint");
    e->RegisterObjectProperty("CRespawnPoint", "string actorName", int(offsetof(CRespawnPoint, name)));
    e->RegisterObjectProperty("CRespawnPoint", "string parentActorName", int(offsetof(CRespawnPoint, parentActorName)));
    e->RegisterObjectProperty("CRespawnPoint", "string parentActorScriptName",
                              int(offsetof(CRespawnPoint, parentActorScriptName)));
    e->RegisterObjectProperty("CRespawnPoint", "int index", int(offsetof(CRespawnPoint, index)));
    e->RegisterObjectProperty("CRespawnPoint", "Vec2f position", int(offsetof(CRespawnPoint, position)));
    e->RegisterObjectProperty("CRespawnPoint", "int team", int(offsetof(CRespawnPoint, team)));
    e->RegisterObjectProperty("CRespawnPoint", "f32 radius", int(offsetof(CRespawnPoint, radius)));

    const char* Q = "CRespawnQueueActor";
    // The type may already be known to the engine, and registering it a second time would be an
    // error, so it is added only when absent. The properties and methods follow in either case.
    if (!e->GetTypeInfoByName(Q))
        registerKeptType<CRespawnQueueActor>(e, Q);
    e->RegisterObjectProperty(Q, "string actorName", int(offsetof(CRespawnQueueActor, actorName)));
    e->RegisterObjectProperty(Q, "string actorConfigFile", int(offsetof(CRespawnQueueActor, actorConfigFile)));
    e->RegisterObjectProperty(Q, "string characterName", int(offsetof(CRespawnQueueActor, characterName)));
    e->RegisterObjectProperty(Q, "int team", int(offsetof(CRespawnQueueActor, team)));
    e->RegisterObjectProperty(Q, "int classnum", int(offsetof(CRespawnQueueActor, classnum)));
    e->RegisterObjectProperty(Q, "int sex", int(offsetof(CRespawnQueueActor, sex)));
    e->RegisterObjectProperty(Q, "int skin", int(offsetof(CRespawnQueueActor, skin)));
    e->RegisterObjectMethod(Q, "CBlob@ getRespawnBlob()", asFUNCTION(queueBlob), OBJLAST);
    e->RegisterObjectMethod(Q, "CRespawnPoint@ getRespawnPoint()", asFUNCTION(queuePoint), OBJLAST);
    e->RegisterObjectMethod(Q, "CPlayer@ getPlayer()", asFUNCTION(queuePlayer), OBJLAST);

    const char* R = "CRespawn";
    registerKeptType<CRespawn>(e, R);
    // The class number overloads keep their full signatures, so a script choosing them compiles
    // and learns of the refusal at run time.
    e->RegisterObjectMethod(R, "CRespawnQueueActor@ QueueOnBlob( CPlayer@ player, int team, int classnum, f32 seconds, CBlob @respawnBlob)",
                            asFUNCTION(queueOnBlobClass), OBJLAST);
    e->RegisterObjectMethod(R, "CRespawnQueueActor@ QueueOnBlob( CPlayer@ player, int team, const string &in actorClassName, const string &in actorConfigfile, f32 seconds, CBlob @respawnBlob)",
                            asFUNCTION(queueOnBlob), OBJLAST);
    e->RegisterObjectMethod(R, "CRespawnQueueActor@ QueueOnRandom( CPlayer@ player, int team, int classnum, f32 seconds)",
                            asFUNCTION(queueOnRandomClass), OBJLAST);
    e->RegisterObjectMethod(R, "CRespawnQueueActor@ QueueOnRandom( CPlayer@ player, int team, const string &in actorClassName, const string &in actorConfigfile, f32 seconds)",
                            asFUNCTION(queueOnRandom), OBJLAST);
    e->RegisterObjectMethod(R, "CRespawnPoint@ findClosestPoint( Vec2f position, int team )", asFUNCTION(respawnClosest),
                            OBJLAST);
    e->RegisterObjectMethod(R, "CRespawnPoint@ getPoint( const string &in name, int team )", asFUNCTION(respawnGetPoint),
                            OBJLAST);
    // The world's respawn manager, so that game modes can queue their players.
    e->RegisterGlobalFunction("CRespawn@ getRespawn()", asFUNCTION(getRespawnGlobal), asCALL_CDECL);
}

// Returns a reference to one function object, created on the first call, so that code with a video
// driver can assign a drawer. Until then it is empty and tests as false, which is what
// playerDrawAvatar() relies on to draw nothing.
std::function<void(CPlayer&, const Vec2f&, f32)>& playerAvatarDrawer()
{
    static std::function<void(CPlayer&, const Vec2f&, f32)> drawer;
    return drawer;
}
