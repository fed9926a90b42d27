#pragma once
// The script console's "reloadall": the map in play restarts, the rules are
// made empty, the whole game data is read again (every config, every script
// built afresh from its file), the rules are made anew from the config they
// came from, and the map in play is loaded anew.
void reloadAllGameDataAndMap();
