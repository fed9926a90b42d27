// Uses every declaration of the blob's script interface once, so that a
// declaration whose text changed fails this script's build. The first blob
// that runs it (its onInit) works through the interface on itself and on
// blobs it makes from its own config, and says how many checks failed.

bool fixtureRan = false;
int failures = 0;

void check(bool ok, const string &in what)
{
	if (!ok)
	{
		failures++;
		print("Blob interface fixture: failed " + what);
	}
}

void onButton(CBlob@ caller, CBlob@ target) {}

void onInit(CBlob@ this)
{
	if (fixtureRan)
		return;
	fixtureRan = true;
	useEveryDeclaration(this);
	print("Blob interface fixture: " + failures + " failed");
}

void useEveryDeclaration(CBlob@ b)
{
	const string cfg = b.getConfig();
	CBlob@ other = server_CreateBlob(cfg, 1, Vec2f(24, 8));
	CBlob@ fresh = server_CreateBlobNoInit(cfg);
	CBlob@ plain = server_CreateBlob(cfg);
	check(other !is null && fresh !is null && plain !is null, "server_CreateBlob forms");
	fresh.Init();
	CPlayer@ nobody = null;

	// ScriptData and the scripts.
	ScriptData@ sd = b.getCurrentScript();
	check(sd !is null, "getCurrentScript");
	sd.tickFrequency = 2;
	sd.runFlags = 0;
	sd.runProximityTag = "";
	sd.runProximityRadius = 0.0f;
	sd.removeIfTag = "";
	sd.tickIfTag = "";
	check(sd.tickFrequency == 2, "ScriptData fields");
	b.server_SetActive(true);
	const CBlob@ constBlob = b;
	check(constBlob.isActive() && b.isActive(), "isActive");
	check(!b.RemoveScript("Missing.as"), "RemoveScript");
	b.AddScript("Missing.as");
	check(b.hasScript("BlobInterfaceFixture.as"), "hasScript");
	b.throttleInterval = 3;
	check(b.throttleInterval == 3, "throttleInterval");

	// Health, position and motion.
	check(b.getHealth() == b.getInitialHealth(), "health");
	b.setPosition(Vec2f(16, 8));
	check(b.getPosition() == Vec2f(16, 8), "setPosition");
	Vec2f v = b.getOldPosition() + b.getInterpolatedPosition() + b.getVelocity() + b.getOldVelocity();
	b.setVelocity(Vec2f(0, 0));
	b.AddForce(Vec2f(1, 0));
	b.AddForceAtPosition(Vec2f(1, 0), Vec2f(0, 0));
	b.AddTorque(1.0f);
	f32 sum = b.getRadius() + b.getWidth() + b.getHeight();
	b.setAngleDegrees(0.0f);
	sum += b.getAngleDegrees();
	b.setAngleRadians(0.0f);
	sum += b.getAngleRadians();
	b.setAngularVelocity(0.0f);
	sum += b.getAngularVelocity() + b.getMass();
	b.SetMass(1.0f);
	b.SetVisible(true);
	bool flags = b.isCollidable() || b.isLadder() || b.isPlatform();
	v += b.getPositionWithOffset(Vec2f(1, 1)) + b.getScreenPos() + b.getInterpolatedScreenPos();
	b.SetFacingLeft(false);
	flags = flags || b.isFacingLeft() || b.isOnGround() || b.wasOnGround() || b.isOnWall() || b.isOnCeiling();
	flags = flags || b.isOnLadder() || b.wasOnLadder() || b.isOnMap() || b.isInWater() || b.isSnapToGrid();
	v += b.getGroundNormal();
	int air = b.getAirTime();
	flags = flags || b.isPointInside(Vec2f(0, 0));

	// Inventory.
	b.doTickScripts = true;
	b.sendonlyvisible = false;
	b.inventoryIconFrame = 2;
	b.inventoryMaxStacks = 3;
	b.inventoryButtonPos = Vec2f(1, 2);
	b.inventoryIconName = "icon.png";
	b.inventoryFrameDimension = Vec2f(8, 8);
	b.SetInventoryIcon("other.png", 4, Vec2f(16, 16));
	check(b.inventoryIconName == "other.png" && b.inventoryIconFrame == 4, "SetInventoryIcon");
	b.checkInventoryAccessibleCarefully = true;
	check(b.getIgnoreCollisionBlob() is null, "getIgnoreCollisionBlob");
	flags = b.server_PutInInventory(other) || b.server_PutOutInventory(other);
	check(b.server_PutOutInventory("nothing") is null, "server_PutOutInventory by name");
	b.server_RemoveFromInventories();
	flags = b.canBePutInInventory(other) || b.isInventoryAccessible(other);
	b.server_SetQuantity(5);
	check(b.getQuantity() == 5, "server_SetQuantity");
	b.maxQuantity = 9;
	check(b.getMaxQuantity() == 9, "maxQuantity");
	b.setInventoryName("Fixture");
	check(b.getInventoryName() == "Fixture", "inventory name");
	check(!b.isInInventory() && b.getInventoryBlob() is null, "inventory blob");
	flags = b.canBePickedUp(other);

	// Drawing for the HUD.
	SColor white;
	b.RenderForHUD(Vec2f(0, 0), 0.0f, white, RenderStyle::normal);
	b.RenderForHUD(Vec2f(0, 0), RenderStyle::outline_front);
	b.RenderForHUD(RenderStyle::solid);

	// Touching and overlapping.
	int touching = b.getTouchingCount();
	check(b.getTouchingByIndex(0) is null, "getTouchingByIndex");
	v += b.getTouchingOffsetByIndex(0) + b.getTouchingOffsetByBlob(other);
	b.setTouchingOffsetByBlob(other, Vec2f(0, 0));
	b.setTouchingOffsetByIndex(0, Vec2f(0, 0));
	flags = b.isOverlapping(other) || b.isOverlapping("fixture");
	CBlob@[] overlapping;
	check(!b.getOverlapping(overlapping), "getOverlapping");
	flags = b.doesCollideWithBlob(other);

	// Attachments and carrying.
	AttachmentPoint@[] points;
	check(!b.getAttachmentPoints(points), "getAttachmentPoints");
	check(b.getAttachmentPointCount() == 0 && b.getAttachmentPoint(0) is null, "attachment points");
	flags = b.server_DetachFrom(other);
	b.server_DetachAll();
	b.server_DetachFromAll();
	flags = b.isAttachedTo(other) || b.isAttachedToPoint("PICKUP") || b.isAttached() || b.hasAttached();
	v += b.getAbsoluteAttachmentPoint(null);
	check(b.getCarriedBlob() is null, "getCarriedBlob");
	b.PutCarriedInInventory();
	b.DropCarried();
	flags = b.server_AttachTo(other, "PICKUP") || b.server_AttachTo(other, 0) || b.server_AttachTo(other, null);

	// Interaction buttons and menus.
	CBitStream params;
	CButton@ button = b.CreateGenericButton(1, Vec2f(0, 0), other, 0, "a", params);
	@button = b.CreateGenericButton(1, Vec2f(0, 0), other, 0, "a");
	@button = b.CreateGenericButton("icon", Vec2f(0, 0), other, 0, "a", params);
	@button = b.CreateGenericButton("icon", Vec2f(0, 0), other, 0, "a");
	CallbackButtonFunc@ callback = @onButton;
	@button = b.CreateGenericButton(1, Vec2f(0, 0), other, callback, "a");
	@button = b.CreateGenericButton("icon", Vec2f(0, 0), other, callback, "a");
	b.ClearMenus();
	b.ClearGridMenusExceptInventory();
	b.ClearGridMenus();
	b.ClearButtons();
	b.ShowInteractButtons();
	flags = b.ClickInteractButton() || b.ClickClosestInteractButton(Vec2f(0, 0), 8.0f);
	b.CreateInventoryMenu(Vec2f(0, 0));
	b.CreateBubbleMenu();
	b.ClearBubbleMenu();
	b.AddBubble("bubble", 0);
	b.ClearBubbles();
	b.LoadBubbles("bubbles.cfg");
	CGridMenu@ menu;
	CGridButton@ gridButton;
	flags = b.ClickGridMenu(0) || b.ClickGridMenu(0, menu, gridButton);

	// Minimap marker and map edges.
	b.SetMinimapVars("marker.png", 1, Vec2f(8, 8));
	b.SetMinimapOutsideBehaviour(CBlob::minimap_arrow);
	b.SetMinimapRenderAlways(true);
	b.UnsetMinimapVars();
	check(CBlob::minimap_none == 0 && CBlob::minimap_snap == 1, "MinimapEnum");
	b.SetMapEdgeFlags(CBlob::map_collide_sides | CBlob::map_collide_bounce);
	check(b.getMapEdgeFlags() == 44, "map edge flags");
	check(CBlob::map_collide_none == 0 && CBlob::map_collide_up == 1 && CBlob::map_collide_down == 2
		&& CBlob::map_collide_left == 4 && CBlob::map_collide_right == 8 && CBlob::map_collide_nodeath == 16, "EdgeEnum");

	// Components.
	CSprite@ sprite = b.getSprite();
	CShape@ shape = b.getShape();
	CMovement@ movement = b.getMovement();
	CBrain@ brain = b.getBrain();
	CAttachment@ attachments = b.getAttachments();
	CInventory@ inventory = b.getInventory();
	flags = b.server_Pickup(other);

	// Identity, team, player and input.
	check(b.getNetworkID() != 0, "getNetworkID");
	check(other.getTeamNum() == 1, "team of the placed blob");
	b.server_setTeamNum(2);
	check(b.getTeamNum() == 2, "server_setTeamNum");
	b.setSkinNum(3);
	b.setHeadNum(4);
	b.setSexNum(1);
	check(b.getSkinNum() == 3 && b.getHeadNum() == 4 && b.getSexNum() == 1, "skin, head, sex");
	check(b.getName() == "fixture", "getName");
	flags = b.isMyPlayer() || b.isBot();
	int index = b.getMyPlayerIndex();
	CControls@ controls = b.getControls();
	flags = b.isKeyPressed(keys(1)) || b.wasKeyPressed(keys(1)) || b.isKeyJustPressed(keys(1)) || b.isKeyJustReleased(keys(1));
	b.setKeyPressed(keys(1), false);
	b.setAimPos(b.getAimPos());
	Vec2f aim;
	int direction = b.getAimDirection(aim);
	b.DisableKeys(0);
	b.DisableMouse(false);
	check(b.isMapBlock() == b.isSnapToGrid(), "isMapBlock");
	flags = b.isOverlappedAtPosition(Vec2f(0, 0), 0.0f);

	// Distance, damage, respawn and death timer.
	check(b.getDistanceTo(b) == 0.0f && b.getDistanceTo(null) == 0.0f, "getDistanceTo");
	b.server_Hit(other, Vec2f(0, 0), Vec2f(0, 0), 0.0f, 0, false);
	b.server_Hit(other, Vec2f(0, 0), Vec2f(0, 0), 0.0f, 0);
	b.server_HitMap(Vec2f(0, 0), Vec2f(0, 0), 0.0f, 0);
	b.Damage(0.0f, other);
	b.server_Heal(0.0f);
	b.server_SetHealth(b.getHealth());
	b.SetDamageOwnerPlayer(nobody);
	check(b.getDamageOwnerPlayer() is null, "damage owner");
	b.SetPlayerOfRecentDamage(nobody, 0.0f);
	check(b.getPlayerOfRecentDamage() is null, "recent damage");
	// The damage dealt by another blob and the null player of recent damage
	// are both on the record, each with its time and amount.
	CPlayer@[] players;
	check(b.getPlayersOfDamage(players) && players.length == 2 && players[0] is null && players[1] is null,
	      "getPlayersOfDamage");
	int[] times;
	f32[] amounts;
	check(b.getTimesOfDamage(times) && b.getAmountsOfDamage(amounts) && times.length == 2 && amounts.length == 2
	      && amounts[0] == 0.0f && amounts[1] == 0.0f, "times and amounts of damage");
	b.IgnoreCollisionWhileOverlapped(other);
	check(b.getIgnoreCollisionBlob() is other, "IgnoreCollisionWhileOverlapped");
	b.IgnoreCollisionWhileOverlapped(null, 0);
	v += b.getRespawnPosition();
	flags = b.CreateRespawnPoint("tent", Vec2f(0, 0)) || b.ModifyRespawnPoint("tent", Vec2f(0, 0));
	CBlob@[] respawns;
	check(!getRespawnBlobs(respawns, -1), "getRespawnBlobs");
	flags = b.server_SetPlayer(nobody);
	b.MoveInventoryTo(other);
	check(b.getPlayer() is null && b.getControllerPlayer() is null, "players");
	plain.server_SetTimeToDie(100.0f);
	check(plain.getTicksToDie() > 0 && plain.getTimeToDie() > 0.0f, "time to die");

	// Commands.
	const u8 ping = b.addCommandID("ping");
	check(b.getCommandID("ping") == ping && b.hasCommandID("ping"), "command ids");
	check(b.getNameFromCommandID(ping) == "ping", "getNameFromCommandID");
	b.SendCommand(ping);
	b.SendCommand(ping, params);
	b.SendCommandOnlyServer(ping, params);
	b.server_SendCommandToPlayer(ping, params, nobody);
	b.server_SendCommandToPlayer(ping, nobody);

	// Light, state, chat and world.
	b.SetLightRadius(16.0f);
	SColor red = b.getLightColor();
	b.SetLightColor(red);
	b.SetLight(true);
	check(b.isLight(), "light");
	sum += b.getLightRadius();
	flags = b.isOnScreen() || b.isInFlames() || b.isFlammable();
	check(b.getTickSinceCreated() == 0, "getTickSinceCreated");
	b.Chat("hello");
	b.chatBubbleOffset = Vec2f(0, -8);
	b.maxChatBubbleLines = 2;
	b.SetChatBubbleFont("menu");
	flags = b.isChatBubbleVisible();
	check(b.getMap() !is null && b.getMap() is other.getMap(), "getMap");
	flags = b.hasBlob("mat_stone", 1);
	u16 taken = b.TakeBlob("mat_stone", 1) + b.getBlobCount("mat_stone");
	flags = b.isMyPlayerInControl();

	// Global look-ups.
	check(getBlobByNetworkID(b.getNetworkID()) is b, "getBlobByNetworkID");
	check(getBlobByNetworkID(0) is null, "getBlobByNetworkID 0");
	CBlob@[] all;
	check(getBlobs(all) && all.length() >= 4, "getBlobs");
	check(getBlobByName("fixture") is b, "getBlobByName");
	CBlob@[] named;
	check(getBlobsByName("fixture", named) && named.length() >= 4, "getBlobsByName");
	b.Tag("marked");
	CBlob@[] tagged;
	check(getBlobsByTag("marked", tagged) && tagged.length() == 1 && tagged[0] is b, "getBlobsByTag");

	// Untyped values.
	b.set("any", 5);
	int anyValue = 0;
	check(b.get("any", anyValue) && anyValue == 5, "set/get");
	int64 wide = 7;
	b.set("wide", wide);
	int64 wideOut = 0;
	check(b.get("wide", wideOut) && wideOut == 7, "int64 set/get");
	double real = 0.5;
	b.set("real", real);
	double realOut = 0;
	check(b.get("real", realOut) && realOut == 0.5, "double set/get");
	int[] list = { 1, 2 };
	b.set("list", list);
	b.push("list", 4);
	b.setAt("list", 0, 3);
	int element = 0;
	check(b.getAt("list", 0, element) && element == 3, "getAt");
	check(b.getLast("list", element) && element == 4, "getLast");
	b.removeAt("list", 0);
	b.removeElement("list", 4);
	b.clear("list");
	b.debug();

	// Typed properties and tags.
	check(!b.exists("nothing here"), "exists");
	b.set_s8("s8", -1); check(b.get_s8("s8") == -1 && b.add_s8("s8", 2) == 1 && b.sub_s8("s8", 1) == 0, "s8");
	b.set_s16("s16", -1); check(b.get_s16("s16") == -1 && b.add_s16("s16", 2) == 1 && b.sub_s16("s16", 1) == 0, "s16");
	b.set_s32("s32", -1); check(b.get_s32("s32") == -1 && b.add_s32("s32", 2) == 1 && b.sub_s32("s32", 1) == 0, "s32");
	b.set_u8("u8", 1); check(b.get_u8("u8") == 1 && b.add_u8("u8", 2) == 3 && b.sub_u8("u8", 1) == 2, "u8");
	b.set_u16("u16", 1); check(b.get_u16("u16") == 1 && b.add_u16("u16", 2) == 3 && b.sub_u16("u16", 1) == 2, "u16");
	b.set_netid("netid", 9); check(b.get_netid("netid") == 9, "netid");
	b.set_u32("u32", 1); check(b.get_u32("u32") == 1 && b.add_u32("u32", 2) == 3 && b.sub_u32("u32", 1) == 2, "u32");
	b.set_f32("f32", 1.5f); check(b.get_f32("f32") == 1.5f && b.add_f32("f32", 1.0f) == 2.5f && b.sub_f32("f32", 0.5f) == 2.0f, "f32");
	b.set_bool("bool", true); check(b.get_bool("bool"), "bool");
	b.set_string("string", "text"); check(b.get_string("string") == "text", "string");
	b.set_Vec2f("vec", Vec2f(1, 2)); check(b.get_Vec2f("vec") == Vec2f(1, 2), "Vec2f");
	b.set_TileType("tile", 48); check(b.get_TileType("tile") == 48, "TileType");
	CBitStream stored;
	stored.write_u8(7);
	b.set_CBitStream("stream", stored);
	CBitStream loaded;
	b.get_CBitStream("stream", loaded);
	b.Tag("tag");
	check(b.hasTag("tag"), "Tag");
	b.Untag("tag");
	check(!b.hasTag("tag"), "Untag");
	b.Sync("u8", true);
	b.SyncToPlayer("u8", nobody);

	// Last: the die message and the quantity's bounds.
	plain.server_Die();
	b.server_SetQuantity(65535);
	check(b.getQuantity() == 65535, "quantity 65535");
}
