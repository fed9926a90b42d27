#include "game/WorldReload.h"

void reloadAllGameDataAndMap() {}
