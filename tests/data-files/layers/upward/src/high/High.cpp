/*
 * Gets the higher layer's value by calling down into low().
 */
#include "high/High.h"
#include "low/Low.h"
int high() { return low(); }
