// A bot's brain: walks the character to the far side of the map from its
// team's side, climbing walls and ladders on the way, and says so when it
// arrives. The character climbs and swims, so the path may run up any wall
// and through water; the body is two tiles tall, so it takes no gap lower
// than that. This file's path hooks give those rules to the search (a
// negative search style asks for them).

const int scriptedSteps = -1;
// Ticks a stuck bot walks straight toward its target before it asks again.
const u32 unstickTicks = 20;
// Ticks between two requests of a bot that follows its path.
const u32 replanTicks = 90;

void onInit(CBrain@ this)
{
	this.failtime_end = 90;
}

// Red starts on the left and walks right, past blue's tent; blue the other way.
f32 targetColumnOf(CBlob@ blob, CMap@ map)
{
	const f32 width = map.getMapDimensions().x;
	return blob.getTeamNum() == 0 ? width - 10 * map.tilesize : 10 * map.tilesize;
}

// The ground under the target column: the tile above the first solid one.
Vec2f goalAt(f32 x, CMap@ map)
{
	Vec2f goal(x, map.tilesize * 2);
	const f32 bottom = map.getMapDimensions().y - map.tilesize;
	while (goal.y < bottom && !map.isTileSolid(goal + Vec2f(0, map.tilesize)))
		goal.y += map.tilesize;
	return goal;
}

void press(CBlob@ blob, u16 key)
{
	CMovement@ movement = blob.getMovement();
	if (movement !is null)
		movement.getVars().keys |= key;
}

void onTick(CBrain@ this)
{
	CBlob@ blob = this.getBlob();
	CMap@ map = getMap();
	if (blob is null || map is null || blob.hasTag("arrived"))
		return;
	Vec2f pos = blob.getPosition();
	const f32 targetX = targetColumnOf(blob, map);
	if (Maths::Abs(pos.x - targetX) < map.tilesize * 2)
	{
		blob.Tag("arrived");
		this.EndPath();
		CPlayer@ player = blob.getPlayer();
		print((player is null ? "a bot" : player.getCharacterName()) + " arrived at the far side at " + pos.x + ", " + pos.y);
		return;
	}
	const u16 towards = targetX > pos.x ? key_right : key_left;
	if (getGameTime() < blob.get_u32("unstick until"))
	{
		press(blob, towards | key_up);
		return;
	}
	CBrain::BrainState state = this.getState();
	// A path of a single node (the search got no further than where the bot
	// stands: a tent in the way) suggests no key, so the brain never finds
	// the bot stuck: it is treated as stuck here.
	const bool goesNowhere = state == CBrain::has_path && this.getPathSize() < 2;
	if (state == CBrain::stuck || state == CBrain::wrong_path || goesNowhere)
	{
		// Walk off whatever holds it (a tent, a ledge), then ask again.
		this.EndPath();
		this.ResetLowLevelPath();
		blob.set_u32("unstick until", getGameTime() + unstickTicks);
		press(blob, towards | key_up);
		return;
	}
	const bool pathEnds = this.getPathSize() > 0 && (this.getNextPathPosition() - pos).Length() < map.tilesize * 1.5f;
	// Every bot asks again every replanTicks, each on a tick of its own: bots
	// asking together would start their searches together, and a tick in
	// which a hundred searches take their first steps runs late.
	const bool replanDue = (getGameTime() + blob.getNetworkID()) % replanTicks == 0;
	if (state == CBrain::idle || (state == CBrain::has_path && (pathEnds || replanDue)))
		this.SetPathTo(goalAt(targetX, map), scriptedSteps);
	if (this.getState() != CBrain::has_path)
		return;
	this.SetSuggestedKeys();
	Vec2f next = this.getNextPathPosition();
	if (next.y < pos.y - map.tilesize * 0.5f)
		press(blob, key_up);
	// A step straight down from a ledge: walk off it.
	if (next.y > pos.y + map.tilesize * 0.5f && Maths::Abs(next.x - pos.x) <= 1.0f && blob.isOnGround())
		press(blob, towards);
}

// Whether the tile (x, y) is solid, for x from 0 and y from 0 to the map's
// height (a row below the last one is not solid). Read by its offset: the
// path hooks ask this a dozen times a search step, and a world position
// made for each ask cost more than the rest of the step.
bool solidTile(CMap@ map, int x, int y)
{
	return map.hasTileFlag(u32(x) + u32(y) * map.tilemapwidth, Tile::SOLID);
}

void tryStep(CMap@ map, int x, int y)
{
	if (x < 0 || y < 1 || x >= int(map.tilemapwidth) || y >= int(map.tilemapheight))
		return;
	if (solidTile(map, x, y) || solidTile(map, x, y - 1))
		return;
	AddPathSuccessor(Vec2f(x, y));
}

// The four neighbours where the body fits: the tile and the one above it free.
void onPathGetSuccessors(Vec2f tilepos)
{
	CMap@ map = getMap();
	const int x = int(tilepos.x);
	const int y = int(tilepos.y);
	tryStep(map, x - 1, y);
	tryStep(map, x + 1, y);
	tryStep(map, x, y + 1);
	tryStep(map, x, y - 1);
}

// Walking on something is cheaper than climbing or falling through the air.
f32 onPathGetCost(Vec2f tilepos, Vec2f succ_tilepos)
{
	CMap@ map = getMap();
	const int x = int(succ_tilepos.x);
	const int y = int(succ_tilepos.y);
	return solidTile(map, x, y + 1) ? 1.0f : 2.0f;
}
