#pragma once
// Reading the web service's JSON replies as hostile input: the text is parsed
// with a nesting limit and never throws, and every value is checked for its
// type before use. A value of the wrong type reads as the default.
#include <json/value.h>

#include <string>

#include "app/CoreTypes.h"

// Deepest nesting of arrays and objects a reply may have.
inline constexpr int kMaxJsonDepth = 64;

// Parses `text` into `value`; false (value null, `error` set) when it is no
// JSON, nests deeper than kMaxJsonDepth or has trailing garbage.
bool parseJsonReply(const std::string& text, Json::Value& value, std::string* error = nullptr);

// The member `key` of an object, or null (also when `value` is no object).
const Json::Value& jsonMember(const Json::Value& value, const char* key);
// A string value's text; booleans read "true"/"false"; anything else `fallback`.
std::string jsonText(const Json::Value& value, const std::string& fallback = std::string());
// A number that fits an s64 (whole, or a real cut towards zero), else `fallback`.
s64 jsonInteger(const Json::Value& value, s64 fallback = 0);
// A number or boolean as a real, else `fallback`.
f64 jsonReal(const Json::Value& value, f64 fallback = 0.0);
// The service's truth rule: true, a number other than 0, a non-empty string,
// a non-empty array or object; null, false, 0, "" and empty containers are false.
bool jsonTruth(const Json::Value& value);
// Compact JSON: no whitespace, members in ascending byte order of their keys,
// a final line feed.
std::string writeCompactJson(const Json::Value& value);
