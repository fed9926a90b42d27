#pragma once
// What the content cache's preload needs of the blob objects.
//
// NOTE: a stand-in until blobs, their components and the blob factory are
// built: no blob can be made yet, so PreloadThrowAwayBlob makes none.
#include <string>
#include <vector>

#include "data/PreloadedScript.h"

// Creates a "generic" actor for the config path (config index -1), loads its
// config from the content cache, processes the pending scripts of the blob and
// of each component, appends every script file they list (blob first, then each
// component in order), and destroys the blob at once. False when no blob is made.
bool PreloadThrowAwayBlob(const std::string& configPath, std::vector<PreloadedScript>& scripts);

// Empties the blob factory's map from blob names to config paths.
void ClearBlobConfigNames();
