#pragma once
// String utilities for scripts: join, trim, split, toUpper, toLower, replace, getHash.
#include <cstdint>
#include <string>

namespace AngelScript { class asIScriptEngine; }

void RegisterStringUtilsBindings(AngelScript::asIScriptEngine* engine);

// 32-bit FNV-1a over the bytes up to the first zero byte.
std::uint32_t stringHashFNV1a(const std::string& text);
