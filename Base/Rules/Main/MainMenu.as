// The scripted main menu's rules. Its map is a picture (duel.png) that
// MenuMap.as turns into the menu's backdrop: the loader is registered as the
// rules are built, before the menu loads its map. Registered by a rules
// script, it serves only while these rules are in play: under any other
// rules a picture is an unknown kind of map again.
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
