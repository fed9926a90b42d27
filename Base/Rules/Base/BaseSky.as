// The sky of the Base maps, dressed wherever the world is drawn (in a
// process without a drawing driver, a server, the calls do nothing): the sky
// colour, a star field that shows at night, and the colours of the time of
// day from Sprites/skygradient.png. Each map is dressed when it comes: the
// map's script clock starts again with every new map, and a map a client
// receives is cleared of its layers before its first tick here.

u32 lastMapTime = 0;
bool dressed = false;

void onTick(CRules@ this)
{
	CMap@ map = getMap();
	if (map is null)
		return;
	const u32 time = u32(map.getTimeSinceStart());
	if (!dressed || time < lastMapTime)
	{
		dressSky(map);
		dressed = true;
	}
	lastMapTime = time;
}

void dressSky(CMap@ map)
{
	map.CreateSky(SColor(255, 104, 144, 200));
	map.CreateSky(SColor(255, 255, 250, 235), Vec2f(0.05f, 0.02f), 2611, "", 0);
	map.CreateSkyGradient("skygradient.png");
}
