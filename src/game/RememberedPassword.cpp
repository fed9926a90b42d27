#include "game/RememberedPassword.h"

void restoreRememberedPassword() {}
void saveRememberedPassword() {}
