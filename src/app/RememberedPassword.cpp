/*
 * Both functions are empty, so calling them restores and saves nothing.
 */
#include "app/RememberedPassword.h"

void restoreRememberedPassword() {}
void saveRememberedPassword() {}
