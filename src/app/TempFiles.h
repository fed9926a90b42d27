#pragma once
// Our temporary files. Whole files are written under a temporary name beside
// the target and renamed over it; a process that ends in the middle leaves
// the temporary behind, so each name has a shape of its own by which a later
// start finds and removes it, and never anything else.
#include <string>
#include <vector>

// A fresh temporary name for `name` in this process:
// "." + name + ".tmp" + process id + "-" + serial.
std::string temporaryNameFor(const std::string& name);
// Whether a file name has the shape of one of our temporaries: the one above,
// or a partial download from a game server ("." + name + ".part-" and eight
// letters or digits).
bool isOwnTemporaryName(const std::string& name);
// Removes the regular files named like our temporaries in the folder and,
// when `recurse`, in the folders below it (links are not followed). Only for
// start-up, when no write is under way and no other process uses the folder.
// Returns the paths removed.
std::vector<std::string> removeStaleTemporaries(const std::string& folder, bool recurse);
