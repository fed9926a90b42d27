// The character's movement: walks left and right, jumps from the ground,
// climbs ladders, swims up, and climbs a wall it stands against while up
// is held.

const f32 walkSpeed = 1.5f;
const f32 climbSpeed = 1.2f;
const f32 jumpSpeed = 3.5f;

void onTick(CBlob@ this)
{
	CMap@ map = getMap();
	if (map is null)
		return;
	Vec2f vel = this.getVelocity();
	Vec2f pos = this.getPosition();
	const bool left = this.isKeyPressed(key_left);
	const bool right = this.isKeyPressed(key_right);
	const bool up = this.isKeyPressed(key_up);
	const bool down = this.isKeyPressed(key_down);
	const f32 reach = map.tilesize * 0.5f + 1.0f;
	const bool wallLeft = map.isTileSolid(pos + Vec2f(-reach, 0));
	const bool wallRight = map.isTileSolid(pos + Vec2f(reach, 0));

	if (left)
		vel.x = -walkSpeed;
	else if (right)
		vel.x = walkSpeed;
	else
		vel.x *= 0.5f;

	if (up)
	{
		if (this.isOnLadder() || wallLeft || wallRight || map.isInWater(pos))
		{
			vel.y = -climbSpeed;
			// Pushing into the wall would hold the body against it.
			if ((wallLeft && vel.x < 0) || (wallRight && vel.x > 0))
				vel.x = 0;
		}
		else if (this.isOnGround())
			vel.y = -jumpSpeed;
	}
	else if (down && this.isOnLadder())
	{
		vel.y = climbSpeed;
	}
	this.setVelocity(vel);
}
