// Calls every script declaration of the shape once: it builds only when
// each one is registered with exactly this signature.
string useShapeInterface( CShape@ s )
{
	CBlob@ owner = s.getBlob();
	s.server_SetActive(true);
	bool active = s.isActive();
	bool hadScript = s.hasScript("Nothing.as");
	s.AddScript("Nothing.as");
	s.RemoveScript("Nothing.as");
	ScriptData@ current = s.getCurrentScript();
	s.doTickScripts = true;
	s.checkCollisionsAgain = false;
	s.SetPosition(s.getPosition());
	s.SetVelocity(s.getVelocity());
	Vec2f offsetted = s.getOffsettedPosition();
	s.SetAngleDegrees(s.getAngleDegrees());
	s.SetAngularVelocity(s.getAngularVelocity());
	ShapeVars@ vars = s.getVars();
	ShapeConsts@ consts = s.getConsts();
	s.SetRotationsAllowed(s.isRotationsAllowed());
	s.SetGravityScale(s.getGravityScale());
	s.SetOffset(s.getOffset());
	s.SetCenterOfMassOffset(Vec2f(0, 0));
	s.SetMass(consts.mass);
	s.SetStatic(false);
	bool isStatic = s.isStatic();
	s.SetAngleRadians(s.getAngleRadians());
	int air = s.aircount;
	f32 speed = s.vellen;
	f32 support = s.getCurrentSupport();
	s.ResolveInsideMapCollision();
	s.AddPlatformDirection(Vec2f(0, -1), 45.0f, true);
	ShapePlatformDirection@ dir = s.getPlatformDirection(0);
	ShapePlatformDirection@ none = s.getPlatformDirection(-1);
	s.RemovePlatformDirection(0);
	bool solid = s.isOverlappingTileSolid(false);
	bool back = s.isOverlappingTileBackground(true);
	Vec2f[] triangle = { Vec2f(0, 0), Vec2f(4, 0), Vec2f(0, 4) };
	s.AddShape(triangle);
	s.RemoveShape(5);
	Vec2f[] tooFew = { Vec2f(0, 0) };
	s.SetShape(tooFew);
	s.setFriction(s.getFriction());
	s.setElasticity(s.getElasticity());
	s.setDrag(s.getDrag());
	s.SetTileValue_Legacy();
	Vec2f topLeft, bottomRight;
	s.getBoundingRect(topLeft, bottomRight);
	f32 w = s.getWidth();
	f32 h = s.getHeight();
	s.UpdateStaticBody();
	s.UpdateBody();
	s.PutOnGround();
	CShape@ again = owner.shape;

	f32 m = consts.mass + consts.radius + consts.buoyancy + consts.net_threshold_multiplier;
	bool flags = consts.collidable || consts.lightPasses || consts.mapCollisions || consts.background ||
		consts.snapToGrid || consts.rotates || consts.platform || consts.transports || consts.bullet ||
		consts.collideWhenAttached || consts.waterPasses || consts.isFlammable || consts.tileLightSource;
	u8 supportValue = consts.support;
	Vec2f sum = vars.pos + vars.oldpos + vars.vel + vars.oldvel + vars.groundNormal;
	f32 fsum = vars.angvel + vars.oldangvel + vars.waterDragScale + vars.totalImpulse + vars.frictionImpulse;
	bool vflags = vars.onground || vars.onladder || vars.onwall || vars.onceiling || vars.onmap || vars.inwater ||
		vars.old_inwater || vars.infire || vars.old_infire || vars.isladder;
	int custom = vars.customData;
	Vec2f d = dir is null ? Vec2f(0, 0) : dir.direction;
	f32 limit = dir is null ? 0.0f : dir.angleLimit;
	bool ignore = dir is null ? false : dir.ignore_rotations;

	return "shape interface: platform " + (dir is null ? "missing" : "found " + limit) +
		", index -1 " + (none is null ? "null" : "set") +
		", same shape " + (again is s ? "yes" : "no") +
		", rect " + topLeft.x + "," + topLeft.y + " " + bottomRight.x + "," + bottomRight.y +
		", platform after removal " + (consts.platform ? "yes" : "no");
}
