#pragma once
// Compiled script modules kept between starts: the engine's byte code of a
// module that built without a single compiler message, in
// "<working dir>Cache/compiled/", one file per module (named by a digest of
// the module's name, so a module's new build replaces its old one). A file is
// used only when its key matches: a digest of the running program's build id,
// the engine's properties and the shape of its registered interface, the
// module's name and the name and processed text of every section. Anything
// else builds from source as before.
//
// A file holds: the magic "ORVCMOD\n", a u32 format version, the 64-byte key,
// a u64 payload length, the payload's SHA-512 and the payload (the engine's
// byte code with its debug information). Every field is checked before the
// engine reads a byte of the payload, and the engine's reader cannot read
// past its end.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/CoreTypes.h"

namespace AngelScript {
class asIScriptEngine;
class asIScriptModule;
} // namespace AngelScript

class CScriptManager;

struct ScriptSectionText
{
    std::string name;
    std::string text;
};

using CompiledModuleKey = std::array<u8, 64>;

// What the folder may hold. Peers name the modules a client builds, so a
// server could otherwise have it keep a file for every name it makes up; the
// oldest kept files make room for a new one.
constexpr size_t kMaxKeptCompiledModules = 256;
constexpr u64 kMaxKeptCompiledModuleBytes = u64(64) << 20;

// The folder compiled modules are kept in, with a trailing '/', or empty when
// they are not kept: no working directory is known, the running program
// carries no build id to tell its byte code from another build's, the
// working directory has no "Cache" folder, or something other than a folder
// (a file, or a link even to a folder) has the name "Cache/compiled".
std::string compiledModuleFolder();

// The running program's build id (empty when it has none).
const std::string& runningProgramBuildId();

// Whether a module made of these sections may be kept: none of them names
// an entity kind whose loaded form could differ from a build (entities
// shared with or taken from other modules, function definitions, imports,
// mixins, enumerations). A word in a comment only costs the cache.
bool sectionsMayBeKept(const std::vector<ScriptSectionText>& sections);
// Whether a built module may be kept: no function or method of it has a
// default argument.
bool builtModuleMayBeKept(AngelScript::asIScriptModule* module);

CompiledModuleKey compiledModuleKey(AngelScript::asIScriptEngine* engine, const std::string& moduleName,
                                    const std::vector<ScriptSectionText>& sections);

// The file of a module's name in the folder.
std::string compiledModulePath(const std::string& folder, const std::string& moduleName);

// A file's bytes checked against a key. Stale (another key: a changed
// source or another build) is not a fault; Refused comes with its reason.
enum class CompiledModuleCheck { Usable, Stale, Refused };
CompiledModuleCheck checkCompiledModuleFile(std::string_view bytes, const CompiledModuleKey& key,
                                            std::string_view& payload, std::string& reason);
// The file's bytes for a payload under a key.
std::string compiledModuleFile(const CompiledModuleKey& key, std::string_view payload);

// Loads the module's kept byte code under the key into it. Loaded: the module
// is as after a build (global variables initialised, every function handed
// to the compiler to machine code); returnCode is what its build would have
// returned. Missing: no usable file (nothing printed). Refused: the file was
// refused or the engine could not load it (one console line, bounded per
// start); the module was discarded and made again empty, and `module` names
// the new one.
enum class CompiledModuleLoad { Loaded, Missing, Refused };
CompiledModuleLoad loadCompiledModule(CScriptManager& manager, AngelScript::asIScriptModule*& module,
                                      const std::string& folder, const CompiledModuleKey& key, int& returnCode);
// Writes the built module's byte code under the key (to a temporary name,
// then renamed over the old file). Failures leave the cache as it was.
void storeCompiledModule(AngelScript::asIScriptModule* module, const std::string& folder,
                         const CompiledModuleKey& key);

// Counts for tests: refusal lines printed so far in this process (at most a
// few are printed) and modules loaded from the cache.
int compiledModuleRefusalLines();
int compiledModulesLoaded();
void resetCompiledModuleCountsForTesting();
