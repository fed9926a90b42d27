#include "script/ScriptStringUtils.h"

#include <angelscript.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "script/ScriptArray.h"
#include "data/ConfigFile.h"
#include "data/NameHash.h"
#include "script/ScriptExceptions.h"
#include "script/ScriptString.h"

using namespace AngelScript;

namespace {

std::string join(const ScriptArray& parts, const std::string& separator)
{
    std::string out;
    unsigned n = parts.GetSize();
    // The whole length first: a long result must fit the memory budget.
    std::size_t length = 0;
    for (unsigned i = 0; i < n; i++)
        if (const auto* s = static_cast<const std::string*>(parts.At(i)))
            length += s->size() + (i + 1 < n ? separator.size() : 0);
    if (!admitScriptText(length))
        return out;
    out.reserve(length);
    for (unsigned i = 0; i < n; i++) {
        const auto* s = static_cast<const std::string*>(parts.At(i));
        if (!s)
            return out;
        out += *s;
        if (i + 1 < n)
            out += separator;
    }
    noteScriptText(out);
    return out;
}

// White space: blank, tab, line feed, vertical tab, form feed, carriage return.
std::string trim(const std::string& text)
{
    if (!admitScriptText(text.size()))
        return std::string();
    std::string out = text;
    ConfigFile::trim(out);
    noteScriptText(out);
    return out;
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
    if (!admitScriptText(self->size()))
        return std::string();
    std::string out = *self;
    noteScriptText(out);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string toLower(const std::string* self)
{
    if (!admitScriptText(self->size()))
        return std::string();
    std::string out = *self;
    noteScriptText(out);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string replace(const std::string& from, const std::string& to, const std::string* self)
{
    if (from.empty()) {
        if (!admitScriptText(self->size()))
            return std::string();
        std::string out = *self;
        noteScriptText(out);
        return out;
    }
    // The result's length first: a long result must fit the memory budget.
    std::size_t length = self->size();
    for (std::size_t at = self->find(from); at != std::string::npos; at = self->find(from, at + from.size()))
        length += to.size() - from.size();
    if (!admitScriptText(std::max(length, self->size())))
        return std::string();
    std::string out = *self;
    std::size_t p = out.find(from, 0);
    while (p != std::string::npos) {
        out.replace(p, from.size(), to);
        p = out.find(from, p + to.size());
    }
    noteScriptText(out);
    return out;
}

int getHash(const std::string* self) { return static_cast<int>(NameHash(*self)); }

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
