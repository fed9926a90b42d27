#include "script/ScriptStringUtils.h"

#include <angelscript.h>

#include <cctype>
#include <cstring>
#include <string>

#include "script/ScriptArray.h"
#include "script/ScriptExceptions.h"

using namespace AngelScript;

std::uint32_t stringHashFNV1a(const std::string& text)
{
    std::uint32_t h = 2166136261u;
    for (const char* p = text.c_str(); *p; ++p) {
        h ^= static_cast<unsigned char>(*p);
        h *= 16777619u;
    }
    return h;
}

namespace {

bool isBlank(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

std::string join(const ScriptArray& parts, const std::string& separator)
{
    std::string out;
    unsigned n = parts.GetSize();
    for (unsigned i = 0; i < n; i++) {
        const auto* s = static_cast<const std::string*>(parts.At(i));
        if (!s)
            return out;
        out += *s;
        if (i + 1 < n)
            out += separator;
    }
    return out;
}

std::string trim(const std::string& text)
{
    std::size_t first = 0;
    while (first < text.size() && isBlank(static_cast<unsigned char>(text[first])))
        ++first;
    if (first == text.size())
        return std::string();
    std::size_t last = text.size();
    while (last > first && isBlank(static_cast<unsigned char>(text[last - 1])))
        --last;
    return text.substr(first, last - first);
}

void appendPart(ScriptArray* arr, const std::string& part)
{
    unsigned before = arr->GetSize();
    arr->Resize(1, 0xFFFFFFFFu);
    if (arr->GetSize() == before + 1)
        arr->SetValue(before, const_cast<std::string*>(&part));
}

ScriptArray* split(const std::string& separator, const std::string* self)
{
    asIScriptContext* ctx = asGetActiveContext();
    if (!ctx)
        return nullptr;
    asIScriptEngine* engine = ctx->GetEngine();
    asITypeInfo* type = engine->GetTypeInfoById(engine->GetTypeIdByDecl("array<string>"));
    ScriptArray* arr = ScriptArray::Make(type, 0);
    if (!arr)
        return nullptr;

    const std::string& s = *self;
    if (separator.empty()) {
        // An empty separator would be found at every offset: each byte is a part
        // (and the empty string one empty part).
        if (s.empty())
            appendPart(arr, s);
        for (char c : s)
            appendPart(arr, std::string(1, c));
        return arr;
    }

    int offset = 0;
    int p = static_cast<int>(s.find(separator, 0));
    while (p >= 0) {
        appendPart(arr, s.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(p - offset)));
        offset = p + static_cast<int>(separator.size());
        std::size_t next = s.find(separator, static_cast<std::size_t>(offset));
        p = next == std::string::npos ? -1 : static_cast<int>(next);
    }
    appendPart(arr, std::string(s.c_str() + offset));
    return arr;
}

std::string toUpper(const std::string* self)
{
    std::string out = *self;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string toLower(const std::string* self)
{
    std::string out = *self;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string replace(const std::string& from, const std::string& to, const std::string* self)
{
    std::string out = *self;
    if (from.empty())
        return out;
    std::size_t p = out.find(from, 0);
    while (p != std::string::npos) {
        out.replace(p, from.size(), to);
        p = out.find(from, p + to.size());
    }
    return out;
}

int getHash(const std::string* self) { return static_cast<int>(stringHashFNV1a(*self)); }

} // namespace

void RegisterStringUtilsBindings(asIScriptEngine* engine)
{
    engine->RegisterGlobalFunction("string join(const array<string> &in, const string &in)", asFUNCTION(join), asCALL_CDECL);
    engine->RegisterGlobalFunction("string trim(const string &in)", asFUNCTION(trim), asCALL_CDECL);
    engine->RegisterObjectMethod("string", "array<string>@ split(const string &in = \"\") const", asFUNCTION(split), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "string toUpper() const", asFUNCTION(toUpper), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "string toLower() const", asFUNCTION(toLower), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "string replace(const string &in, const string &in) const", asFUNCTION(replace), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "int getHash() const", asFUNCTION(getHash), asCALL_CDECL_OBJLAST);
}
