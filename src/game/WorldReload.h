#pragma once
// The script console's "reloadall": restart the map, recreate the rules,
// preload all game data again and load the current map anew. Stand-in until
// the world task lands: there is no world to reload yet.
void reloadAllGameDataAndMap();
