#pragma once
// File listing and the video driver feature report.
#include <string>

#include "app/CoreTypes.h"

namespace irr { class IrrlichtDevice; }

// Appends the regular files under the directory (depth first when recursing)
// whose extension is in the list; an empty list or "*" takes every file.
// Hidden files (name starting with ".") are skipped. Symbolic links are
// followed, but each directory (by device and inode) is listed once, so a link
// back to a folder above ends nowhere. Always returns 0.
int FindFiles(core::array<core::stringc>& result, const core::stringc& directory,
              const core::array<core::stringc>& extensions, bool recurse);

// One "YES: "/"NO:  " line per video driver feature.
std::string reportVideoDriverFeatures(irr::IrrlichtDevice* device);
