/*
 * Reads the service's JSON replies within fixed bounds on nesting and on the number of values. A
 * scanner that allocates nothing goes over the text first, so a reply with too many values is
 * refused before the JsonCpp reader builds a tree from it. The same scanner finds a large array
 * member by position: the rest of the reply is then parsed without it, and its elements are handed
 * out one at a time as pieces of the original text. The small accessors after that read parsed
 * values and return a fallback, or a shared null, where the type does not fit.
 */
#include "web/JsonReply.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// A check of JSON text that builds nothing: it takes what the reader takes
// (comments, trailing commas, a byte order mark) and a little more (a number
// is any run of number characters; escapes are not checked), counts the
// values it passes and holds the nesting limit. Where it stops, the reader
// has stopped already, so the values it counted bound the reader's tree.
struct JsonScan
{
    // Both pointers refer into the caller's string, which must outlive the scan and stay
    // unchanged.
    const char* at;
    const char* end;
    size_t values = 0;
    // Stops (fails) at the value after this many.
    size_t valueLimit = static_cast<size_t>(-1);
    bool overLimit = false;

    JsonScan(const std::string& text, size_t begin = 0, size_t finish = std::string::npos)
        : at(text.data() + begin), end(text.data() + std::min(finish, text.size()))
    {
    }

    void space()
    {
        while (at < end) {
            const char c = *at;
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++at;
            } else if (c == '/' && end - at >= 2 && at[1] == '/') {
                at += 2;
                while (at < end && *at != '\n' && *at != '\r')
                    ++at;
            } else if (c == '/' && end - at >= 2 && at[1] == '*') {
                const char* p = at + 2;
                while (p + 1 < end && !(p[0] == '*' && p[1] == '/'))
                    ++p;
                if (p + 1 >= end)
                    return; // unclosed: the value that should follow is refused
                at = p + 2;
            } else {
                return;
            }
        }
    }
    // Must be called with `at` on the opening quote; on success `at` stands just after the closing
    // one.
    bool string()
    {
        for (++at; at < end; ++at) {
            if (*at == '\\') {
                // The character after a backslash is skipped unseen, so an escaped quote does not
                // end the string.
                if (++at == end)
                    return false;
            } else if (*at == '"') {
                ++at;
                return true;
            }
        }
        return false;
    }
    // Does not look at what follows the word: in "truex" the scan passes "true", and the caller
    // then refuses the "x", where it expects a comma, a closing bracket or the end.
    bool word(const char* text)
    {
        for (; *text; ++text, ++at)
            if (at == end || *at != *text)
                return false;
        return true;
    }
    static bool numberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }
    // One value at `depth` (the top level is 0), with the space before it.
    bool value(int depth)
    {
        space();
        if (at == end)
            return false;
        // Tested before counting, and flagged so that callers can tell this stop from bad syntax.
        // Containers count as values too: "[1,2]" holds three, so with a limit of 2 the scan stops
        // at the 2. Member names are not counted.
        if (values >= valueLimit) {
            overLimit = true;
            return false;
        }
        ++values;
        const char c = *at;
        if (c == '"')
            return string();
        if (c == 't')
            return word("true");
        if (c == 'f')
            return word("false");
        if (c == 'n')
            return word("null");
        if (c == '-' || (c >= '0' && c <= '9')) {
            while (at < end && numberChar(*at))
                ++at;
            return true;
        }
        if (c != '[' && c != '{')
            return false;
        // Also bounds the recursion of this function, since each level of nesting is one more
        // call.
        if (depth >= kMaxJsonDepth)
            return false;
        const char close = c == '[' ? ']' : '}';
        ++at;
        while (true) {
            space();
            if (at < end && *at == close) {
                ++at;
                return true; // empty, or after a trailing comma
            }
            if (c == '{') {
                if (at == end || *at != '"' || !string())
                    return false;
                space();
                if (at == end || *at != ':')
                    return false;
                ++at;
            }
            if (!value(depth + 1))
                return false;
            space();
            if (at == end)
                return false;
            if (*at == close) {
                ++at;
                return true;
            }
            if (*at != ',')
                return false;
            ++at;
        }
    }
    // A whole document: a byte order mark, one value, space to the end.
    bool document()
    {
        if (end - at >= 3 && std::memcmp(at, "\xEF\xBB\xBF", 3) == 0)
            at += 3;
        if (!value(0))
            return false;
        space();
        return at == end;
    }
};

