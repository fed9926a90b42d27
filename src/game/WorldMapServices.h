#pragma once
// What the world hands the map at its start (map/MapHostServices.h): the
// rules values, the video driver check, the world save writer, the tick rate
// and map seed of the game, the contact handling and debug drawing of the
// physics world, the world's current map and the blobs' links.

// Fills the map's host services with the world's; called by each world start.
void connectWorldMapServices();
