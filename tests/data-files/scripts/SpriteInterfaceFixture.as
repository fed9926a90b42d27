// Uses every declaration of the sprite's script interface once, so that a
// declaration whose text changed fails this script's build. The first sprite
// that runs it (its onInit) works through the interface on itself and says
// how many checks failed. Its blob's config gives the sprite a frame of
// 16 x 8, an offset of (4, 2) and one animation "default" of frames 4, 5, 6.

bool spriteFixtureRan = false;
int spriteFailures = 0;

void spriteCheck(bool ok, const string &in what)
{
	if (!ok)
	{
		spriteFailures++;
		print("Sprite interface fixture: failed " + what);
	}
}

void onInit(CSprite@ this)
{
	if (spriteFixtureRan)
		return;
	spriteFixtureRan = true;
	useSpriteInterface(this);
	print("Sprite interface fixture: " + spriteFailures + " failed");
}

void useAnimation(Animation@ a)
{
	a.time = 3;
	a.loop = true;
	a.frame = 0;
	a.timer = 0;
	a.backward = false;
	a.name = "scripted";
	a.AddFrame(7);
	int[] more = { 8, 9 };
	a.AddFrames(more);
	spriteCheck(a.getFramesCount() == 3, "AddFrame and AddFrames");
	spriteCheck(a.getFrame(1) == 8 && a.getFrame(5) == 0, "getFrame");
	a.SetFrameIndex(2);
	spriteCheck(a.frame == 2, "SetFrameIndex");
	a.setFrameFromRatio(0.0f);
	spriteCheck(a.frame == 0, "setFrameFromRatio");
	a.RemoveFrame(0);
	spriteCheck(a.getFramesCount() == 2 && a.getFrame(0) == 8, "RemoveFrame");
	spriteCheck(!a.ended(), "ended");
}

void useLayer(CSpriteLayer@ l)
{
	l.name = l.name;
	Animation@ first = l.addAnimation("wave", 2, false);
	Animation@ again = l.addAnimation("wave", 9, true);
	spriteCheck(first is again && again.time == 2, "addAnimation on an existing name");
	spriteCheck(l.getAnimation("wave") is first, "layer getAnimation");
	@l.animation = first;
	spriteCheck(l.animation is first, "layer animation property");
	l.SetAnimation(first);
	l.SetAnimation("wave");
	spriteCheck(l.isAnimation("wave"), "layer isAnimation");
	bool ended = l.isAnimationEnded();
	bool isFrame = l.isFrame(0);
	u16 frame = l.getFrame();
	u16 next = l.getNextFrameIndex();
	l.SetFrameIndex(0);
	l.SetFrame(1);
	bool isIndex = l.isFrameIndex(0);
	u16 index = l.getFrameIndex();
	l.ResetTransform();
	l.TranslateBy(Vec2f(1, 0));
	l.RotateBy(10.0f, Vec2f(0, 0));
	l.RotateByDegrees(10.0f, Vec2f(0, 0));
	l.RotateByRadians(0.1f, Vec2f(0, 0));
	l.ScaleBy(Vec2f(1, 1));
	l.ScaleBy(1.0f, 1.0f);
	l.SetOffset(Vec2f(1, 2));
	spriteCheck(l.getOffset() == Vec2f(1, 2), "layer offset");
	l.SetFacingLeft(l.isFacingLeft());
	l.SetIgnoreParentFacing(true);
	spriteCheck(l.getIgnoreParentFacing(), "ignore parent facing");
	l.SetVisible(true);
	spriteCheck(l.isVisible(), "layer visible");
	l.SetLighting(true);
	l.SetRelativeZ(0.5f);
	spriteCheck(l.getRelativeZ() == 0.5f, "layer relative z");
	l.SetInterpolated(l.isInterpolated());
	l.SetHUD(false);
	string file = l.getFilename();
	spriteCheck(l.getFrameWidth() == 8 && l.getFrameHeight() == 4, "layer frame size");
	SColor colour = l.getColor();
	l.SetColor(colour);
	l.ReloadSprite(file);
	l.ReloadSprite(file, 8, 4);
	spriteCheck(!l.ReloadSprite(file, 8, 4, 9, 0), "layer reload without a video driver");
	spriteCheck(!l.SetTexture("none"), "layer SetTexture without textures");
	l.SetTexture("none", 8, 4);
	spriteCheck(l.getTextureName() == "", "layer texture name");
	l.MakeParticle(Vec2f(0, 0), 1.0f);
	Vec2f world = l.getWorldTranslation();
	bool onScreen = l.isOnScreen();
	l.setRenderStyle(RenderStyle::normal);
	spriteCheck(l.getTextureWidth() == 0 && l.getTextureHeight() == 0, "layer texture size");
}

