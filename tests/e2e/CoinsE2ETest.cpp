// Coins on the real server: coins at a character's feet go to its player
// (read by the server's rules and by the joined client); coins dropped in the
// air come to rest on the ground where a character later picks them up; a
// burst past the pool's 8192 particles is refused beyond it while the server
// ticks on; and a script naming every particle and sound declaration
// compiles and runs.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/ServerWithClient.h"
#include "support/SidedScript.h"

using namespace orvtest;

namespace {

// Where the coin tests put their bot.
const std::string kGround = R"as(
// A dry, flat, bare piece of ground at least 10 tiles from the given point
// (the Meadow has pools, and grass that a character stands on while coins
// fall into it, out of its reach): the middle of a tile whose neighbours'
// tops are level with it, with empty tiles and no water above them.
Vec2f dryGround(Vec2f from)
{
	CMap@ map = getMap();
	const f32 ts = map.tilesize;
	for (u32 tx = 2; tx + 2 < map.tilemapwidth; tx++)
	{
		const f32 x = tx * ts + ts / 2;
		if (Maths::Abs(x - from.x) < 10 * ts)
			continue;
		f32 top = -1;
		for (u32 ty = 1; ty < map.tilemapheight && top < 0; ty++)
			if (map.isTileSolid(Vec2f(x, ty * ts + ts / 2)))
				top = ty * ts;
		if (top < 0)
			continue;
		bool flat = true;
		for (int dx = -1; dx <= 1; dx++)
		{
			const f32 nx = x + dx * ts;
			flat = flat && map.isTileSolid(Vec2f(nx, top + ts / 2)) && map.getTile(Vec2f(nx, top - ts / 2)).type == 0
				&& map.getTile(Vec2f(nx, top - 3 * ts / 2)).type == 0 && !map.isInWater(Vec2f(nx, top - ts / 2));
		}
		if (flat)
			return Vec2f(x, top);
	}
	return Vec2f(-1, -1);
}
)as";

// Once a client is in game the server adds a bot, stills its character
// (no brain, no keys), drops 110 in coins onto its feet and reports when the
// bot player's coins have risen.
const std::string kFeetServer = R"as(
CPlayer@ bot;
int stage = 0;
u32 at = 0;
int before = 0;

// A character that stands still on the tiles (not on the tent).
bool standsOnTiles(CBlob@ b)
{
	const Vec2f pos = b.getPosition();
	const f32 below = pos.y + b.getRadius() + 2;
	const bool onTiles = getMap().isTileSolid(Vec2f(pos.x - 1, below)) || getMap().isTileSolid(Vec2f(pos.x + 1, below));
	return onTiles && b.getVelocity().Length() < 0.05f;
}

// Let go a little above its head, they land at its feet (a blob takes coins
// within twice its radius). A character at the edge of a dip rests on the
// solid side's corner; coins let go over the dip would fall past its reach,
// so they go one pixel over the solid side.
Vec2f dropAtFeet(CBlob@ b)
{
	const Vec2f pos = b.getPosition();
	const f32 below = pos.y + b.getRadius() + 2;
	const f32 x = getMap().isTileSolid(Vec2f(pos.x - 1, below)) ? pos.x - 1 : pos.x + 1;
	return Vec2f(x, pos.y - 48);
}

void onTick(CRules@ this)
{
	const u32 t = getGameTime();
	if (bot is null)
	{
		for (int i = 0; i < getPlayersCount(); i++)
			if (getPlayer(i) !is null && !getPlayer(i).isBot())
				@bot = AddBot("Collector");
		return;
	}
	if (stage >= 3)
		return;
	CBlob@ b = bot.getBlob();
	if (b is null)
		return;
	b.setKeyPressed(key_left, false);
	b.setKeyPressed(key_right, false);
	b.setKeyPressed(key_up, false);
	if (stage == 0)
	{
		if (b.getBrain() !is null)
			b.getBrain().server_SetActive(false);
		// Away from the spawn point (a character there may stand on the tent,
		// beyond the reach of coins that fall past it), on dry ground (in a
		// pool a character floats or sinks, coins lie on the bottom).
		Vec2f ground = dryGround(b.getPosition());
		print("coins: dry ground at " + ground.x + " " + ground.y);
		b.setPosition(ground + Vec2f(0, -2 * getMap().tilesize));
		stage = 1;
		at = t;
	}
	if (stage == 1 && t >= at + 30 && standsOnTiles(b))
	{
		before = bot.getCoins();
		Vec2f feet = dropAtFeet(b);
		MakeCoin(feet, Vec2f(0, 0), 4);
		MakeCoin(feet, Vec2f(0, 0), 4);
		MakeCoin(feet, Vec2f(0, 0), 2);
		print("coins: dropped at the feet, " + feet.x + " " + feet.y);
		stage = 2;
		at = t;
	}
	if (stage == 2 && bot.getCoins() != before)
	{
		print("coins: server reads a rise of " + (bot.getCoins() - before));
		if (bot.getCoins() - before >= 110)
			stage = 3;
	}
}
)as";

