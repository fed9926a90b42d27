#pragma once
#include <string>
#include <string_view>

// The key of a script path: the lower-cased file name without its last three
// characters (".as") when the path holds a '.'. Files, cached sources and
// received sources are matched by it.
std::string ScriptKeyFromPath(std::string_view path);

// Enters a script name, include key or defined word in the hashed-string
// table, so that it can travel as its hash.
void registerScriptNameHash(const std::string& name);
