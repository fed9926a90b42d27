#pragma once
// What the content cache's preload needs of the rules.
//
// No rules object is made: a hosting session's rules send themselves to
// every peer when made, and run the map's rules-restart hooks. Only the
// script files that the config's "scripts" list names are built (and
// listed), as constructing the rules would build them.
#include <string>
#include <vector>

#include "blob/BlobPreload.h"

// Constructs rules from the config path, appends the script files they list
// (each with its includes), and destroys them.
void PreloadThrowAwayRules(const std::string& configPath, std::vector<PreloadedScript>& scripts);
