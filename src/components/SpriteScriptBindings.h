#pragma once
// Script registration of CSprite, CSpriteLayer, Animation, SpriteConsts and
// SpriteVars, made at its place inside the blob's interface.
void RegisterCSpriteBindings();
