#pragma once
// What a client does on the world tick after it left its server: everything
// that server brought into the process goes (map, game objects, players,
// mods, the rules' and map's scripts), and the script engine starts afresh
// with the whole script interface and every game property as a script global.
class CWorldTask;
class CNet;

void clientClearOnDisconnect(CWorldTask& world, CNet& net);

// The session's local state: every player goes, with the local player and
// the respawn queue (after a disconnect, and before a solo game starts).
void resetSessionLocalState(CWorldTask& world);
