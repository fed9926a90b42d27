// The character's own script. Its walking lives in CharacterMovement.as; a
// blob ticks its components' scripts only while it has a script of its own.

void onInit(CBlob@ this)
{
	this.SetFacingLeft(false);
}
