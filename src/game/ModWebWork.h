#pragma once
// The mod update at start-up and the server's mod verification, each with a
// web client of its own that lives only for the call (the game's web
// services start later). Without a usable web service address no request is
// made: the update does nothing and the verification fails with a line.
#include "game/ModList.h"

void updateModsFromWebService(const ModList& list);
bool verifyLoadedMods();