// The client prints every other player's coins whenever they change.
const std::string kFeetClient = R"as(
int last = -1;
void onTick(CRules@ this)
{
	for (int i = 0; i < getPlayersCount(); i++)
	{
		CPlayer@ p = getPlayer(i);
		if (p is null || p is getLocalPlayer() || p.getCoins() == last)
			continue;
		last = p.getCoins();
		print("coins: client reads " + last);
	}
}
)as";

// The whole run hangs on one chain: the server loads its map, the client joins, the server script
// sees a player that is not a bot and adds its own, and that bot is stilled, moved to dry ground
// and given its coins. Each wait below stands for one link, in that order, so the first one to
// fail shows where the chain broke. The server checks a rise against the coins the bot had before
// the drop, while the client checks the bare total, so the bot has to start with no coins for both
// to read 110.
TEST(CoinsE2E, CoinsAtTheFeetRaiseThePlayersCoinsOnTheServerAndTheJoinedClient)
{
    // The lambda fills the server's directory, which must be done before the server starts and
    // reads it. An ASSERT in here leaves the lambda, not the test, and compiles because the lambda
    // returns nothing; the failure is recorded all the same.
    ServerWithClient game(true, [](const TempDir& serverDir) {
        // The two texts are joined into one script because the tick hook calls dryGround from the
        // other string. The hooks are limited to the server, as they add the bot, move it and make
        // the coins, which must happen once and not again on the client.
        ASSERT_TRUE(addBaseRulesScript(serverDir.path(), "CoinProbe.as", rulesHooksOnlyOnServer(kGround + kFeetServer)));
        // This probe keeps a single last value for all the players it looks at, which works
        // because the client sees just one player besides its own, the bot. With two others
        // holding different totals it would print on every tick. The value starts at -1, so even a
        // first total of 0 is printed.
        ASSERT_TRUE(addBaseRulesScript(serverDir.path(), "CoinClientProbe.as", rulesHooksOnlyOnClient(kFeetClient)));
        // The Meadow: ground all along (the Ridge has a pit to the map's bottom edge).
        writeFile(serverDir.file("Base/Scripts/server_autostart.as"),
                  "void Configure() {}\nvoid InitializeGame() { LoadRules(\"Rules/Base/gamemode.cfg\"); "
                  "LoadMap(\"Maps/Meadow.orv\"); }\n");
    });
    OrvProcess& server = game.server;
    // The client is started only after this line, so it joins a server that already has its map.
    // Server errors are added to the message because a script or map that fails to load would show
    // up here first.
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    // The join has to succeed before anything else can happen: the server script returns early on
    // every tick until it finds a player that is not a bot, and only then adds its own.
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    // The script prints this after it has noted the bot's coins and made two coins of kind 4 and
    // one of kind 2, together worth 110. It gets there no sooner than 30 ticks after moving the
    // bot, and only once the bot rests on solid tiles at a speed below 0.05, so a bot that never
    // settles ends the test here.
    ASSERT_TRUE(server.waitForLine("coins: dropped at the feet")) << server.output();
    // Coins may be taken on different ticks. The script prints the rise so far on each tick while
    // it differs from zero, and stops at the first reading of 110 or more. Smaller rises may
    // therefore come before this line, but a first full reading above 110, such as 120, would
    // leave the wait unmet.
    ASSERT_TRUE(server.waitForLine("coins: server reads a rise of 110")) << server.output() << server.errorOutput();
    // The client's script only reads coins and never makes any, so the 110 must have come over
    // from the server. It needs a wait of its own, since the server's line says nothing about when
    // the client learns of the change. It is an EXPECT so that both processes are still shut down
    // in order below.
    EXPECT_TRUE(client.waitForLine("coins: client reads 110")) << client.output();
    // Every coin counted once: no rise beyond the dropped value.
    EXPECT_EQ(server.output().find("coins: server reads a rise of 1", server.output().find("rise of 110") + 1),
              std::string::npos)
        << server.output();

    // The client goes first, while its server is still running, so it ends by its own interrupt
    // and not through a lost connection. The wait makes sure it is gone before the server is
    // stopped.
    client.interrupt();
    ASSERT_TRUE(client.waitForExit().has_value());
    // The server is interrupted with no client left on it. Its exit has to be waited for before
    // its error output is read below, as that output can still grow while the process shuts down.
    server.interrupt();
    ASSERT_TRUE(server.waitForExit().has_value());
    // AddressSanitizer writes its reports to the error output, some of them only at exit, which is
    // why this comes after the wait. In a build without the sanitizer there is nothing to find and
    // the check passes.
    EXPECT_EQ(server.errorOutput().find("AddressSanitizer"), std::string::npos) << server.errorOutput();
}

