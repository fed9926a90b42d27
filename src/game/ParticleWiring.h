#pragma once
// Hands the particles to the layers below them and the graphics object to
// the particles (frame rate, kids-safe, script and team textures, pixel
// reads): coin pick-up to the blobs,
// the grid rebuild and the splash's factories to the map, the gib factories
// to the sprites.
void installParticles();

class CMap;
// The grid fits the map (a map prepared before the hooks were in place, or
// filled from a server's stream, gets one now).
void matchParticleGrid(const CMap& map);
