#pragma once
// Hands the layers below the graphics device what they need of the camera:
// blobs their screen position, sprite quads are given the view by the
// graphics object itself (gfx/SpriteQuadHost).
void installCameraWiring();
