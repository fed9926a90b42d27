/*
 * Reloading the game data and the map is an empty call here.
 */
#include "app/WorldReload.h"

void reloadAllGameDataAndMap() {}
