#pragma once
// What the content cache's preload needs of the blob objects.
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "data/PreloadedScript.h"

// Creates a "generic" actor for the config path (config index -1), loads its
// config from the content cache (which also enters its blob name in the
// factory's map of names to config paths), processes the pending scripts of
// the blob and of each component, appends every script file they list (blob
// first, then each component in order), and destroys the blob at once. The
// scripts are compiled, never initialised. False when no blob is made.
bool PreloadThrowAwayBlob(const std::string& configPath, std::vector<PreloadedScript>& scripts);

// The name of the throw-away blob made for a config stream received from a
// server.
inline constexpr const char* kThrowAwayConfigName = "_dummy";
// Makes a throw-away "_dummy" blob for the content cache's config stream at
// the index, loads that config (its components, not its scripts) and deletes
// it, so that each config the server sent is read once before any blob of
// it comes. False when there is no such stream or it does not fit its own
// data (said with a line).
bool PreloadCachedConfig(s32 index);

// Empties the blob factory's map from blob names to config paths.
void ClearBlobConfigNames();
