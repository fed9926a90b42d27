#pragma once
// Hands the sprite quads (a lower layer) the graphics object's textures,
// team textures, interpolation setting and camera view.
void installSpriteQuadHost();
