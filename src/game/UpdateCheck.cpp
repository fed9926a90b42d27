#include "game/UpdateCheck.h"

void runStartupUpdateCheck() {}
bool isGameUpdateAvailable() { return false; }
