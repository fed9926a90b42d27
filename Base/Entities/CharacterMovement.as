// The character walks on its keys: left and right set its pace along the
// ground (slower in the air), up jumps from the ground or a ladder's foot,
// climbs a ladder or a wall it stands against and swims up in water, down
// climbs a ladder down. Without a key held it keeps whatever motion the
// world gives it.

const f32 walkSpeed = 1.5f;
const f32 airSpeed = 1.0f;
const f32 jumpSpeed = 3.5f;
const f32 climbSpeed = 1.0f;

void onTick(CMovement@ this)
{
	CBlob@ blob = this.getBlob();
	if (blob is null)
		return;
	const bool left = blob.isKeyPressed(key_left);
	const bool right = blob.isKeyPressed(key_right);
	const bool up = blob.isKeyPressed(key_up);
	const bool down = blob.isKeyPressed(key_down);
	if (!left && !right && !up && !down)
		return;
	Vec2f vel = blob.getVelocity();
	const bool ground = blob.isOnGround();
	const bool ladder = blob.isOnLadder();
	if (left != right)
	{
		const f32 pace = ground || ladder ? walkSpeed : airSpeed;
		vel.x = right ? pace : -pace;
		blob.SetFacingLeft(left);
	}
	if (ladder)
	{
		if (up != down)
			vel.y = up ? -climbSpeed : climbSpeed;
	}
	else if (up && wallBeside(blob) != 0)
	{
		vel.y = -climbSpeed;
		// Pushing into the wall would hold the body against it.
		if (wallBeside(blob) * vel.x > 0)
			vel.x = 0;
	}
	else if (up && ground)
		vel.y = -jumpSpeed;
	else if (up && blob.isInWater())
		vel.y = -climbSpeed;
	blob.setVelocity(vel);
}

// A solid tile beside the body at its own height: -1 on the left, 1 on
// the right, 0 none.
int wallBeside(CBlob@ blob)
{
	CMap@ map = getMap();
	if (map is null)
		return 0;
	Vec2f pos = blob.getPosition();
	const f32 reach = map.tilesize * 0.5f + 1.0f;
	if (map.isTileSolid(pos + Vec2f(-reach, 0)))
		return -1;
	if (map.isTileSolid(pos + Vec2f(reach, 0)))
		return 1;
	return 0;
}
