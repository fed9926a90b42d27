// The tent is where its team's players come back: it offers a respawn point
// 8 pixels above its centre for as long as it stands.
void onInit(CBlob@ this)
{
	this.CreateRespawnPoint("tent", Vec2f(0, -8));
}
