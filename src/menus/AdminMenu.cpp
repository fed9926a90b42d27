// The admin and ignore branches of the in-game menu: the players of each
// team, each with a submenu of actions. Admin actions never act here: they
// send slash-command lines to the server, which checks the sender's rights
// again. Ignore actions run the local console commands.
#include <string>

#include "app/TextUtils.h"
#include "console/Console.h"
#include "menus/InGameMenu.h"
#include "menus/MainMenu.h"
#include "menus/MenuSeams.h"
#include "net/session/Net.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "security/Seclev.h"
#include "security/Security.h"

namespace {

// Not an index into the rules' teams: addTeamBranch names this one itself, without asking the
// rules.
constexpr s32 kSpectatorTeam = 200;

core::stringw label(const std::string& text) { return fromUtf8(menuText(text)); }

core::stringw decimal(long long n) { return core::stringw(std::to_wstring(n).c_str()); }

// The value is what the handler later reads back through currentItemValue, so it has to hold all
// the command's arguments. AddItem may give no item, and then there is nowhere to store it.
void addAction(CMainMenu* menu, CContextMenu* to, const std::string& text, CMainMenuCallback::Action action,
               const core::stringw& value)
{
    if (CContextMenuItem* item =
            CContextMenu::AddItem(to, label(text).c_str(), new CMainMenuCallback(menu, action), 0))
        item->value = value;
}

CContextMenu* addSubmenu(CContextMenu* to, const core::stringw& text)
{
    CContextMenuItem* item = CContextMenu::AddItem(to, text.c_str(), nullptr, 0);
    return CContextMenu::CreateSubmenu(to, item);
}

// The branch of one team, and the players listed in it (not the user's own,
// and for the ignore menu no bots).
CContextMenu* addTeamBranch(s32 team, CContextMenu* parent)
{
    core::stringw name;
    if (team == kSpectatorTeam) {
        name = label("Spectators");
    } else {
        CWorldState* world = getWorldState();
        // A missing world, rules or team gives an empty name, not a missing branch.
        CTeam* entry = world && world->rules ? world->rules->getTeam(team) : nullptr;
        name = label(entry ? entry->getName() : std::string());
    }
    return addSubmenu(parent, name);
}

// The copied list holds plain pointers and owns no player, so the callback must not keep them past
// the build. Null entries, the local player and players of other teams are skipped.
template <typename Each> void eachListedPlayer(s32 team, bool skipBots, const Each& each)
{
    CWorldState* world = getWorldState();
    if (!world || !world->players)
        return;
    // The list is read once: building items runs no script.
    const std::vector<CPlayer*> players = world->players->players;
    for (CPlayer* player : players) {
        if (!player || player->local || s32(player->team) != team || (skipBots && player->bot))
            continue;
        each(player);
    }
}

core::stringw playerLabel(const CPlayer* player)
{
    return fromUtf8(player->getCharacterName() + " (" + player->getUsername() + ")");
}

// A process that hosts the server gets every action offered, whatever the rights and immunities
// say.
bool hosting()
{
    CNet* net = getNet();
    return net && net->serverHost;
}

// The line: prefix and the activated item's value, as text or as a number
// cut to 16 bits. False without an activated item.
bool buildLine(const wchar_t* prefix, bool asNumber, core::stringw& line)
{
    core::stringw value;
    if (!currentItemValue(value))
        return false;
    line = prefix;
    // The number form reads only the leading number: "12 10" would become 12 and lose its second
    // argument. Values with two arguments must therefore go as text. The cut to 16 bits turns
    // 65541 into 5.
    if (asNumber)
        line += decimal(u16(valueNumber(value)));
    else
        line += value;
    return true;
}

void runLocally(const core::stringw& line)
{
    const std::string text = toUtf8(line);
    // A seam that is set takes over the whole line, so neither the history nor the console sees it
    // here. Otherwise the line enters the history first and then runs, as if it had been typed.
    if (mainMenuSeams().runConsoleLine) {
        mainMenuSeams().runConsoleLine(text);
        return;
    }
    if (CConsole* console = getConsole()) {
        console->addHistory(line);
        console->Execute(line);
    }
}

} // namespace

