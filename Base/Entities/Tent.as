// The tent is where its team's players come back: it offers a respawn point
// 8 pixels above its centre for as long as it stands. A point's name is the
// kind of actor it brings back, the one the rules queue their players with
// ("generic", a blob made from the character's config).
void onInit(CBlob@ this)
{
	offerRespawnPoint(this);
}

// Offered again on every tick: a tent that a saved world brought in runs its
// onInit while the map loads, before the new map's respawn points are in
// place, and the point it made then does not outlive the load. With a point
// in place this only renames it to the name it has.
void onTick(CBlob@ this)
{
	offerRespawnPoint(this);
}

void offerRespawnPoint(CBlob@ this)
{
	this.CreateRespawnPoint("generic", Vec2f(0, -8));
}
