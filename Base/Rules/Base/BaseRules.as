// The Base game mode's rules: new players join the smaller team and spawn as
// a character of their team at one of its tents, again a while after each
// death. A round lasts round_seconds of the rules config; then the next map
// of the cycle loads, and every player comes back on it a respawn time later.

u32 roundTicks = 0;
// Set by a map change and by new rules: the players without a character are
// queued again on the next tick, once the new map's tents have offered their
// respawn points.
bool queueEveryone = false;

void onInit(CRules@ this)
{
	ConfigFile cfg;
	if (cfg.loadFile("Rules/Base/gamemode.cfg"))
		roundTicks = u32(cfg.read_f32("round_seconds", 300.0f) * getTicksASecond());
	this.SetCurrentState(GAME);
	// Rules made anew under a game in play (reloadall, a script's LoadRules)
	// find its players there, with no restart of their own to come: a map
	// loaded before their first tick took every character, and the players
	// (a bot too) wait for no spawn they asked the old rules for.
	queueEveryone = true;
}

void onRestart(CRules@ this)
{
	this.SetCurrentState(GAME);
	// The map change took every character and let go of every queued player.
	queueEveryone = true;
}

void onTick(CRules@ this)
{
	// Spawning and the round are the server's: a joined client runs this
	// script too, and its copy ending the round would load a map of its own
	// (taking every blob the server's snapshots still name) while the
	// server's next map is on its way.
	if (!isServer())
		return;
	if (queueEveryone)
	{
		queueEveryone = false;
		for (int i = 0; i < getPlayersCount(); i++)
		{
			CPlayer@ player = getPlayer(i);
			if (player !is null && player.getBlob() is null)
				queueSpawn(this, player);
		}
	}
	if (roundTicks == 0 || getGameTime() < roundTicks || this.isGameOver())
		return;
	this.SetCurrentState(GAME_OVER);
	print("Round over after " + getGameTime() + " ticks");
	if (!LoadNextMap())
		print("No next map: the round goes on");
}

void onNewPlayerJoin(CRules@ this, CPlayer@ player)
{
	joinSmallerTeam(this, player);
}

// The server places the player; a client's copy of the rules leaves the
// team to its server, which tells it.
void joinSmallerTeam(CRules@ this, CPlayer@ player)
{
	if (!isServer())
		return;
	int red = 0;
	int blue = 0;
	for (int i = 0; i < getPlayersCount(); i++)
	{
		CPlayer@ other = getPlayer(i);
		if (other is null || other is player)
			continue;
		if (other.getTeamNum() == 0)
			red++;
		else if (other.getTeamNum() == 1)
			blue++;
	}
	player.server_setTeamNum(red <= blue ? 0 : 1);
	CTeam@ team = this.getTeam(player.getTeamNum());
	print(player.getCharacterName() + " joined " + (team is null ? "no team" : team.getName()));
}

void onPlayerRequestSpawn(CRules@ this, CPlayer@ player)
{
	if (player.getTeamNum() == this.getSpectatorTeamNum())
		return;
	queueSpawn(this, player);
}

// A player may move to a playing team or to the spectators.
void onPlayerRequestTeamChange(CRules@ this, CPlayer@ player, u8 newteam)
{
	if (newteam != this.getSpectatorTeamNum() && newteam >= this.getTeamsCount())
		return;
	player.server_setTeamNum(newteam);
	if (newteam == this.getSpectatorTeamNum())
	{
		CBlob@ blob = player.getBlob();
		if (blob !is null)
			blob.server_Die();
		print(player.getCharacterName() + " is spectating");
	}
	else
		print(player.getCharacterName() + " moved to " + this.getTeam(newteam).getName());
}

// Queues the player to come back as a character after the respawn time, at a
// respawn point of its team (a tent), or above the map's middle without one.
// A player in game that never asked to spawn (a joined client) has no team
// yet: it joins the smaller one first. Any other team that is no playing team
// (the spectators') is not queued.
void queueSpawn(CRules@ this, CPlayer@ player)
{
	CRespawn@ respawn = getRespawn();
	if (respawn is null)
		return;
	if (player.getTeamNum() == 255)
		joinSmallerTeam(this, player);
	if (player.getTeamNum() >= this.getTeamsCount())
		return;
	respawn.QueueOnRandom(player, player.getTeamNum(), "generic", "Entities/Character.cfg", this.playerrespawn_seconds);
}

// A dead player comes back a respawn time later: a bot asks for it itself,
// a joined player (whose client has no team menu to ask with) is queued
// here, after the same wait.
void onPlayerDie(CRules@ this, CPlayer@ victim, CPlayer@ attacker, u8 customData)
{
	if (victim is null)
		return;
	print(victim.getCharacterName() + " died");
	if (isServer() && !victim.isBot())
		queueSpawn(this, victim);
}

void onRespawn(CRules@ this, CRespawnQueueActor@ queue, CPlayer@ player, CBlob@ blob)
{
	if (player !is null)
		print(player.getCharacterName() + " spawned as " + blob.getName() + " of team " + blob.getTeamNum());
}