// The text of a member name (the quoted string at [begin, end)) is `key`.
bool memberNameIs(const std::string& text, size_t begin, size_t end, const char* key)
{
    // Takes the quotes off: a name of four characters with its quotes leaves a view of two. The
    // range must come from a successful string() scan, so that both quotes are there.
    const std::string_view raw(text.data() + begin + 1, end - begin - 2);
    if (raw.find('\\') == std::string_view::npos)
        return raw == key;
    // Escaped: the reader's own decoding decides.
    Json::Value name;
    return parseJsonReply(text.substr(begin, end - begin), name) && name.isString() && name.asString() == key;
}

} // namespace

// Gives the half-open range of the array, brackets included. The range is empty unless the whole
// text scans as one object and the last member called `key` is an array.
JsonSpan findJsonArrayMember(const std::string& text, const char* key)
{
    JsonSpan found;
    JsonScan scan(text);
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0)
        scan.at += 3;
    scan.space();
    if (scan.at == scan.end || *scan.at != '{')
        return JsonSpan();
    ++scan.at;
    bool last = false;
    while (true) {
        scan.space();
        if (scan.at < scan.end && *scan.at == '}') {
            ++scan.at;
            break;
        }
        if (scan.at == scan.end || *scan.at != '"')
            return JsonSpan();
        const size_t nameBegin = size_t(scan.at - text.data());
        if (!scan.string())
            return JsonSpan();
        const size_t nameEnd = size_t(scan.at - text.data());
        scan.space();
        if (scan.at == scan.end || *scan.at != ':')
            return JsonSpan();
        ++scan.at;
        scan.space();
        const size_t valueBegin = size_t(scan.at - text.data());
        // Depth 1, because the value lies inside the top object; the nesting limit then falls
        // where it would in a scan of the whole document. No value limit is set on this scan, so
        // the array may be long.
        if (!scan.value(1))
            return JsonSpan();
        // With repeated names the last one counts, as it does in the reader. {"a":[1],"a":2}
        // therefore gives no range, because the later "a" is not an array.
        if (memberNameIs(text, nameBegin, nameEnd, key)) {
            last = text[valueBegin] == '[';
            found = JsonSpan{valueBegin, size_t(scan.at - text.data())};
        }
        scan.space();
        if (scan.at < scan.end && *scan.at == ',') {
            ++scan.at;
            continue;
        }
        if (scan.at < scan.end && *scan.at == '}') {
            ++scan.at;
            break;
        }
        return JsonSpan();
    }
    scan.space();
    if (scan.at != scan.end || !last)
        return JsonSpan();
    return found;
}

bool parseJsonReplyApartFrom(const std::string& text, const char* key, Json::Value& value, JsonSpan& list,
                             std::string* error)
{
    list = findJsonArrayMember(text, key);
    if (list.empty())
        return parseJsonReply(text, value, error);
    // With the key "list", {"n":2,"list":[5,6]} has the range 14 to 19 and is parsed as
    // {"n":2,"list":[]}. The elements taken out do not count towards kMaxJsonValues.
    return parseJsonReply(text.substr(0, list.begin) + "[]" + text.substr(list.end), value, error);
}

