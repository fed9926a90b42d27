/*
 * Holds the one shared set of menu callbacks and the main-menu pointer that overrides the
 * program's own, and translates menu texts through whichever translator is available.
 */
#include "menus/MenuSeams.h"
#include "menus/MainMenu.h"

#include "gui/ContextMenuHost.h"

namespace {
CMainMenu* g_activeMainMenu = nullptr;
}

MainMenuSeams& mainMenuSeams()
{
    static MainMenuSeams seams;
    return seams;
}

// Tests set their own; else the program's (the local controls' menu).
CMainMenu* activeMainMenu() { return g_activeMainMenu ? g_activeMainMenu : getMainMenu(); }
void setActiveMainMenu(CMainMenu* menu) { g_activeMainMenu = menu; }

std::string menuText(const std::string& text)
{
    const MainMenuSeams& seams = mainMenuSeams();
    return seams.translate ? seams.translate(text) : translateContextMenuText(text);
}
