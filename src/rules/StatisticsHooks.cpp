/*
 * Holds the one installed hooks pointer, null until set and never deleted here.
 */
#include "rules/StatisticsHooks.h"

namespace {
StatisticsHooks* installed = nullptr;
} // namespace

StatisticsHooks* statisticsHooks() { return installed; }

void setStatisticsHooks(StatisticsHooks* hooks) { installed = hooks; }
