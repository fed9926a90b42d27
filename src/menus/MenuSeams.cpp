#include "menus/MenuSeams.h"

#include "gui/ContextMenuHost.h"

namespace {
CMainMenu* g_activeMainMenu = nullptr;
}

MainMenuSeams& mainMenuSeams()
{
    static MainMenuSeams seams;
    return seams;
}

CMainMenu* activeMainMenu() { return g_activeMainMenu; }
void setActiveMainMenu(CMainMenu* menu) { g_activeMainMenu = menu; }

std::string menuText(const std::string& text)
{
    const MainMenuSeams& seams = mainMenuSeams();
    return seams.translate ? seams.translate(text) : translateContextMenuText(text);
}