// The flags are the local user's rights, worked out by BuildInGameMenu. Each action needs its flag
// and, for kick, ban, mute and freeze, a listed player without the matching immunity; hosting
// overrides both conditions.
void CMainMenu::AddAdminTeamMenu(s32 team, CContextMenu* parent, bool kick, bool ban, bool freeze, bool unfreeze,
                                 bool swap, bool mute, bool assign)
{
    CContextMenu* branch = addTeamBranch(team, parent);
    if (!branch)
        return;
    const bool host = hosting();
    CSecurity* security = getSecurity();
    CPlayer* local = CPlayer::localPlayer;
    eachListedPlayer(team, false, [&](CPlayer* player) {
        CContextMenu* entry = addSubmenu(branch, playerLabel(player));
        // Leaves only this player's callback; the loop goes on with the next player.
        if (!entry)
            return;
        // The id is fixed as text while the menu is built, so a later click names this player even
        // if the player list has changed since.
        const core::stringw id = decimal(player->getNetworkID());
        auto immune = [&](const char* feature) {
            // Without a security object nobody counts as immune, and the flags alone decide.
            return security && security->checkAccess_Feature(player, feature);
        };
        if ((kick && !immune("kick_immunity")) || host)
            addAction(this, entry, "Kick", &CMainMenu::OnKickPlayer, id);
        if ((ban && !immune("ban_immunity")) || host) {
            CContextMenu* bans = addSubmenu(entry, label("Ban"));
            // The second argument is the duration in minutes, 1440 being 24 times 60, and -1
            // stands for permanent. For player 12 this item holds "12 10".
            addAction(this, bans, "Ban - 10 mins", &CMainMenu::OnBanPlayer, id + L" 10");
            addAction(this, bans, "Ban - 1 hour", &CMainMenu::OnBanPlayer, id + L" 60");
            addAction(this, bans, "Ban - 1 day", &CMainMenu::OnBanPlayer, id + L" 1440");
            addAction(this, bans, "Ban - Permanent", &CMainMenu::OnBanPlayer, id + L" -1");
        }
        // Bots are listed in this menu but get the mute entries only on a host. Hiding and showing
        // names has no right of its own and comes with muting.
        if ((mute && !player->bot && !immune("mute_immunity")) || host) {
            CContextMenu* mutes = addSubmenu(entry, label("Mute"));
            addAction(this, mutes, "Mute - 10 mins", &CMainMenu::OnMutePlayer, id + L" 10");
            addAction(this, mutes, "Mute - 1 hour", &CMainMenu::OnMutePlayer, id + L" 60");
            addAction(this, mutes, "Mute - 1 day", &CMainMenu::OnMutePlayer, id + L" 1440");
            addAction(this, mutes, "Mute - Permanent", &CMainMenu::OnMutePlayer, id + L" -1");
            addAction(this, mutes, "Unmute", &CMainMenu::OnUnmutePlayer, id);
            addAction(this, mutes, "Hide Name - 1 day", &CMainMenu::OnHidePlayerName, id + L" 1440");
            addAction(this, mutes, "Hide Name - Permanent", &CMainMenu::OnHidePlayerName, id + L" -1");
            addAction(this, mutes, "Show Name", &CMainMenu::OnShowPlayerName, id);
        }
        // Freeze and unfreeze exclude each other by the player's present state, except on a host,
        // which is offered both.
        if ((freeze && !player->freeze && !immune("freeze_immunity")) || host)
            addAction(this, entry, "Freeze", &CMainMenu::OnFreezePlayer, id);
        if ((unfreeze && player->freeze) || host)
            addAction(this, entry, "Unfreeze", &CMainMenu::OnUnfreezePlayer, id);
        if (swap || host)
            addAction(this, entry, "Swap Team", &CMainMenu::OnSwapPlayerTeam, id);
        if (assign || host) {
            CContextMenu* levels = addSubmenu(entry, label("Assign Seclev"));
            // The submenu already exists at this point, so without a security object or a local
            // player it stays empty.
            if (!security || !local)
                return;
            CSeclev* current = security->getPlayerSeclev(player);
            for (const auto& level : security->seclevs) {
                // The level the player already has is left out, as is each level the local player
                // may not assign to this player. A player without a level has nothing left out by
                // id.
                if (!level || (current && level->id == current->id) ||
                    !security->checkAccess_Assign(local, player, level.get()))
                    continue;
                if (CContextMenuItem* item =
                        CContextMenu::AddItem(levels, fromUtf8(level->getName()).c_str(),
                                              new CMainMenuCallback(this, &CMainMenu::OnAssignSeclev), 0))
                    item->value = id + L" " + decimal(level->id);
            }
        }
    });
}

