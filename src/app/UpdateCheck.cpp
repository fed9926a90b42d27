/*
 * The startup check does nothing, and no game update is ever reported.
 */
#include "app/UpdateCheck.h"

void runStartupUpdateCheck() {}
bool isGameUpdateAvailable() { return false; }