// Every declaration of the particle and sound interfaces, called; the object
// types' members only where an object exists (none does on a server).
const std::string kEveryDeclaration = R"as(
void everyDeclaration()
{
	int nulls = 0;
	CParticle@ p = CParticle("Sprites/x.png", Vec2f(1, 1), Vec2f(0, 0), 0.0f, 1.0f, 2, 0.1f, false);
	if (p is null) nulls++;
	if (ParticleAnimated("Sprites/x.png", Vec2f(1, 1), Vec2f(), 0.0f, 1.0f, 2, 0.1f, false) is null) nulls++;
	if (ParticleAnimated("Sprites/x.png", Vec2f(1, 1), Vec2f(), 0.0f, 1.0f, 0, 1, Vec2f(8, 8), 2, 0.1f, true) is null) nulls++;
	if (makeGibParticle("Sprites/x.png", Vec2f(1, 1), Vec2f(), 0, 0, Vec2f(8, 8), 0.1f, 255, "hit", 1) is null) nulls++;
	if (makeGibParticle("Sprites/x.png", Vec2f(1, 1), Vec2f(), 0, 0, Vec2f(8, 8), 0.1f, 255, "hit") is null) nulls++;
	if (ParticlePixel(Vec2f(1, 1), Vec2f(), SColor(255, 255, 0, 0), true) is null) nulls++;
	if (ParticlePixel(Vec2f(1, 1), Vec2f(), SColor(255, 255, 0, 0), true, 70000) is null) nulls++;
	if (ParticleBlood(Vec2f(1, 1), Vec2f(), SColor(255, 255, 0, 0)) is null) nulls++;
	if (ParticleSpark(Vec2f(1, 1), Vec2f(), SColor(255, 255, 0, 0)) is null) nulls++;
	if (ParticleBloodSplat(Vec2f(1, 1), true) is null) nulls++;
	if (ParticleZombieLightning(Vec2f(1, 1)) is null) nulls++;
	if (ParticlePixelUnlimited(Vec2f(1, 1), Vec2f(), SColor(255, 255, 0, 0), false) is null) nulls++;
	if (ParticleRaw() is null) nulls++;
	if (ParticleRawOnScreen(Vec2f(1, 1)) is null) nulls++;
	if (ParticleTexturedAnimated("tex", Vec2f(1, 1), Vec2f(), 0.0f, 1.0f, 2, 0.1f, false) is null) nulls++;
	if (ParticleTexturedGibs("tex", Vec2f(1, 1), Vec2f(), 0, 0, "hit", 1.0f, 255, Vec2f(8, 8)) is null) nulls++;
	if (ParticleWood("Sprites/woodparts.png", Vec2f(1, 1), Vec2f()) is null) nulls++;
	CSpriteLayer@ layer = null;
	CSprite@ sprite = null;
	ParticlesFromSprite(layer, Vec2f(), Vec2f(), 3, 3);
	ParticlesFromSprite(layer);
	ParticlesFromSprite(sprite, Vec2f(), Vec2f(), 3, 3);
	ParticlesFromSprite(sprite);
	Vec2f v = getRandomVelocity(90, 2, 0);
	particles_gravity = particles_gravity + Vec2f(0, 0);
	Particle_SetCollideSound(p, "hit.ogg");
	SetupCustomEmitEffect("probe", "Probe.as", "probe", 1, 2, 30);
	print("decl: effect " + GetCustomEmitEffectID("") + " " + CustomEmitEffectExists("probe") + " material " + particles_material);
	MakeCoin(Vec2f(-50, -50), Vec2f(), 260);
	if (p !is null)
	{
		p.frame = p.frame; p.framesize = p.framesize; p.animated = p.animated; p.style = p.style;
		p.framestep = p.framestep; p.stylestep = p.stylestep; p.position = p.position;
		p.oldposition = p.oldposition; p.velocity = p.velocity; p.oldvelocity = p.oldvelocity;
		p.initpos = p.initpos; p.tilepos = p.tilepos; p.oldtilepos = p.oldtilepos; p.Z = p.Z;
		p.slide = p.slide; p.damping = p.damping; p.bounce = p.bounce; p.mass = p.mass;
		p.waterdamping = p.waterdamping; p.gravity = p.gravity; p.collides = p.collides;
		p.diesoncollide = p.diesoncollide; p.resting = p.resting; p.diesonanimate = p.diesonanimate;
		p.fastcollision = p.fastcollision; p.rotates = p.rotates; p.stretches = p.stretches;
		p.freerotation = p.freerotation; p.rotation = p.rotation; p.freerotationscale = p.freerotationscale;
		p.timeout = p.timeout; p.alivetime = p.alivetime; p.outofbounds = p.outofbounds;
		p.pickable = p.pickable; p.deadeffect = p.deadeffect; p.emiteffect = p.emiteffect;
		p.windaffect = p.windaffect; p.damage = p.damage; p.standardcollision = p.standardcollision;
		p.scale = p.scale; p.growth = p.growth; p.colour = p.colour; p.fadeout = p.fadeout;
		p.width = p.width; p.height = p.height; p.lighting = p.lighting; p.forcecolor = p.forcecolor;
		p.AddDieFunction("a.as", "f");
		p.setRenderStyle(RenderStyle::light);
	}

	// Sound.
	Sound::Time time = 1.5;
	if (Sound::Play("Sounds/a.ogg") is null) nulls++;
	if (Sound::Play("Sounds/a.ogg", Vec2f(1, 1)) is null) nulls++;
	if (Sound::Play("Sounds/a.ogg", Vec2f(1, 1), 1.0f) is null) nulls++;
	if (Sound::Play("Sounds/a.ogg", Vec2f(1, 1), 1.0f, 1.0f) is null) nulls++;
	if (Sound::Play2D("Sounds/a.ogg", 1.0f, 0.0f) is null) nulls++;
	Sound::SetScale(1.0f);
	Sound::SetCutOff(300.0f);
	print("decl: too far " + Sound::isTooFar(Vec2f(0, 0)));
	Sound::SetListenerPosition(Vec2f(1, 2));
	Sound::ResetListenerPositionOverride();
	Sound::Filter@ filter = Sound::CreateBassboostFilter();
	Sound::setGlobalFilter(0, filter);
	@filter = Sound::CreateBiquadResonantFilter(); @filter = Sound::CreateDCRemovalFilter();
	@filter = Sound::CreateEchoFilter(); @filter = Sound::CreateFlangerFilter(); @filter = Sound::CreateFreeverbFilter();
	@filter = Sound::CreateLofiFilter(); @filter = Sound::CreateRobotizeFilter(); @filter = Sound::CreateWaveShaperFilter();
	if (filter !is null)
	{
		int n = filter.getParamCount(); string name = filter.getParamName(0);
		Sound::FilterParamType::FilterParamType kind = filter.getParamType(0);
		float hi = filter.getParamMax(0) + filter.getParamMin(0);
		if (kind == Sound::FilterParamType::FLOAT_PARAM || kind == Sound::FilterParamType::INT_PARAM || kind == Sound::FilterParamType::BOOL_PARAM) n++;
	}
	Sound::Voice@ voice = Sound::Play("Sounds/a.ogg");
	if (voice !is null)
	{
		voice.seek(time); voice.stop(); voice.setFilterParameter(0, 0, 1.0f); voice.getFilterParameter(0, 0);
		voice.fadeFilterParameter(0, 0, 1.0f, time); voice.oscillateFilterParameter(0, 0, 0.0f, 1.0f, time);
		voice.getStreamTime(); voice.getStreamPosition(); voice.getPause(); voice.getVolume(); voice.getOverallVolume();
		voice.getPan(); voice.getSampleRate(); voice.getProtect(); voice.isPlaying(); voice.getRelativePlaySpeed();
		voice.getLooping(); voice.getLoopPoint(); voice.setLoopPoint(time); voice.setLooping(true); voice.setPause(true);
		voice.setProtectVoice(true); voice.setSampleRate(1.0f); voice.setPan(0.0f); voice.setPanAbsolute(1.0f, 1.0f);
		voice.setVolume(1.0f); voice.fadeVolume(1.0f, time); voice.fadePan(1.0f, time); voice.fadeRelativePlaySpeed(1.0f, time);
		voice.schedulePause(time); voice.scheduleStop(time); voice.oscillateVolume(0.0f, 1.0f, time);
		voice.oscillatePan(0.0f, 1.0f, time); voice.oscillateRelativePlaySpeed(0.0f, 1.0f, time);
		voice.set3dSourceParameters(0, 0, 0); voice.set3dSourcePosition(0, 0, 0); voice.set3dSourceVelocity(0, 0, 0);
		voice.set3dSourceMinMaxDistance(0, 1); voice.set3dSourceDopplerFactor();
	}
	Sound::Speech@ speech = Sound::CreateSpeech("s");
	Sound::RebindSpeech("s", speech);
	if (speech !is null)
	{
		speech.setText("hi"); speech.setParams(1330, 10.0f, 5.0f, Sound::SpeechWaveform::TRIANGLE); speech.setLooping(false); speech.setSingleInstance(true);
		speech.setFilter(0, filter); speech.set3dDopplerFactor(1.0f); speech.set3dListenerRelative(true);
		speech.set3dDistanceDelay(true); speech.setLoopPoint(time); speech.getLoopPoint();
	}
	Sound::Vizsn@ vizsn = Sound::CreateVizsn("v");
	Sound::RebindVizsn("v", vizsn);
	if (vizsn !is null)
	{
		vizsn.setText("hi"); vizsn.setLooping(false); vizsn.setSingleInstance(true); vizsn.setFilter(0, filter);
		vizsn.set3dDopplerFactor(1.0f); vizsn.set3dListenerRelative(true); vizsn.set3dDistanceDelay(true);
		vizsn.setLoopPoint(time); vizsn.getLoopPoint();
	}
	Sound::Noise@ noise = Sound::CreateNoise("n");
	Sound::RebindNoise("n", noise);
	if (noise !is null)
	{
		noise.setOctaveScale(0, 0, 0, 0, 0, 0, 0, 0, 0, 0); noise.setType(0); noise.setLooping(false); noise.setSingleInstance(true);
		noise.setFilter(0, filter); noise.set3dDopplerFactor(1.0f); noise.set3dListenerRelative(true);
		noise.set3dDistanceDelay(true); noise.setLoopPoint(time); noise.getLoopPoint();
	}
	if (Sound::SpeechWaveform::SAW + Sound::SpeechWaveform::TRIANGLE + Sound::SpeechWaveform::SIN + Sound::SpeechWaveform::SQUARE
	    + Sound::SpeechWaveform::PULSE + Sound::SpeechWaveform::NOISE + Sound::SpeechWaveform::WARBLE != 21)
		nulls = -1000;
	string variant = getFileVariation("Sounds/dig?.ogg", 1, 3);
	CMixer@ mixer = Sound::getMixer();
	if (mixer is null) nulls++;
	if (mixer !is null)
	{
		mixer.ResetMixer(); mixer.AddTrack("a.ogg", 1); mixer.StopAll(); mixer.FadeOutAll(0.0f, 1.0f);
		mixer.PlayRandom(1); mixer.FadeInRandom(1, 1.0f); mixer.FadeOut(1, 1.0f); mixer.isPlaying(1); mixer.Stop(1);
		mixer.getPlayingCount(); mixer.getPlayingTag(-1); mixer.getLastAddedTag(); mixer.SetBeatTicks(4);
	}
	print("decl: null results " + nulls + " variant " + variant.length() + " up " + int(-v.y * 10 + 0.5));
}
)as";

