#pragma once
// The front end's current context menu: the root that the in-game menu
// builds, lists in the graphics object's window list (which then owns it)
// and closes. Scripts reach it through Menu::getMainMenu and close it with
// Menu::CloseAllMenus.
//
// Closing while a menu is inside its own Update or OnKey (an item's script
// action closed the menu) is deferred until that outermost call returns, so
// that no menu code runs on a destroyed tree.
#include <string>

class CContextMenu;

// The current root, or null (always null until the front end shows one).
CContextMenu* currentContextMenu();
// Makes `root` the current context menu and lists it in the window list; a
// current menu before it is closed first. Without a window list (no
// device) the host keeps it and destroys it on close.
void showContextMenu(CContextMenu* root);
// Removes the current context menu from the window list and destroys the
// tree (its script handles then answer null).
void closeContextMenu();

// Menu calls bracket themselves with these (ContextMenu.cpp).
void contextMenuHostEnter();
void contextMenuHostLeave();
// A menu's destructor reports itself, so the host never keeps a freed root.
void contextMenuDestroyed(CContextMenu* menu);
// The locale's translation of a menu text (the text itself without one).
std::string translateContextMenuText(const std::string& text);
