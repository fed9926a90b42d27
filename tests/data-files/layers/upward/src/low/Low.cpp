/*
 * Returns a constant, yet includes the higher layer's header by two paths.
 */
#include "low/Low.h"
#include <vector>
#include "high/High.h"
#include "../high/High.h"
int low() { return 1; }
