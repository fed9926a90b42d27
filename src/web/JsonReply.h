#pragma once
// Reading the web service's JSON replies as hostile input: the text is parsed
// with a nesting limit and never throws, and every value is checked for its
// type before use. A value of the wrong type reads as the default.
#include <json/value.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "app/CoreTypes.h"

// Deepest nesting of arrays and objects a reply may have.
inline constexpr int kMaxJsonDepth = 64;

// Values (each scalar, array and object) a reply parsed in one piece may
// hold: its tree costs about a hundred bytes a value, so a few megabytes of
// "0," would otherwise become hundreds of megabytes for a moment. A long
// list is read one element at a time instead (parseJsonReplyApartFrom).
inline constexpr size_t kMaxJsonValues = 100000;

// Parses `text` into `value`; false (value null, `error` set) when it is no
// JSON, nests deeper than kMaxJsonDepth, holds more than kMaxJsonValues
// values or has trailing garbage.
bool parseJsonReply(const std::string& text, Json::Value& value, std::string* error = nullptr);

// Where a value lies in a reply's text (begin == end: nowhere).
struct JsonSpan
{
    size_t begin = 0;
    size_t end = 0;
    bool empty() const { return begin == end; }
};
// The text of the array that is the value of the top-level object's member
// `key` (its last occurrence, as the parser keeps it); empty when the text
// is not well formed, is no object, lacks the member or its value is no array.
JsonSpan findJsonArrayMember(const std::string& text, const char* key);
// Parses `text` as parseJsonReply does, with the value of the member `key`
// (see findJsonArrayMember) read as an empty array; `list` gets where that
// array lies, for forEachJsonElement.
bool parseJsonReplyApartFrom(const std::string& text, const char* key, Json::Value& value, JsonSpan& list,
                             std::string* error = nullptr);
// Calls `visit` with the text of each element of the array at `list` in
// `text`, in order (nothing when `list` is empty).
void forEachJsonElement(const std::string& text, JsonSpan list, const std::function<void(std::string_view)>& visit);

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