// Needs no rights, since ignoring acts on the user's own side. It offers either the way back or
// the durations, depending on whether the player is ignored already.
void CMainMenu::AddIgnoreTeamMenu(s32 team, CContextMenu* parent)
{
    CContextMenu* branch = addTeamBranch(team, parent);
    if (!branch)
        return;
    CSecurity* security = getSecurity();
    eachListedPlayer(team, true, [&](CPlayer* player) {
        CContextMenu* entry = addSubmenu(branch, playerLabel(player));
        if (!entry)
            return;
        const core::stringw id = decimal(player->getNetworkID());
        if (security && security->isPlayerIgnored(player)) {
            addAction(this, entry, "Unignore", &CMainMenu::OnUnignorePlayer, id);
            // Stops here so that an ignored player is not offered the durations as well.
            return;
        }
        addAction(this, entry, "Ignore - 10 mins", &CMainMenu::OnIgnorePlayer, id + L" 10");
        addAction(this, entry, "Ignore - 1 hour", &CMainMenu::OnIgnorePlayer, id + L" 60");
        addAction(this, entry, "Ignore - 1 day", &CMainMenu::OnIgnorePlayer, id + L" 1440");
        addAction(this, entry, "Ignore - Permanent", &CMainMenu::OnIgnorePlayer, id + L" -1");
    });
}

namespace {

// One admin action: the line to the server, then the menu closes.
bool toServer(CMainMenu& menu, const wchar_t* prefix, bool asNumber)
{
    core::stringw line;
    // Without an activated item nothing is sent and the menu stays open, yet the handler still
    // returns true.
    if (!buildLine(prefix, asNumber, line))
        return true;
    // The line is built from a copy of the item's value and goes out before the close, so it does
    // not depend on the menu tree.
    sendMenuRconLine(line);
    if (mainMenuSeams().closeMenu)
        mainMenuSeams().closeMenu(menu);
    else
        menu.closeInGameMenu();
    return true;
}

// Follows the same course as toServer, but runs the line on this side. The value goes as text
// because an ignore carries the id and the minutes.
bool toConsole(CMainMenu& menu, const wchar_t* prefix)
{
    core::stringw line;
    if (!buildLine(prefix, false, line))
        return true;
    runLocally(line);
    if (mainMenuSeams().closeMenu)
        mainMenuSeams().closeMenu(menu);
    else
        menu.closeInGameMenu();
    return true;
}

} // namespace

// The value is a single id, so the number form is enough.
bool CMainMenu::OnKickPlayer() { return toServer(*this, L"/kickid ", true); }
// Must stay text: for "12 60" the number form would send only 12 and drop the minutes.
bool CMainMenu::OnBanPlayer() { return toServer(*this, L"/banid ", false); }
bool CMainMenu::OnMutePlayer() { return toServer(*this, L"/muteid ", false); }
bool CMainMenu::OnUnmutePlayer() { return toServer(*this, L"/unmuteid ", false); }
bool CMainMenu::OnHidePlayerName() { return toServer(*this, L"/hidenameid ", false); }
bool CMainMenu::OnShowPlayerName() { return toServer(*this, L"/shownameid ", false); }
bool CMainMenu::OnFreezePlayer() { return toServer(*this, L"/freezeid ", true); }
bool CMainMenu::OnUnfreezePlayer() { return toServer(*this, L"/unfreezeid ", true); }
bool CMainMenu::OnSwapPlayerTeam() { return toServer(*this, L"/swapid ", true); }
// Text again, as the value holds the player id followed by the level id.
bool CMainMenu::OnAssignSeclev() { return toServer(*this, L"/assignseclevid ", false); }
bool CMainMenu::OnIgnorePlayer() { return toConsole(*this, L"/ignoreid "); }
bool CMainMenu::OnUnignorePlayer() { return toConsole(*this, L"/unignoreid "); }
