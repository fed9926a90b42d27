#pragma once
// The plain-text description of the whole registered script interface that
// every engine shutdown writes for script authors: object types with their
// members, global functions, typedefs, enums, global variables and the hook
// declarations that were looked up.
#include <set>
#include <string>

#include "app/CoreTypes.h"

namespace AngelScript { class asIScriptEngine; }

// The folder, relative to the data directory.
inline constexpr const char* kScriptInterfaceFolder = "../Manual/interface/";

// Writes the description files into `folder` (which ends in '/'). The folder
// and its "Objects" subfolder are created when missing; their parent is not.
// Files that cannot be opened are skipped without a message.
void WriteScriptInterfaceDescription(AngelScript::asIScriptEngine& engine, const std::set<std::string>& hooks,
                                     u32 buildNumber, const std::string& folder);

// What every engine shutdown does first: creates the folder, announces it and
// writes the description there, headed with the game module's build number.
void SaveScriptInterfaceDescription(AngelScript::asIScriptEngine& engine, const std::set<std::string>& hooks);
