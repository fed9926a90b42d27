#pragma once
// The start-up update check and the removal of stray data files (Steam mode).
//
// NOTE: a stand-in until the update check is built: it finds no update.
void runStartupUpdateCheck();
bool isGameUpdateAvailable();