// A bot that stands still collects coins that fell where it stood; then a
// burst of 9000 coins meets the pool.
const std::string kAirAndBurst = R"as(
CPlayer@ bot;
int stage = 0;
u32 at = 0;
int before = 0;
Vec2f home;

void still(CBlob@ b)
{
	b.setKeyPressed(key_left, false);
	b.setKeyPressed(key_right, false);
	b.setKeyPressed(key_up, false);
	b.setKeyPressed(key_down, false);
}

void onTick(CRules@ this)
{
	const u32 t = getGameTime();
	if (t == 10)
	{
		everyDeclaration();
		print("decl: done");
		@bot = AddBot("Collector");
	}
	if (bot is null)
		return;
	CBlob@ b = bot.getBlob();
	if (b is null)
		return;
	still(b);
	if (stage == 0)
	{
		if (b.getBrain() !is null)
			b.getBrain().server_SetActive(false);
		// Away from the spawn point: the joined player's character spawns
		// there too, and a character standing on another one is beyond the
		// reach of coins that fall past both to the ground.
		b.setPosition(b.getPosition() + Vec2f(10 * getMap().tilesize, -getMap().tilesize));
		stage = 1;
		at = t;
	}
	else if (stage == 1 && t == at + 30)
	{
		home = b.getPosition();
		before = bot.getCoins();
		// Out of the way, then three coins worth 20 fall from high above.
		b.setPosition(home + Vec2f(96, -40));
		b.setVelocity(Vec2f(0, 0));
		for (int i = 0; i < 3; i++)
			MakeCoin(home + Vec2f(0, -160), Vec2f(0, 0), 3);
		stage = 2;
		at = t;
	}
	else if (stage == 2 && t == at + 60)
	{
		print("air: taken while falling " + (bot.getCoins() - before));
		b.setPosition(home);
		b.setVelocity(Vec2f(0, 0));
		stage = 3;
		at = t;
	}
	else if (stage == 3 && (bot.getCoins() - before >= 60 || t > at + 90))
	{
		print("air: collected " + (bot.getCoins() - before));
		for (int i = 0; i < 9000; i++)
			MakeCoin(Vec2f(home.x + 240, 20), Vec2f(0, 0), 0);
		print("burst: made");
		stage = 4;
		at = t;
	}
	else if (stage == 4 && t == at + 15)
	{
		print("burst: still ticking");
		stage = 5;
	}
}
)as";