void useSpriteInterface(CSprite@ s)
{
	// The component part.
	CBlob@ b = s.getBlob();
	spriteCheck(b !is null, "getBlob");
	s.server_SetActive(true);
	spriteCheck(s.isActive(), "isActive");
	bool had = s.hasScript("Nothing.as");
	s.AddScript("Nothing.as");
	s.RemoveScript("Nothing.as");
	ScriptData@ current = s.getCurrentScript();
	s.doTickScripts = true;

	// Settings.
	s.force_onrender = false;
	SpriteConsts@ consts = s.getConsts();
	spriteCheck(consts.frameWidth == 16 && consts.frameHeight == 8, "consts frame size");
	consts.filename = consts.filename;
	consts.frameWidth = consts.frameWidth;
	consts.frameHeight = consts.frameHeight;
	consts.sound_emit = "";
	consts.accurateLighting = false;
	SpriteVars@ vars = s.getVars();
	vars.gibbed = false;
	vars.spawned = false;
	vars.died = false;
	vars.sound_emit_volume = 1.0f;
	vars.sound_emit_pitch = 1.0f;
	s.ForceUpdate();

	// Animations: the config's first is current.
	spriteCheck(s.animation !is null && s.animation.name == "default", "config animation is current");
	spriteCheck(s.getAnimation("default") is s.animation, "getAnimation");
	spriteCheck(s.animation.getFramesCount() == 3 && s.animation.getFrame(2) == 6, "config frames");
	spriteCheck(s.isAnimation("default"), "isAnimation");
	spriteCheck(!s.isAnimationEnded(), "isAnimationEnded");
	spriteCheck(s.getFrame() == 4 && s.isFrame(4), "getFrame and isFrame");
	spriteCheck(s.getNextFrameIndex() == 1, "getNextFrameIndex");
	spriteCheck(s.isFrameIndex(0) && s.getFrameIndex() == 0, "frame index");
	Animation@ extra = s.addAnimation("extra", 0, false);
	useAnimation(extra);
	s.SetAnimation(extra);
	s.SetAnimation("default");
	@s.animation = s.getAnimation("default");
	s.SetFrameIndex(0);
	s.SetFrame(4);

	// The world transform.
	s.ResetWorldTransform();
	s.TranslateAllBy(Vec2f(1, 1));
	s.RotateAllBy(30.0f, Vec2f(0, 0));
	s.RotateAllByDegrees(15.0f, Vec2f(0, 0));
	spriteCheck(s.getWorldRotation() == 15.0f, "getWorldRotation");
	s.RotateAllByRadians(0.0f, Vec2f(0, 0));
	s.ResetWorldTransform();

	// The sprite's own layer.
	Vec2f world = s.getWorldTranslation();
	s.RotateBy(0.0f, Vec2f(0, 0));
	s.RotateByDegrees(0.0f, Vec2f(0, 0));
	s.RotateByRadians(0.0f, Vec2f(0, 0));
	s.TranslateBy(Vec2f(0, 0));
	s.ScaleBy(Vec2f(1, 1));
	s.ScaleBy(1.0f, 1.0f);
	s.ResetTransform();
	spriteCheck(s.getOffset() == Vec2f(4, 2), "configured offset");
	s.SetOffset(Vec2f(4, 2));
	s.SetRelativeZ(0.0f);
	s.SetInterpolated(s.isInterpolated());
	s.SetHUD(false);
	s.SetZ(5.0f);
	spriteCheck(s.getZ() == 5.0f, "SetZ");
	s.SetFacingLeft(false);
	s.SetVisible(true);
	spriteCheck(s.isVisible(), "isVisible");
	s.SetLighting(true);
	spriteCheck(s.getRelativeZ() == 0.0f, "getRelativeZ");
	spriteCheck(!s.isFacingLeft(), "isFacingLeft");
	s.LookAtPoint(Vec2f(0, 0));
	spriteCheck(s.getFilename() == consts.filename, "getFilename");
	spriteCheck(s.getFrameWidth() == 16 && s.getFrameHeight() == 8, "frame size");

	// Layers.
	CSpriteLayer@ full = s.addSpriteLayer("full", consts.filename, 8, 4, 0, 0);
	CSpriteLayer@ four = s.addSpriteLayer("four", consts.filename, 8, 4);
	CSpriteLayer@ three = s.addSpriteLayer("three", 8, 4);
	CSpriteLayer@ one = s.addSpriteLayer("one");
	CSpriteLayer@ textured = s.addTexturedSpriteLayer("textured", "none", 8, 4);
	spriteCheck(s.getSpriteLayerCount() == 5, "getSpriteLayerCount");
	spriteCheck(s.getSpriteLayer(0) is full && s.getSpriteLayer(9) is null, "getSpriteLayer by index");
	spriteCheck(s.getSpriteLayer("four") is four, "getSpriteLayer by name");
	spriteCheck(four.getRelativeZ() == 0.1f, "a new layer's relative z");
	spriteCheck(s.getLightLayer() is null, "getLightLayer");
	spriteCheck(s.getOrCreateLightLayer() is null, "no light layer without a video driver");
	spriteCheck(s.getOrCreateLightLayer("Missing/light.png") is null, "no light layer for a missing texture");
	useLayer(full);
	spriteCheck(s.RemoveSpriteLayer("full"), "RemoveSpriteLayer");
	spriteCheck(!s.RemoveSpriteLayer("full"), "RemoveSpriteLayer twice");
	// The removed layer's handle still works on a layer nobody owns.
	full.SetRelativeZ(2.0f);
	spriteCheck(full.getRelativeZ() == 2.0f && full.getAnimation("wave") !is null, "a removed layer's handle");

	// Reloading.
	s.ReloadSprite(consts.filename, 16, 8, 0, 0);
	s.ReloadSprite(consts.filename, 16, 8);
	s.ReloadSprites(0, 0);
	s.ReloadSprite(consts.filename);
	spriteCheck(!s.SetTexture("none"), "SetTexture");
	s.SetTexture("none", 16, 8);
	spriteCheck(s.getTextureName() == "", "getTextureName");
	SColor white = full.getColor();
	s.DrawSpline(Vec2f(0, 0), Vec2f(8, 0), Vec2f(2, 2), Vec2f(6, 2), 4, 0.0f, white);

	// Sounds play nothing here.
	s.PlaySound("a.ogg");
	s.PlaySound("a.ogg", 1.0f);
	s.PlaySound("a.ogg", 1.0f, 1.0f);
	s.PlayRandomSound("a");
	s.PlayRandomSound("a", 1.0f);
	s.PlayRandomSound("a", 1.0f, 1.0f);
	s.SetEmitSound("a.ogg");
	s.SetEmitSoundPaused(false);
	s.SetEmitSoundVolume(0.5f);
	spriteCheck(s.getEmitSoundVolume() == 0.5f, "emit volume");
	s.SetEmitSoundSpeed(1.0f);
	s.RewindEmitSound();
	spriteCheck(s.getEmitSoundPaused(), "getEmitSoundPaused");
	s.SetEmitSoundPlayPosition(0);
	spriteCheck(s.getEmitSoundSpeed() == 0.0f, "getEmitSoundSpeed");

	CSpriteLayer@ self = s.asLayer();
	spriteCheck(self.getFrameWidth() == 16, "asLayer");
	s.setRenderStyle(RenderStyle::normal);
	bool onScreen = s.isOnScreen();
	s.Gib();
	spriteCheck(vars.gibbed, "Gib marks the sprite gibbed");
}
