#include "menus/MainMenu.h"

CMainMenu::CMainMenu() = default;

CMainMenu::~CMainMenu() { DestroyServerBrowser(); }
