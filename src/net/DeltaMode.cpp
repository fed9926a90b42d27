/*
 * Defines the process-wide delta coding switch, which starts switched off.
 */
#include "net/DeltaMode.h"

bool g_deltaMode = false;
