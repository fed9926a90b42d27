#pragma once
// Hands the layers below the graphics device what they need of the camera:
// blobs their screen position and the camera's follow mode, particles the
// view gate (near the camera). Sprite quads are given the view by the
// graphics object itself (gfx/SpriteQuadHost).
void installCameraWiring();
