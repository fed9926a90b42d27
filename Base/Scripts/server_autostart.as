// Orv's autostart script.
//
// The server runs Configure() once its objects exist and before any task has
// started, then InitializeGame() once the world is in place, just before the
// main loop begins. Either one failing stops the start-up.

void Configure()
{
	print("Orv autostart: Configure()");
}

void InitializeGame()
{
	print("Orv autostart: InitializeGame()");
	LoadRules("Rules/Base/gamemode.cfg");
	// A client started with the join word plays its server's map, which it
	// receives once connected: a map of its own would only be thrown away
	// (and its blobs cannot be created on a client).
	if (!isServer())
		return;
	LoadMapCycle("Rules/Base/mapcycle.cfg");
	LoadNextMap();
}
