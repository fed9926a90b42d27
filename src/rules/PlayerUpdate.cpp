// The player's per-tick update: team and name announcements, the rules'
// team-change hooks, the ban re-test after a rename, the spectator report
// of a local player without a blob, and the server's own reference of a
// human player.
#include <bit>
#include <cmath>

#include "app/ApplicationState.h"
#include "app/TaskScheduler.h"
#include "console/ChatConsole.h"
#include "console/ConsoleColour.h"
#include "rules/RulesTexts.h"
#include "rules/PlayerView.h"
#include "rules/WorldState.h"
#include "app/ProcessRole.h"
#include "rules/Player.h"
#include "rules/PlayerNames.h"
#include "rules/PlayerSecurity.h"
#include "rules/Rules.h"

namespace {
CRules* playerRules()
{
    CWorldState* world = getWorldState();
    return world ? world->rules : nullptr;
}

// The name the announcements show: the user name where the security
// settings hide the player's name, except to the player itself. Names (and
// team names) reach the chat and its log made safe for a console line.
std::string displayName(CPlayer& player)
{
    if (&player != CPlayer::localPlayers[0] && playerSecurity().isPlayerNameHidden &&
        playerSecurity().isPlayerNameHidden(&player))
        return sanitizeForConsole(player.username);
    return sanitizeForConsole(player.characterName);
}

// "Bob has joined Red" and its kin, for a team change the rules have
// seen the start of (a team change in the rules' first ticks is not told).
void announceTeamChange(CPlayer& player, CChatConsole& chat, CRules& rules)
{
    if (rules.getGameTime() < 6)
        return;
    const bool sameName = player.characterName == player.username;
    std::string teamName;
    if (player.team < rules.teams.size() && rules.teams[player.team])
        teamName = rules.teams[player.team]->getName();
    std::string line;
    if (player.team == 200) {
        line = translateRulesText(sameName ? "{PLAYER} is now spectating" : "{PLAYER} ({USERNAME}) is now spectating");
    } else if (!teamName.empty()) {
        line = translateRulesText(sameName ? "{PLAYER} has joined {TEAM}" : "{PLAYER} ({USERNAME}) has joined {TEAM}");
        replaceFirstToken(line, "{TEAM}", sanitizeForConsole(translateRulesText(teamName)));
    } else {
        line = translateRulesText(sameName ? "{PLAYER} has switched teams" : "{PLAYER} ({USERNAME}) has switched teams");
    }
    replaceFirstToken(line, "{PLAYER}", displayName(player));
    if (!sameName)
        replaceFirstToken(line, "{USERNAME}", sanitizeForConsole(player.username));
    chat.print(line, ConsoleColour::GAME);
}

// "Bob connected" for a first chosen name, "Bob is now known as Rob" later.
void announceName(CPlayer& player, CChatConsole& chat)
{
    const std::string shown = displayName(player);
    std::string line;
    if (player.announcedName != "Unnamed player" && player.announcedName != "Peasant") {
        line = translateRulesText("{USERNAME} is now known as {PLAYER}");
        replaceFirstToken(line, "{USERNAME}", sanitizeForConsole(player.username));
        replaceFirstToken(line, "{PLAYER}", shown);
    } else {
        const bool sameName = player.characterName == player.username;
        line = translateRulesText(sameName ? "{PLAYER} connected" : "{USERNAME} connected as {PLAYER}");
        replaceFirstToken(line, "{PLAYER}", shown);
        if (!sameName)
            replaceFirstToken(line, "{USERNAME}", sanitizeForConsole(player.username));
    }
    chat.print(line, ConsoleColour::INFO);
}

// A client's own player without moderator rights loses the debug level
// it set itself, unless the security settings grant it.
void resetOwnDebugLevel(CPlayer& player)
{
    if (getGameTicks() % 30 != 0 || !player.local || player.bot || player.rconFlag || player.guardFlag ||
        player.staffFlag)
        return;
    if (checkAccessFeature(&player, "admin_color") || processHostsServer())
        return;
    if (checkAccessFeature(&player, "debug_mode"))
        return;
    if (CApplicationState* app = getApplicationState())
        app->g_debug = 0;
}

// Once a second the main local player without a blob follows the camera
// with its spectator position and reports it when it has moved more than
// 30 pixels from the last position reported.
void reportSpectatorPosition(CPlayer& player)
{
    if (&player != CPlayer::localPlayer || player.blob || getGameTicks() % 30 != 0)
        return;
    const PlayerViewServices& view = playerViewServices();
    Vec2f camera;
    if (view.cameraPosition && view.cameraPosition(camera))
        player.viewPosition = camera;
    if (spectatorDistance(player.viewPosition, player.sentViewPosition) > 30.0f) {
        if (view.sendSpectatorPosition)
            view.sendSpectatorPosition();
        player.sentViewPosition = player.viewPosition;
    }
}
} // namespace

PlayerViewServices& playerViewServices()
{
    static PlayerViewServices services;
    return services;
}

f32 spectatorDistance(Vec2f a, Vec2f b)
{
    const f32 d = (a - b).getLengthSQ();
    if (!(d > 0.0f))
        return 0.0f;
    if (!std::isfinite(d))
        return d;
    const f32 y = std::bit_cast<f32>(u32(0x5F375A86u - (std::bit_cast<u32>(d) >> 1)));
    return d * y * (1.5f - 0.5f * d * y * y);
}

void CPlayer::Update()
{
    // The announcement lines go to the chat console (its rows and its log,
    // on a dedicated server too); a process without one prints none but
    // keeps the rest.
    CChatConsole* chat = getChatConsole();
    if (team != announcedTeam) {
        if (team <= 200)
            if (CRules* rules = playerRules()) {
                if (chat)
                    announceTeamChange(*this, *chat, *rules);
                rules->OnPlayerChangedTeam(this, announcedTeam, team);
            }
        announcedTeam = team;
    }
    if (characterName != announcedName) {
        if (chat)
            announceName(*this, *chat);
        announcedName = characterName;
        if (processHostsServer() && playerSecurity().isPlayerBanned)
            playerSecurity().isPlayerBanned(this);
    }
    reportSpectatorPosition(*this);
    resetOwnDebugLevel(*this);
    ++tickCount;
    if (processHostsServer()) {
        if (bot) {
            if (selfRef == this)
                setPlayerRef(selfRef, nullptr);
        } else if (!selfRef) {
            setPlayerRef(selfRef, this);
        }
    }
}