// The range must come from this same text. Each view points into the text and is valid only as
// long as it is. Malformed content ends the walk without a report, after the elements before it
// have been visited.
void forEachJsonElement(const std::string& text, JsonSpan list, const std::function<void(std::string_view)>& visit)
{
    if (list.empty())
        return;
    JsonScan scan(text, list.begin, list.end);
    if (scan.at == scan.end || *scan.at != '[')
        return;
    ++scan.at;
    while (true) {
        scan.space();
        if (scan.at == scan.end || *scan.at == ']')
            return;
        const char* first = scan.at;
        // Depth 2: an element lies in an array that lies in the top object.
        if (!scan.value(2))
            return;
        visit(std::string_view(first, size_t(scan.at - first)));
        scan.space();
        if (scan.at == scan.end || *scan.at != ',')
            return;
        ++scan.at;
    }
}

bool parseJsonReply(const std::string& text, Json::Value& value, std::string* error)
{
    value = Json::Value();
    {
        JsonScan scan(text);
        scan.valueLimit = kMaxJsonValues;
        // Only the value count decides here. Other scan failures go on to the reader, which gives
        // the verdict and the error message.
        if (!scan.document() && scan.overLimit) {
            if (error)
                *error = "more than " + std::to_string(kMaxJsonValues) + " values";
            return false;
        }
    }
    Json::CharReaderBuilder builder;
    // The scanner uses the same nesting limit, so the two must be changed together.
    builder["stackLimit"] = kMaxJsonDepth;
    builder["collectComments"] = false;
    builder["failIfExtra"] = true;
    builder["rejectDupKeys"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    bool ok = false;
    try {
        ok = reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    } catch (const std::exception& e) {
        // The reader throws when the nesting limit is passed.
        errors = e.what();
        ok = false;
    }
    if (!ok) {
        // The reader may have built part of a tree before it failed; callers get a null value
        // instead.
        value = Json::Value();
        if (error)
            *error = errors.empty() ? std::string("not JSON") : errors;
    }
    return ok;
}

// A miss returns a shared null instead of creating the member, so lookups can be chained through
// absent members. A found member is a reference into `value` and lasts no longer than it.
const Json::Value& jsonMember(const Json::Value& value, const char* key)
{
    static const Json::Value null;
    if (!value.isObject())
        return null;
    const Json::Value* member = value.find(key, key + std::char_traits<char>::length(key));
    return member ? *member : null;
}

// Numbers are not converted to text; they give the fallback, like null, arrays and objects.
std::string jsonText(const Json::Value& value, const std::string& fallback)
{
    if (value.isString())
        return value.asString();
    if (value.isBool())
        return value.asBool() ? "true" : "false";
    return fallback;
}

s64 jsonInteger(const Json::Value& value, s64 fallback)
{
    if (value.isInt64())
        return value.asInt64();
    if (value.isUInt64())
        return static_cast<s64>(value.asUInt64()); // above the s64 range: its low bits
    if (value.isDouble()) {
        const double d = value.asDouble();
        // Converting a double outside the s64 range is undefined, so the bounds stay just inside
        // about 9.22e18, and infinities and NaN give the fallback. The fraction is cut towards
        // zero: 2.7 gives 2 and -2.7 gives -2.
        if (std::isfinite(d) && d > -9.2e18 && d < 9.2e18)
            return static_cast<s64>(d);
        return fallback;
    }
    if (value.isBool())
        return value.asBool() ? 1 : 0;
    return fallback;
}

f64 jsonReal(const Json::Value& value, f64 fallback)
{
    if (value.isNumeric() || value.isBool())
        return value.asDouble();
    return fallback;
}

// Strings are judged by length alone, so "0" and "false" are true; null is false, and so are empty
// arrays and objects.
bool jsonTruth(const Json::Value& value)
{
    switch (value.type()) {
    case Json::booleanValue:
        return value.asBool();
    case Json::intValue:
        return value.asInt64() != 0;
    case Json::uintValue:
        return value.asUInt64() != 0;
    case Json::realValue:
        return value.asDouble() != 0.0;
    case Json::stringValue:
        return !value.asString().empty();
    case Json::arrayValue:
    case Json::objectValue:
        return value.size() != 0;
    default:
        return false;
    }
}

std::string writeCompactJson(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value) + "\n";
}
