// The tent is where its team's players come back: it offers a respawn point
// 8 pixels above its centre for as long as it stands. A point's name is the
// kind of actor it brings back, the one the rules queue their players with
// ("generic", a blob made from the character's config).
void onInit(CBlob@ this)
{
	this.CreateRespawnPoint("generic", Vec2f(0, -8));
}
