#pragma once
// The world's statistics hooks, answered by the platform statistics object:
// each event passes the gate (Steam mode, a manager, its statistics object)
// and goes to the matching CSteamUserStats hook. The start-up root installs
// it (setStatisticsHooks).
class StatisticsHooks;

StatisticsHooks& steamStatisticsHooks();
