// The main menu's backdrop map: a strip of ground under open sky, as wide
// as the menu needs, whatever the picture it is named after holds. It serves
// the menu only: while other rules are in play it builds nothing, and the
// load fails as that game's own map loads fail (its running map stays).
bool LoadMap(CMap@ map, const string &in fileName)
{
	CRules@ rules = getRules();
	if (rules is null || rules.gamemode_name != "Main menu")
		return false;
	const int width = 64;
	const int height = 32;
	map.CreateTileMap(width, height, 8, "world.png");
	for (int y = height - 6; y < height; y++)
		for (int x = 0; x < width; x++)
			map.SetTile(y * width + x, y == height - 6 ? CMap::tile_grass : CMap::tile_ground);
	print("Main menu: backdrop " + fileName);
	return true;
}
