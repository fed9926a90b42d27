/*
 * Keeps the list of players from joining to leaving and answers questions about it. AddPlayer
 * lists a player and RemovePlayer undoes the links to blob, rules, respawn and net object before
 * letting it go. A kick works in two stages: KickPlayer only marks the player and sets a
 * countdown, and Update, called once per step, counts it down and acts on it. People who leave get
 * a record under their user name, from which restoreRecentlyLeft can give back their statistics.
 * The team lists hold plain pointers derived from the player list, so they are rebuilt after a
 * removal and before the score table is drawn.
 */
#include "rules/PlayerManager.h"

#include <enet/enet.h>

#include <algorithm>

#include "app/ApplicationState.h"
#include "app/GameSettings.h"
#include "app/TaskScheduler.h"
#include "app/TextUtils.h"
#include "app/WorldPainter.h"
#include "blob/Blob.h"
#include "map/MapHostServices.h"
#include "rules/WorldState.h"
#include "app/Profiler.h"
#include "console/ChatConsole.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "net/SessionSettings.h"
#include "app/ProcessRole.h"
#include "rules/BlobServices.h"
#include "rules/Player.h"
#include "rules/PlayerNames.h"
#include "rules/PlayerSecurity.h"
#include "rules/Respawn.h"
#include "rules/Rules.h"

const char* const kReservedCharacterNames[6] = {"Admin", "Administrator", "Moderator", "Server", "Console", "Orv"};

