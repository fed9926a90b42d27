#include "web/JsonReply.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cmath>
#include <memory>

bool parseJsonReply(const std::string& text, Json::Value& value, std::string* error)
{
    value = Json::Value();
    Json::CharReaderBuilder builder;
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
        value = Json::Value();
        if (error)
            *error = errors.empty() ? std::string("not JSON") : errors;
    }
    return ok;
}

const Json::Value& jsonMember(const Json::Value& value, const char* key)
{
    static const Json::Value null;
    if (!value.isObject())
        return null;
    const Json::Value* member = value.find(key, key + std::char_traits<char>::length(key));
    return member ? *member : null;
}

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
