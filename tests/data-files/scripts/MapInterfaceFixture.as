// Uses every declaration of the map's script interface once, so that a
// misspelt or missing declaration fails this file's compilation. The tests
// run it against a small map; the server compiles it at start-up in the
// end-to-end test. Returns a short summary of what it read.

void MapInterfaceFixtureZone(CMapZoneTile@ zone)
{
	zone.edge = zone.edge;
	zone.cost = zone.cost;
	zone.solid = zone.solid;
}

string MapInterfaceFixture(CMap@ map)
{
	string summary = "";

	// High-level map types.
	SetupHighLevelMapChunkSize(5);
	CHighMapNode@ node = map.getHighLevelNode(Vec2f(4, 4));
	if (node !is null)
		summary += "node " + node.getWorldPosition().x + " " + node.getCost() + " " + node.getDistanceFromGround() + ";";

	// The tile value type and its flags.
	TileType kind = CMap::tile_ground;
	Tile t;
	t.type = kind;
	t.support = 1;
	t.dirt = 2;
	t.light = 3;
	t.flags = Tile::SOLID | Tile::COLLISION;
	t.damage = 4;
	t.blobid1 = 0;
	t.blobid2 = 0;
	t.backblobid1 = 0;
	t.backblobid2 = 0;
	Tile copy;
	copy = t;
	int allFlags = Tile::SPARE_0 | Tile::SOLID | Tile::BACKGROUND | Tile::LADDER | Tile::LIGHT_PASSES
		| Tile::WATER_PASSES | Tile::FLAMMABLE | Tile::PLATFORM | Tile::LIGHT_SOURCE | Tile::MIRROR | Tile::FLIP
		| Tile::ROTATE | Tile::COLLISION | Tile::SPARE_2 | Tile::SPARE_3 | Tile::SPARE_4;
	summary += "flags " + allFlags + ";";

	// Tile editing.
	Vec2f p(12, 12);
	map.server_SetTile(p, copy);
	map.server_SetTile(p, CMap::tile_castle);
	map.SetTile(0, CMap::tile_stone);
	map.SetTileDamage(0, 1);
	map.SetTileDirt(0, 2);
	map.SetTileSupport(0, 3);
	summary += "dirt " + map.getTileDirt(0) + " support " + map.getTileSupport(0) + ";";
	map.MarkTileLightDirty(0);
	map.MarkTileLightDirty(Vec2f(1, 1));
	map.AddTileFlag(0, Tile::LADDER);
	bool ladder = map.hasTileFlag(0, Tile::LADDER);
	map.RemoveTileFlag(0, Tile::LADDER);
	summary += "ladder " + ladder + " " + map.hasTileFlag(0, Tile::LADDER) + " " + map.getTileFlags(0) + ";";
	map.SetTileFlags_Legacy(0);

	// Tile reads and coordinates.
	Tile a = map.getTile(p);
	Tile b = map.getTileFromTileSpace(p);
	Tile c = map.getTile(0);
	summary += "kinds " + a.type + " " + b.type + " " + c.type + ";";
	Vec2f w = map.getTileWorldPosition(Vec2f(1, 2)) + map.getTileWorldPosition(3);
	u32 offset = map.getTileOffset(p) + map.getTileOffsetFromTileSpace(Vec2f(1, 1));
	Vec2f ts = map.getTileSpacePosition(p) + map.getTileSpacePosition(5) + map.getAlignedWorldPos(p);
	bool supported = map.hasSupportAtPos(p);
	summary += "coords " + w.x + " " + offset + " " + ts.x + " " + supported + ";";

	// Tile destruction.
	map.server_DestroyTile(p, 0.5f);
	map.server_DestroyTile(p, 0.5f, null);

	// Flood water and fire.
	map.server_setFloodWaterWorldspace(p, false);
	map.server_setFloodWaterTilespace(1, 1, false);
	map.server_setFloodWaterOffset(1, false);
	map.server_setFireWorldspace(p, false);
	map.server_setFireTilespace(1, 1, false);
	summary += "fire " + map.isTileInFire(1, 1) + " " + map.isInFire(p) + ";";

	// Tile predicates and the blobs on a tile.
	CBlob@[] onTile;
	bool preds = map.isTileSolid(kind) && map.isTileSolid(copy) && !map.isTileSolid(Vec2f(100000, 100000));
	preds = preds && !map.isTileCollapsing(0) && !map.isTileCollapsing(p) && !map.isTileLadder(copy);
	preds = preds && map.isTileGround(kind) && !map.hasTileSolidBlobs(copy) && !map.hasTileSolidBlobsNoPlatform(copy);
	preds = preds && !map.getBlobsFromTile(copy, onTile) && !map.getBlobsFromOffset(0, onTile);
	preds = preds && !map.isTileBackground(copy) && !map.isTileBackgroundNonEmpty(copy)
		&& map.isTileGroundBack(CMap::tile_ground_back);
	summary += "preds " + preds + ";";

	// Map size.
	summary += "size " + map.tilemapwidth + "x" + map.tilemapheight + "@" + map.tilesize + ";";

	// Ray casts, water and land.
	Vec2f hit;
	bool rays = map.rayCastSolid(Vec2f(0, 0), Vec2f(1, 1), hit) || map.rayCastSolid(Vec2f(0, 0), Vec2f(1, 1))
		|| map.rayCastSolidNoBlobs(Vec2f(0, 0), Vec2f(1, 1)) || map.rayCastSolidNoBlobs(Vec2f(0, 0), Vec2f(1, 1), hit);
	bool water = map.isInWater(p);
	map.SplashEffect(p, Vec2f(0, 1), 8);
	map.setWaterLevel(3);
	int land = map.getLandHeightAtX(0) + map.getLandYAtX(0);
	summary += "rays " + rays + " " + water + " " + land + " " + map.isBelowLand(p) + ";";

	// Day time and light.
	map.SetDayTime(0.25f);
	SColor light = map.getColorLight(p);
	summary += "day " + map.getDayTime() + ";";

	// Tile materials.
	bool materials = map.isTileStone(CMap::tile_stone) && map.isTileThickStone(CMap::tile_thickstone)
		&& map.isTileGold(CMap::tile_gold) && map.isTileGrass(CMap::tile_grass) && map.isTileWood(CMap::tile_wood)
		&& map.isTileCastle(CMap::tile_castle) && map.isTileBedrock(CMap::tile_bedrock)
		&& !map.isTileSand(CMap::tile_sand) && map.isTileGroundStuff(CMap::tile_ground) && !map.isTilePlatform(copy);
	summary += "materials " + materials + ";";

	// Map time and map scripts.
	summary += "scripts " + map.getTimeSinceStart() + " " + map.hasScript("NoSuchMapScript.as") + " "
		+ map.RemoveScript("NoSuchMapScript.as") + ";";
	if (false)
		map.AddScript("NoSuchMapScript.as");

	// Blob queries.
	CBlob@[] blobs;
	bool found = map.getBlobs(blobs) || map.getBlobsInRadius(p, 8, blobs) || map.getBlobsInBox(p, Vec2f(0, 0), blobs)
		|| map.isBlobInRadius("nobody", p, 8) || map.getBlobsAtPosition(p, blobs)
		|| map.isBlobWithTagInRadius("nothing", p, 8);
	summary += "blobs " + found + ";";

	// Hit queries.
	HitInfo@[] hits;
	map.getHitInfosFromArc(p, 0, 90, 16, null, hits);
	map.getHitInfosFromArc(p, 0, 90, 16, null, false, hits);
	map.getHitInfosFromRay(p, 0, 16, null, hits);
	map.getHitInfosFromCircle(p, 16, null, hits);
	for (uint i = 0; i < hits.length; i++)
	{
		HitInfo@ h = hits[i];
		summary += "hit " + (h.blob is null) + " " + h.tile + " " + h.tileOffset + " " + h.hitpos.x + " " + h.distance + ";";
	}

	// Blob at a position, tile drawing (not on a server).
	summary += "blobAt " + (map.getBlobAtPosition(p) is null) + ";";
	if (false)
		map.DrawTile(p, kind, light, 1.0f, false);

	// Markers.
	map.AddMarker(Vec2f(1, 1), "fixture");
	map.AddMarker(Vec2f(9, 9), "fixture");
	Vec2f marker;
	Vec2f[] markers;
	bool markersFound = map.getMarker("fixture", marker) && map.hasMarker("fixture")
		&& map.getMarkers("fixture", markers) && map.getClosestMarker(Vec2f(8, 8), "fixture", marker);
	summary += "markers " + markersFound + " " + markers.length + " " + marker.x + ";";
	map.RemoveMarker("fixture", 0);
	map.RemoveMarkers("fixture");
	map.RemoveAllMarkers();

	// Sectors.
	CMap::Sector@ box = map.server_AddSector(Vec2f(0, 0), Vec2f(16, 16), "fixture", "", 0);
	map.server_AddSector(Vec2f(0, 0), Vec2f(16, 16), "fixture", "");
	map.server_AddSector(Vec2f(16, 16), Vec2f(0, 0), "fixture");
	map.server_AddSector(Vec2f(8, 8), 4.0f, "fixture", "", 0);
	map.server_AddSector(Vec2f(8, 8), 4.0f, "fixture", "");
	map.server_AddSector(Vec2f(8, 8), 4.0f, "fixture");
	map.server_AddMovingSector(Vec2f(-4, -4), Vec2f(4, 4), "fixture moving", 0);
	CMap::Sector@ named = map.getSector("fixture");
	CMap::Sector@ at = map.getSectorAtPosition(Vec2f(8, 8));
	CMap::Sector@ atNamed = map.getSectorAtPosition(Vec2f(8, 8), "fixture");
	CMap::Sector@[] sectors;
	map.getSectors("fixture", sectors);
	map.getSectorsAtPosition(Vec2f(8, 8), sectors);
	CBlob@[] inSector;
	map.getBlobsInSector(box, inSector);
	if (box !is null)
		summary += "sector " + box.center.x + " " + box.upperleft.x + " " + box.lowerright.x + " " + box.radius + " "
			+ box.name + " " + box.scriptFile + " " + box.ownerID + " " + sectors.length + " " + (named is box) + " "
			+ (at !is null) + " " + (atNamed !is null) + ";";
	map.RemoveSectorsAtPosition(Vec2f(8, 8), "fixture", 0);
	map.RemoveSectorsAtPosition(Vec2f(8, 8), "fixture");
	map.RemoveSectorsAtPosition(Vec2f(8, 8));
	map.RemoveSectors("fixture");
	map.RemoveAllSectors();
	if (box !is null)
		summary += "kept " + box.name + ";";

	// Sky and backgrounds (client only).
	map.CreateSky(light);
	map.CreateSky(light, Vec2f(1, 0), 7, "", 0);
	map.CreateSkyGradient("");
	map.AddBackground("", Vec2f(0, 0), Vec2f(0, 0), light);

	// High-level nodes, map name and seed.
	CHighMapNode@[] nodes;
	map.getHighLevelNodes(p, 2, nodes);
	map.ResetHighLevelNodes();
	summary += "name " + map.getMapName() + " seed " + (map.getMapSeed() >= 0) + ";";

	// Switches and dimensions.
	map.topBorder = map.topBorder;
	map.bottomBorder = map.bottomBorder;
	map.leftBorder = map.leftBorder;
	map.rightBorder = map.rightBorder;
	map.legacyTileVariations = map.legacyTileVariations;
	map.legacyTileEffects = map.legacyTileEffects;
	map.legacyTileDestroy = map.legacyTileDestroy;
	map.legacyTileMinimap = map.legacyTileMinimap;
	map.debugRaycasts = map.debugRaycasts;
	map.debugRaycastsMax = map.debugRaycastsMax;
	summary += "dims " + map.getMapDimensions().x + ";";

	// The map's untyped values.
	int untyped = 5;
	map.set("fixture any", untyped);
	map.get("fixture any", untyped);
	int64 wide = 6;
	map.set("fixture int64", wide);
	map.get("fixture int64", wide);
	double real = 0.5;
	map.set("fixture double", real);
	map.get("fixture double", real);
	map.push("fixture list", untyped);
	map.setAt("fixture list", 0, untyped);
	map.getAt("fixture list", 0, untyped);
	map.getLast("fixture list", untyped);
	map.removeElement("fixture list", untyped);
	map.removeAt("fixture list", 0);
	map.clear("fixture list");
	if (false)
		map.debug();

	// The minimap.
	map.MakeMiniMap();
	map.EditMiniMap(0, 0);

	// Typed properties and tags.
	map.set_s8("s8", 1);
	map.set_s16("s16", 1);
	map.set_s32("s32", 1);
	map.set_u8("u8", 1);
	map.set_u16("u16", 1);
	map.set_netid("netid", 1);
	map.set_u32("u32", 1);
	map.set_f32("f32", 1);
	map.set_bool("bool", true);
	map.set_string("string", "text");
	map.set_Vec2f("Vec2f", Vec2f(1, 2));
	map.set_TileType("TileType", kind);
	CBitStream stream;
	map.set_CBitStream("stream", stream);
	map.get_CBitStream("stream", stream);
	int sum = map.get_s8("s8") + map.add_s8("s8", 1) + map.sub_s8("s8", 1)
		+ map.get_s16("s16") + map.add_s16("s16", 1) + map.sub_s16("s16", 1)
		+ map.get_s32("s32") + map.add_s32("s32", 1) + map.sub_s32("s32", 1)
		+ map.get_u8("u8") + map.add_u8("u8", 1) + map.sub_u8("u8", 1)
		+ map.get_u16("u16") + map.add_u16("u16", 1) + map.sub_u16("u16", 1) + map.get_netid("netid")
		+ map.get_u32("u32") + map.add_u32("u32", 1) + map.sub_u32("u32", 1) + map.get_TileType("TileType");
	f32 fsum = map.get_f32("f32") + map.add_f32("f32", 1) + map.sub_f32("f32", 1) + map.get_Vec2f("Vec2f").y;
	map.Tag("fixture");
	bool tagged = map.hasTag("fixture") && map.exists("string") && map.get_bool("bool");
	map.Untag("fixture");
	map.Sync("u8", true);
	map.SyncToPlayer("u8", null);
	summary += "props " + sum + " " + fsum + " " + tagged + " " + map.get_string("string") + ";";

	// Border colours.
	map.SetBorderColourLeft(light);
	map.SetBorderColourRight(light);
	map.SetBorderColourTop(light);
	map.SetBorderColourBottom(light);
	map.SetBorderFadeWidth(8);

	// The loader registration and the physics iterations.
	if (false)
		RegisterFileExtensionScript("NoSuchLoader.as", "nosuchextension");
	summary += "iters " + physics_pos_iters + " " + physics_vel_iters + ";";

	// Last, as it replaces the tiles.
	map.CreateTileMap(8, 8, 8, "Sprites/world.png");
	summary += "recreated " + map.tilemapwidth + ";";
	return summary;
}
