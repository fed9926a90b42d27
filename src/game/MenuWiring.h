#pragma once
// Hands the main menu to the layers below it: the controls own one (the
// first local player's is the program's), the graphics object asks it
// whether a menu is open and closes it, the event receiver passes it the GUI
// events, the account flows rebuild it after a login; and gives the menu
// what it needs of the game module (shutdown, local games, translations).
void installMenuServices();
// The network task's per-tick share: a login result is handed to the menu.
void menuNetworkTick();
void removeMenuServices();
