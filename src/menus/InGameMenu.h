#pragma once
// The in-game menu's item actions: each item of the in-game, admin and ignore
// menus runs a member of the main-menu manager through one of these. The
// item owns it. An action reads its parameter (a team, a player's network id
// and minutes) from the activated item's value text.
#include "gui/ContextMenu.h"

class CMainMenu;

class CMainMenuCallback : public CMenuFunctor
{
public:
    using Action = bool (CMainMenu::*)();
    CMainMenuCallback(CMainMenu* menu_, Action action_) : menu(menu_), action(action_) {}
    s32 call() override { return menu && action && (menu->*action)() ? 0 : 1; }

    CMainMenu* menu = nullptr;
    Action action = nullptr;
};

// The activated item's value text (empty without one).
bool currentItemValue(core::stringw& value);
// The value text read as a base-10 number (empty or unreadable text: 0).
s32 valueNumber(const core::stringw& value);

// Sends a remote-console line to the server (the seam's, else the network
// session's; dropped without a connection).
void sendMenuRconLine(const core::stringw& line);

// The script function ExitToMenu: without a video driver (always on the
// server) one line and nothing else; else the main menu ends the game.
void scriptExitToMenu();
