// The scripted main menu's rules. Its map is a picture (duel.png) that
// MenuMap.as turns into the menu's backdrop: the loader is registered as the
// rules are built, before the menu loads its map, and builds nothing while
// other rules are in play (a game's server withdraws it at its start).
bool menuMapsRegistered = registerMenuMaps();

bool registerMenuMaps()
{
	RegisterFileExtensionScript("Rules/Main/MenuMap.as", "png");
	return true;
}

void onInit(CRules@ this)
{
	print("Main menu: " + this.gamemode_name + " started");
}

void onShowMenu(CRules@ this)
{
	print("Main menu: shown");
}