namespace {
CPlayerManager* g_manager = nullptr;
// The three hooks stay null until they are installed, so each call is guarded by a null test.
void (*g_botRemoval)(CPlayer*) = nullptr;
// A true result means the hook has dealt with the disconnect; on false, Update removes a bot
// itself.
bool (*g_kickDisconnect)(CPlayer*) = nullptr;
void (*g_kickNotice)(CPlayer*, s32, const std::string&) = nullptr;

// Falls back to 30 without settings or with a rate of zero or less, so durations multiplied by it
// never shrink to nothing or turn negative.
s32 ticksASecond()
{
    CGameSettings* module = getGameSettings();
    return module && module->gameTicksPerSecond > 0 ? module->gameTicksPerSecond : 30;
}

bool debugOn()
{
    CApplicationState* app = getApplicationState();
    return app && app->g_debug != 0;
}

void printDefault(const std::string& text)
{
    if (CConsole* console = getConsole())
        console->printDefault(text);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool worldStopping() { return isWorldStopping(); }

CRules* worldRules()
{
    CWorldState* world = getWorldState();
    return world ? world->rules : nullptr;
}

// The chat console follows the rules of the game in play: hidden and
// closed while they forbid chat (or while it is disabled), shown otherwise.
void followChatPermission(const CPlayer& player)
{
    CChatConsole* chat = getChatConsole();
    if (!chat || player.bot || player.local)
        return;
    // Missing settings, a world that is not ready or missing rules count as permission, so only
    // hideChat hides the console then. Showing it does not open it, while hiding also closes it.
    const CGameSettings* settings = getGameSettings();
    const CRules* rules = worldRules();
    if ((settings && settings->worldReady && rules && !rules->chat) || chat->hideChat) {
        chat->setVisible(false);
        chat->setOpen(false);
    } else {
        chat->setVisible(true);
    }
}
} // namespace

CPlayerManager* getPlayerManager() { return g_manager; }
void setPlayerManager(CPlayerManager* manager) { g_manager = manager; }
void setBotRemovalHook(void (*hook)(CPlayer*)) { g_botRemoval = hook; }
void setKickDisconnectHook(bool (*hook)(CPlayer*)) { g_kickDisconnect = hook; }
void setKickNoticeHook(void (*hook)(CPlayer*, s32, const std::string&)) { g_kickNotice = hook; }

CPlayerManager::CPlayerManager() = default;

CPlayerManager::~CPlayerManager()
{
    // The list is emptied first, so code that runs while a player is let go finds no players here,
    // and the loop walks a vector nothing else can reach. The global pointer is cleared only after
    // that, and only if it still names this manager.
    std::vector<CPlayer*> all;
    all.swap(players);
    for (CPlayer* player : all)
        CPlayer::LetGo(player);
    if (g_manager == this)
        g_manager = nullptr;
}

// Returns the player that is listed afterwards, which need not be the one passed in: for a
// duplicate connection the existing player comes back and the passed one is neither listed nor
// freed, so it stays with the caller. Both duplicate tests need a peer and are skipped without
// one.
CPlayer* CPlayerManager::AddPlayer(_ENetPeer* peer, CPlayer* player)
{
    if (peer) {
        if (debugOn())
            if (CConsole* console = getConsole())
                console->printfDefault("CPlayerManager::AddPlayer id %i port %i id %i", int(peer->connectID),
                                       int(peer->address.port), int(peer->connectID));
        for (CPlayer* listed : players)
            if (listed && listed->peer == peer) {
                if (debugOn())
                    printDefault("AddPlayer - duplicate");
                return listed;
            }
        // A second pass catches a different peer object that carries a connect id already in the
        // list.
        for (CPlayer* listed : players)
            if (listed && listed->peer && listed->peer->connectID == peer->connectID) {
                if (CConsole* console = getConsole())
                    console->print("Player with same ConnectID already here", ConsoleColour::WARNING);
                return listed;
            }
    }
    if (!player)
        player = new CPlayer(peer);
    // Listing comes before the admission test because a refusal is only a kick: the player stays
    // listed, and is returned, until Update has run down its countdown. The test hook must return
    // true to admit; false leads to the kick. A player without a user name is not tested here.
    players.push_back(player);
    // The admission test by name and address: a player the white or black
    // list refuses is turned away as a banned player.
    if (processHostsServer() && !player->username.empty() && playerSecurity().isPlayerBanned &&
        !playerSecurity().isPlayerBanned(player))
        KickPlayer(player, 1000, DISCONNECT_BANNED);
    return player;
}

// Everything that still needs the player's state runs before LetGo, after which the pointer must
// not be used. While the world is stopping nothing happens here, and the destructor lets go of
// whatever is still listed.
void CPlayerManager::RemovePlayer(CPlayer* player)
{
    if (!player || worldStopping())
        return;
    // The player is still in the list at this point, hence the minus one.
    if (CConsole* console = getConsole())
        console->printfDefault("Player %s left the game (players left %i)",
                               sanitizeForConsole(player->username).c_str(), int(players.size()) - 1);
    if (playerSecurity().clearPlayerSeclev)
        playerSecurity().clearPlayerSeclev(player);
    if (!player->bot) {
        // Dropping an older record first keeps one record per user name, so a later search cannot
        // hit outdated statistics. Bots leave no record.
        forgetRecentlyLeft(player->username);
        auto record = std::make_unique<RecentlyLeftRecord>();
        record->username = player->username;
        record->stats = player->stats;
        record->ip = player->peer ? player->peer->address.host : 0;
        record->hwid = player->hwid;
        record->leaveTick = static_cast<s32>(getGameTicks());
        record->kickArgument = player->kickArgument;
        record->kickReason = player->kickReason;
        recentlyLeft.push_back(std::move(record));
    }
    if (CRules* rules = worldRules())
        rules->OnPlayerLeave(player);
    auto& blobs = blobServices();
    if (player->blob) {
        // Kept in a local so that the following steps do not depend on player->blob still being
        // set once the link is undone. The blob loses its player first and is then killed, on a
        // server only and only if it is not dead already.
        CBlob* blob = player->blob;
        if (blobs.setPlayer)
            blobs.setPlayer(blob, nullptr);
        if (processHostsServer() && blobs.isDead && blobs.setDead && !blobs.isDead(blob))
            blobs.setDead(blob);
    }
    if (blobs.releasePlayer)
        blobs.releasePlayer(player, processHostsServer());
    CSessionSettings* session = getSessionSettings();
    // Leaving while frozen earns a ban. The setting is in minutes: 5 at 30 ticks a second gives 5
    // * 30 * 60 = 9000 ticks.
    if (player->freeze && session && session->sv_freezeban_time > 0)
        banPlayerForTicks(player, session->sv_freezeban_time * ticksASecond() * 60, DISCONNECT_BANNED, "");
    if (player->bot && g_botRemoval)
        g_botRemoval(player);
    // The clients drop the player with its net object: a player removed
    // here without going through CPlayer::Remove (a kicked bot, a bot the
    // rules remove) is told gone to them too. Once only: a second call
    // finds the object removed.
    if (processHostsServer())
        player->CNetObject::Remove();
    if (CWorldState* world = getWorldState())
        if (world->respawn)
            world->respawn->releasePlayer(player);
    if (CPlayer::localPlayer == player)
        CPlayer::localPlayer = nullptr;
    if (CPlayer::localPlayers[0] == player)
        CPlayer::localPlayers[0] = nullptr;
    const auto before = players.size();
    // A player that was not in the list only causes the warning; it is let go all the same.
    players.erase(std::remove(players.begin(), players.end(), player), players.end());
    if (players.size() == before)
        if (CConsole* console = getConsole())
            console->print("warning: could not find player in players list", ConsoleColour::WARNING);
    CPlayer::LetGo(player);
    // The team lists may still hold the pointer just let go, so they must be rebuilt before anyone
    // reads them.
    UpdateTeamLists();
}

void CPlayerManager::Update()
{
    CProfileScope scope("<cplayermanager:update>");
    const bool server = processHostsServer();
    std::vector<CPlayer*> botsToRemove;
    // The loop walks a copy, so a change to the player list during a player's update does not
    // invalidate the iteration.
    const std::vector<CPlayer*> list = players;
    for (CPlayer* player : list) {
        if (!player)
            continue;
        player->Update();
        if (server && player->kicked) {
            // Tests the value before the decrement: a countdown of 3 passes with 3 and 2 and acts
            // on the third update, with 1. It keeps falling afterwards, so a marked player that is
            // still listed triggers the disconnect hook again on each later update.
            const s32 before = player->kickCountdown--;
            if (before <= 1) {
                const bool disconnected = g_kickDisconnect && g_kickDisconnect(player);
                if (!disconnected && player->bot) {
                    // Bots are only collected here and removed after the loop, because
                    // RemovePlayer lets go of the player and rebuilds lists. The hook goes first;
                    // a person for whom it returns false simply stays listed.
                    botsToRemove.push_back(player);
                    if (CConsole* console = getConsole())
                        console->printfDefault("Removing Bot %s", sanitizeForConsole(player->username).c_str());
                    continue;
                }
            }
        }
        followChatPermission(*player);
    }
    for (auto it = botsToRemove.rbegin(); it != botsToRemove.rend(); ++it)
        RemovePlayer(*it);
    const u64 tick = getGameTicks();
    // Old records are swept only on every thousandth tick. The subtraction is unsigned: a record
    // from tick 1500 seen at tick 1000 wraps to a huge age and is dropped too, which clears out
    // records that lie ahead of the tick counter.
    if (tick % 1000 == 0) {
        const u64 limit = u64(ticksASecond()) * kRecentlyLeftSeconds;
        recentlyLeft.erase(std::remove_if(recentlyLeft.begin(), recentlyLeft.end(),
                                          [&](const auto& r) { return tick - u64(s64(r->leaveTick)) > limit; }),
                           recentlyLeft.end());
    }
}

// Marks the player for removal and leaves the work to Update. The first kick wins: while one is
// pending, further calls change neither reason nor countdown.
void CPlayerManager::KickPlayer(CPlayer* player, s32 argument, s32 reason, const std::string& text)
{
    if (!player || player->kicked)
        return;
    // Each immunity covers just its own reason, so a player with kick immunity can still be kicked
    // for high ping. Reasons other than these three are never refused.
    const bool kickImmune = checkAccessFeature(player, "kick_immunity");
    const bool pingImmune = checkAccessFeature(player, "pingkick_immunity");
    const bool banImmune = checkAccessFeature(player, "ban_immunity");
    const char* refusal = nullptr;
    if (kickImmune && reason == DISCONNECT_KICKED)
        refusal = "Cannot kick player with kick immunity";
    else if (pingImmune && reason == DISCONNECT_HIGH_PING)
        refusal = "Cannot pingkick player with pingkick immunity";
    else if (banImmune && reason == DISCONNECT_BANNED)
        refusal = "Cannot ban player with ban immunity";
    if (refusal) {
        printDefault(refusal);
        player->kicked = false;
        player->kickReason = 0;
        player->kickCountdown = kRefusedKickCountdown;
        return;
    }
    player->kicked = true;
    player->kickArgument = argument;
    player->kickReason = reason;
    player->kickCountdown = kKickDelayTicks;
    // The notice goes out after the fields are set, so the hook sees the player already marked as
    // kicked.
    if (g_kickNotice)
        g_kickNotice(player, reason, text);
}

// Bans at most one player per call, after repeated high readings. A setting of -1 turns the limit
// off.
void CPlayerManager::CheckPingKick()
{
    CSessionSettings* session = getSessionSettings();
    if (!session)
        return;
    const s32 tps = ticksASecond();
    for (CPlayer* player : players) {
        if (!player)
            continue;
        // The statistic is scaled by the tick rate before the comparison. With a limit of 250 at
        // 30 ticks, a value of 12 gives 360, which reaches 250 + 100 and counts; 11 gives 330 and
        // does not. The 64-bit type keeps product and sum from overflowing.
        const s64 pingMs = s64(player->stats[PS_PING]) * tps;
        if (session->sv_maxping != -1 && pingMs >= s64(session->sv_maxping) + 100 && !player->kicked &&
            !checkAccessFeature(player, "pingkick_immunity")) {
            // With three warnings configured, three high readings pass and the fourth bans. A
            // reading that does not count takes one off again below, never under zero, so short
            // spikes fade.
            if (player->highPingCount++ < session->sv_maxping_warnings)
                continue;
            // A ping kick lasts its configured time and at least one tick:
            // never a duration that the ban list would read as permanent.
            const s64 ticks = std::clamp<s64>(s64(tps) * session->sv_pingkick_time, 1, 0x7FFFFFFF);
            // The client's own traffic sets its ping: the ban is one of conduct.
            banPlayerForTicks(player, static_cast<s32>(ticks), DISCONNECT_HIGH_PING, "", true);
            player->highPingCount = 0;
            return;
        }
        player->highPingCount = std::max(0, player->highPingCount - 1);
    }
}

// Rewrites the name in place: cut to length, cleaned, trimmed, checked against the reserved names,
// then made unique among the other players. With characterName false it treats a user name, which
// skips the reserved names and is compared with user names only.
void CPlayerManager::ValidateCharacterName(std::string& name, CPlayer* player, s32 maxLength, bool characterName)
{
    // A negative length counts as zero.
    name = cutUtf8(name, maxLength < 0 ? 0 : size_t(maxLength));
    name = cleanPlayerText(name);
    size_t begin = 0;
    size_t end = name.size();
    while (begin < end && isBlank(name[begin]))
        ++begin;
    while (end > begin && isBlank(name[end - 1]))
        --end;
    name = name.substr(begin, end - begin);
    // Reserved names are checked on the name as it will be used (trimmed).
    if (player && characterName && !player->isMod())
        for (const char* reserved : kReservedCharacterNames)
            if (name == reserved && name != player->username) {
                name = "Peasant";
                break;
            }

    // Counts the other players using the candidate; the player itself is left out, so keeping
    // one's own name is no clash. Someone whose user and character name both match counts once.
    auto clashes = [&](const std::string& candidate) {
        s32 count = 0;
        for (CPlayer* other : players) {
            if (!other || other == player)
                continue;
            if (other->username == candidate || (characterName && other->characterName == candidate))
                ++count;
        }
        return count;
    };
    const std::string base = name;
    s32 count = clashes(name);
    if (count == 0)
        return;
    // If one other player is called Bob, the count is 1 and Bob~2 is tried; if one player has that
    // too, the count becomes 2 and Bob~3 follows. The count grows on every failed round, so no
    // candidate repeats and the loop ends. The suffix goes on the base name, never on an earlier
    // attempt.
    while (true) {
        name = base + "~" + std::to_string(count + 1);
        const s32 more = clashes(name);
        if (more == 0)
            break;
        count += more;
    }
}

// The list keeps ownership of the result. The pointer survives new records being added, since each
// is allocated separately, but not the removal of its own.
RecentlyLeftRecord* CPlayerManager::findRecentlyLeft(const std::string& username)
{
    for (auto& record : recentlyLeft)
        if (record->username == username)
            return record.get();
    return nullptr;
}

// Blanks the record instead of erasing it, so the caller's pointer and the list stay intact. With
// a leave tick of zero it counts as old, and the sweep in Update drops it later.
void CPlayerManager::clearRecentlyLeftRecord(RecentlyLeftRecord& record)
{
    record.username.clear();
    record.leaveTick = 0;
    record.ip = 0;
    record.hwid = 0;
}

// Gives the statistics back only within the rejoin time, but uses up the record either way, so a
// second call for the same name finds nothing.
bool CPlayerManager::restoreRecentlyLeft(CPlayer* player, u64 tick)
{
    if (!player)
        return false;
    RecentlyLeftRecord* record = findRecentlyLeft(player->username);
    if (!record)
        return false;
    // The end is exclusive: if the window were 10 seconds at 30 ticks, a record from tick 3000
    // would restore up to tick 3299.
    const bool restore = s64(tick) < s64(record->leaveTick) + s64(ticksASecond()) * kRejoinSeconds;
    if (restore)
        player->stats = record->stats;
    clearRecentlyLeftRecord(*record);
    return restore;
}

void CPlayerManager::forgetRecentlyLeft(const std::string& username)
{
    recentlyLeft.erase(std::remove_if(recentlyLeft.begin(), recentlyLeft.end(),
                                      [&](const auto& r) { return r->username == username; }),
                       recentlyLeft.end());
}

// Rebuilds the lists from scratch. Team 255, a new player's initial value, is left out. Higher
// score comes first, then more kills, and the stable sort keeps full ties in player list order, so
// rows do not swap places between frames.
void CPlayerManager::UpdateTeamLists()
{
    teamLists.clear();
    for (CPlayer* player : players)
        if (player && player->team != 255)
            teamLists[player->team].push_back(player);
    for (auto& [team, list] : teamLists)
        std::stable_sort(list.begin(), list.end(), [](const CPlayer* a, const CPlayer* b) {
            if (a->stats[PS_SCORE] != b->stats[PS_SCORE])
                return a->stats[PS_SCORE] > b->stats[PS_SCORE];
            return a->stats[PS_KILLS] > b->stats[PS_KILLS];
        });
}

namespace {
// The row colour of a player in the player list, and whether it is greyed.
SColor playerRowColour(CWorldPainter& draw, CPlayer& player)
{
    // Players without a blob are dimmed to 40 percent: the staff colour 180, 0, 255 becomes 72, 0,
    // 102. The first matching role decides, so staff outranks the administrator colour, then
    // guard, then premium.
    const f32 a = player.blob ? 1.0f : 0.4f;
    auto role = [a](f32 r, f32 g, f32 b) { return SColor(255, u32(r * a), u32(g * a), u32(b * a)); };
    if (player.staffFlag)
        return role(180, 0, 255);
    if (player.rconFlag || draw.adminColour(player))
        return role(250, 90, 0);
    if (player.guardFlag)
        return role(160, 255, 160);
    if (player.premiumFlag)
        return role(255, 255, 160);
    return SColor(player.blob ? 0xFFF0F0F0 : 0xFF5A5A5A);
}

// The clan tag is followed by a space unless it is empty or ends in one of
// the joining characters.
std::string listedName(const CPlayer& player)
{
    // A tag ABC gives "ABC Bob", while "ABC|" joins directly as "ABC|Bob". The closing square
    // bracket is not in the set, so "[ABC]" is followed by a space.
    static const std::string joining = " ()+,./:<=>[\\{|}";
    std::string name = player.clantag;
    if (!name.empty() && joining.find(name.back()) == std::string::npos)
        name += " ";
    return name + player.characterName;
}

u32 listTicksPerSecond()
{
    auto source = mapHostServices().ticksPerSecond;
    const u32 ticks = source ? u32(source()) : 30;
    // The result is used as a divisor for the ping column, so zero is replaced as well.
    return ticks ? ticks : 30;
}
} // namespace

// Draws the whole table from the top down and then moves listTop for the next call, so scrolling
// shows one frame later.
void CPlayerManager::RenderPlayerList()
{
    CWorldState* world = getWorldState();
    CRules* rules = world ? world->rules : nullptr;
    const s32 teams = rules ? rules->getTeamsCount() : 0;
    CWorldPainter* painter = getWorldPainter();
    if (!painter) {
        // Nothing is drawn (no video driver); the scroll position still
        // follows the rule of the list.
        if (s64(players.size()) * teams < 9)
            listTop = 100;
        return;
    }
    CWorldPainter& draw = *painter;

    // 1. Team lists (once more when they miss players).
    UpdateTeamLists();
    size_t listed = 0;
    for (const auto& [team, list] : teamLists)
        listed += list.size();
    if (listed != players.size() && !players.empty())
        UpdateTeamLists();

    const s32 W = draw.screenWidth(), H = draw.screenHeight();
    const Vec2f mouse = draw.mouseScreen();
    const s32 mx = s32(mouse.X), my = s32(mouse.Y);
    const s32 g = draw.fontHalfHeight("gui"), i = draw.fontHalfHeight("intro"), h = draw.fontHalfHeight("hud");
    const s32 p = g + 4;
    const s32 T = listTop;

    // 2. Header pane and 3. its texts.
    const s32 hx1 = W / 4 + 10, hx2 = W - W / 4 - 10, hy1 = h + T / 10 + 11, hy2 = 7 * h + 77 + T / 10;
    draw.pane(hx1, hy1, hx2, hy2, SColor(0xFFFFFFFF));
    std::string serverName, serverAddress;
    draw.joinedServer(serverName, serverAddress);
    if (!serverAddress.empty()) {
        const core::stringw lines[3] = {fromUtf8(serverName), core::stringw(rules ? rules->gamemode_info.c_str() : ""),
                                        core::stringw(("orv://" + serverAddress).c_str())};
        s32 y1 = hy1 + i, y2 = hy2 + i;
        const s32 step = s32(2.5f * f32(i));
        for (const core::stringw& line : lines) {
            draw.fontText(line, hx1, y1, hx2, y2, SColor(0xFFFFFFFF), true, false, "intro");
            y1 += step;
            y2 += step;
        }
    }

    // 4. One panel per team, in ascending team number.
    auto shadowed = [&](const core::stringw& text, s32 x1, s32 y1, s32 x2, s32 y2, SColor colour) {
        draw.fontText(text, x1 + 1, y1 + 1, x2 + 1, y2 + 1, SColor(0x80000000), false, true, "gui");
        draw.fontText(text, x1, y1, x2, y2, colour, false, true, "gui");
    };
    // Columns follow the screen width. At 1280, q is 1260, the user name starts at 392, the score
    // at 655, and the rest follow in steps of 180 at 835, 1015 and 1195.
    const s32 q = W - 20;
    const s32 s = s32(0.5f * f32(W - 20) + 25.0f);
    const s32 userX = s32(0.28f * f32(q) + 40.0f);
    const s32 columns[6] = {40, userX, s, s + q / 7, s + 2 * q / 7, s + 3 * q / 7};
    const char* heads[6] = {"Name", "User", "Score", "Kills", "Deaths", "Ping"};
    const u32 ticks = listTicksPerSecond();
    s32 y = T;
    for (const auto& [team, list] : teamLists) {
        const s32 n = s32(list.size());
        // Without rules the team count is zero, so no number is below it and rules is not
        // dereferenced. Numbers beyond the last team, such as 200, get the spectator panel.
        CTeam* real = team < teams ? rules->getTeam(team) : nullptr;
        const core::stringw label = real ? real->name : core::stringw(L"Spectators");
        SColor panel = real ? real->color : SColor(0xFFFFFFFF);
        panel.setAlpha(255);
        draw.pane(10, y, W - 10, y + 4 * (h + 11 + p) + p * n, panel);
        draw.fontText(label, 25, y + 4, W - 25, y + h + 25, SColor(0xFFFFFFFF), false, true, "intro");
        if (rules && rules->current_state.get() != INTERMISSION) {
            const s32 r = y + 2 * (h + 11);
            draw.fontText(core::stringw(("Players: " + std::to_string(n)).c_str()), 25, r, W - 10, r + h + 11,
                          SColor(0xFFFFFFFF), false, true, "gui");
            if (real)
                draw.fontText(real->name_value.get(), 25 + (W - 20) / 6, r, W - 10, r + h + 11,
                              SColor(0xFFFFFFFF), false, true, "gui");
        }
        const s32 d = y + 3 * (h + 11);
        draw.line(Vec2f(25, f32(d + p)), Vec2f(f32(W - 25), f32(d + p)), SColor(0xFF9B9B9B));
        const s32 c = d + 2 * p;
        for (int k = 0; k < 6; ++k)
            shadowed(core::stringw(heads[k]), columns[k], c, W - 10, c + p, SColor(0xFFFFFFFF));
        for (s32 j = 0; j < n; ++j) {
            CPlayer& player = *list[size_t(j)];
            // Row positions start two line heights below the column heads.
            const s32 t = c + (j + 2) * p;
            SColor colour = playerRowColour(draw, player);
            if (player.blob)
                draw.icon(player.scoreboardTexture, player.scoreboardFrame, player.scoreboardFrameSize,
                          Vec2f(25.0f, f32(t) + f32(p / 2)) - player.scoreboardFrameSize * 0.5f, 0.5f,
                          player.blob->teamNum);
            // The underline takes its alpha from the row colour, 255 - 100 = 155, and has to come
            // before the hover test, which replaces that colour with white.
            if (&player == CPlayer::localPlayer)
                draw.line(Vec2f(25, f32(t + p)), Vec2f(f32(W - 25), f32(t + p)),
                          SColor(u32(colour.getAlpha() - 100) & 0xFF, 0xFA, 0xCD, 0xC8));
            if (mx >= 25 && mx <= W - 25 && my >= t && my < t + p) {
                draw.line(Vec2f(25, f32(t + p)), Vec2f(f32(W - 25), f32(t + p)), SColor(0xFFFFFFFF));
                colour = SColor(0xFFFFFFFF);
            }
            shadowed(fromUtf8(listedName(player)), 40, t, W - 10, t + p, colour);
            shadowed(core::stringw(player.username.c_str()), userX, t, W - 10, t + p, colour);
            // The ping statistic is in ticks and is shown in milliseconds: 4 at 30 ticks a second
            // appears as 133.
            const s32 values[4] = {player.stats[PS_SCORE], player.stats[PS_KILLS], player.stats[PS_DEATHS],
                                   s32((1000.0f / f32(ticks)) * f32(player.stats[PS_PING]))};
            for (int k = 0; k < 4; ++k)
                shadowed(core::stringw(std::to_string(values[k]).c_str()), columns[2 + k], t, W - 10, t + p,
                         SColor(0xFFF0F0F0));
        }
        // The panel is 4 * (h + 11) + (n + 4) * p high, so this step leaves a gap of h + 11 before
        // the next one.
        y += 5 * (h + 11) + (n + 4) * p;
    }

    // 5. Scrolling.
    if (s64(players.size()) * teams < 9) {
        listTop = 100;
        return;
    }
    // With the mouse in the lowest 15 percent of the screen the list moves up 5 pixels a call,
    // down to minus half the screen height. The top 15 percent moves it back, stopping exactly at
    // 100.
    if (f32(my) > 0.85f * f32(H))
        listTop = std::max(-(H / 2), listTop - 5);
    if (f32(my) < 0.15f * f32(H))
        listTop = listTop < 95 ? listTop + 5 : 100;
}

void CPlayerManager::nextTeam(CPlayer* player)
{
    if (!player)
        return;
    CRules* rules = worldRules();
    // The sum is computed as int, so 255 becomes 256 and not 0 before the remainder: with 2 teams,
    // 0 goes to 1, 1 to 0 and 255 to 0. Without teams the number stays and only the spawn request
    // is made.
    if (rules && rules->getTeamsCount() > 0)
        player->team = static_cast<u8>((player->team + 1) % rules->getTeamsCount());
    if (rules)
        rules->OnPlayerRequestSpawn(player);
}

CPlayer* CPlayerManager::getPlayerByUsername(const std::string& name) const
{
    for (CPlayer* p : players)
        if (p && p->username == name)
            return p;
    return nullptr;
}

CPlayer* CPlayerManager::getPlayerByCharacterName(const std::string& name) const
{
    for (CPlayer* p : players)
        if (p && p->characterName == name)
            return p;
    return nullptr;
}

// A null peer matches the first player that has none.
CPlayer* CPlayerManager::getPlayerByPeer(const _ENetPeer* peer) const
{
    for (CPlayer* p : players)
        if (p && p->peer == peer)
            return p;
    return nullptr;
}

CPlayer* CPlayerManager::getPlayerByConnectID(u32 id) const
{
    for (CPlayer* p : players)
        if (p && p->peer && p->peer->connectID == id)
            return p;
    return nullptr;
}

// Several players can share an address; the one listed first is returned.
CPlayer* CPlayerManager::getPlayerByIP(u32 ip) const
{
    for (CPlayer* p : players)
        if (p && p->peer && p->peer->address.host == ip)
            return p;
    return nullptr;
}

// Players without a peer are passed over even if their net id matches.
CPlayer* CPlayerManager::getPlayerByNetworkID(u16 id) const
{
    for (CPlayer* p : players)
        if (p && p->peer && p->netId == id)
            return p;
    return nullptr;
}

s32 CPlayerManager::countHumans() const
{
    return static_cast<s32>(std::count_if(players.begin(), players.end(), [](CPlayer* p) { return p && !p->bot; }));
}

// Only team 200 counts as spectating here, so a person still on the initial 255 is included.
s32 CPlayerManager::countNotSpectators() const
{
    return static_cast<s32>(
        std::count_if(players.begin(), players.end(), [](CPlayer* p) { return p && !p->bot && p->team != 200; }));
}

// Bots are included, unlike in the two counts above.
s32 CPlayerManager::countTeam(u8 team) const
{
    return static_cast<s32>(
        std::count_if(players.begin(), players.end(), [team](CPlayer* p) { return p && p->team == team; }));
}

// A kicked player yields -1 although it keeps its place until removal, so the indices of the
// others do not shift. getPlayer still returns it for that index.
s32 CPlayerManager::indexOf(const CPlayer* player) const
{
    for (size_t i = 0; i < players.size(); ++i)
        if (players[i] == player)
            return player->kicked ? -1 : static_cast<s32>(i);
    return -1;
}

CPlayer* CPlayerManager::getPlayer(s32 index) const
{
    if (index < 0 || index >= static_cast<s32>(players.size()))
        return nullptr;
    return players[size_t(index)];
}