// One server without a client runs a script in stages. At tick 10 it calls every declaration and
// adds a bot; later it drops coins where the bot stood while the bot is held elsewhere, puts it
// back to collect them, and then makes 9000 coins in one tick. The stages follow each other on
// tick counts, so the printed lines come in a fixed order and waiting for the last one covers
// those before it.
TEST(CoinsE2E, CoinsFallenFromTheAirLieOnTheGroundABurstMeetsThePoolAndEveryDeclarationRuns)
{
    // Declared before the process, the directory is destroyed after it, so the server never
    // outlives the directory it runs in.
    TempDir dir;
    prepareServerDir(dir.path());
    // Both texts form one script, because the tick hook calls everyDeclaration itself. That makes
    // compiling part of the test: a declaration that is missing or has another signature keeps the
    // script from building, and then none of the lines awaited below is printed. The hooks need no
    // limit to one side here, since no client runs them too.
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "AirCoins.as", kEveryDeclaration + kAirAndBurst));
    // No player joins: the world must not pause. The debug level shows the
    // pool's refusals.
    writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\ng_debug = 1\n");
    // The script moves its bot ten tiles to the right of where it spawned without looking for
    // suitable ground, unlike the dry ground search of the other test. It therefore depends on a
    // map that has ground there.
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              "void Configure() {}\nvoid InitializeGame() { LoadRules(\"Rules/Base/gamemode.cfg\"); "
              "LoadMap(\"Maps/Meadow.orv\"); }\n");
    // The script, the settings and the start script must all be in place by now, since the process
    // starts from this directory and the next line already waits for its output.
    OrvProcess orv(dir.path(), withOwnPort());
    // This line is printed after everyDeclaration has returned. A script exception in any of its
    // calls would abort the hook before the print, and before the bot is added. The results
    // checked next were printed earlier in the same call, so they need no waits of their own.
    ASSERT_TRUE(orv.waitForLine("decl: done")) << orv.output() << orv.errorOutput();
    // With no particles, sounds or mixer on a server, 17 particle calls, 5 sound calls and the
    // mixer each give null: 17 + 5 + 1 = 23. A wrong sum of the waveform values would push the
    // count far below zero. The variant is 15 characters long, as in "Sounds/dig1.ogg". Angle 90
    // at speed 2 gives a y of -2, so -y * 10 + 0.5 is 20.5 and is cut to 20; the half keeps a y of
    // -1.9999 from reading as 19. Adding a call that gives null to the script changes the 23.
    EXPECT_NE(orv.output().find("decl: null results 23 variant 15 up 20"), std::string::npos) << orv.output();
    // The "true" is for the effect named "probe", which the script registers a few calls earlier,
    // so the server must keep such registrations although it makes no particles.
    EXPECT_NE(orv.output().find("decl: effect 111 true material 0"), std::string::npos) << orv.output();
    // The script asks this about the map's origin after setting the cut-off and before it sets a
    // listener position, so moving those calls around could change the answer.
    EXPECT_NE(orv.output().find("decl: too far true"), std::string::npos) << orv.output();
    // Printed 15 ticks after the burst, this shows that the game loop went on after the refusals
    // and did not merely survive the tick that made them.
    ASSERT_TRUE(orv.waitForLine("burst: still ticking")) << orv.output() << orv.errorOutput();
    orv.interrupt();
    ASSERT_TRUE(orv.waitForExit().has_value());
    // The output is copied once, after the process has ended, so the checks and the count below
    // all work on the same complete text.
    const std::string out = orv.output();
    // The bot was held 96 to the side and 40 up while the coins fell from 160 above its old place.
    // A gain of 0 after 60 ticks shows that it caught none on the way, so whatever it collects
    // later was lying on the ground.
    EXPECT_NE(out.find("air: taken while falling 0"), std::string::npos) << out;
    // Three coins of 20 make 60. The script prints as soon as the gain reaches 60, or after more
    // than 90 ticks with whatever was taken; two coins would then read 40 and fail here, instead
    // of leaving the test waiting for a line that never comes.
    EXPECT_NE(out.find("air: collected 60"), std::string::npos) << out;
    // The pool held 8192: of 9000 at most 8192 - 4 (three earlier coins and
    // one far off the map's corner are gone or still there) were made.
    size_t refused = 0;
    // Each refused coin is counted by one occurrence of this text, so the count relies on the
    // debug level set above and on one message per refusal. Searching on from one past the last
    // match is enough, as the text cannot overlap itself.
    for (size_t at = out.find("TOO MUCH PARTICLES!"); at != std::string::npos;
         at = out.find("TOO MUCH PARTICLES!", at + 1))
        ++refused;
    // The burst is made in a single loop within one tick, so no slot is freed while it runs. An
    // empty pool takes 8192 of the 9000 and refuses 808, the fewest possible.
    EXPECT_GE(refused, 9000u - 8192u);
    // If all four earlier coins still hold their slots, 8188 are taken and 812 refused. A script
    // change that leaves more particles alive before the burst has to raise this bound.
    EXPECT_LE(refused, 9000u - 8192u + 4u);
    // This matters most for the burst: a coin written past the end of the pool could go unnoticed
    // in the output, but the sanitizer would report it.
    EXPECT_EQ(orv.errorOutput().find("AddressSanitizer"), std::string::npos) << orv.errorOutput();
}

} // namespace
