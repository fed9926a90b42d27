#include "script/ScriptStringUtils.h"

#include <angelscript.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "app/TextUtils.h"
#include "script/ScriptArray.h"
#include "data/ConfigFile.h"
#include "data/NameHash.h"
#include "script/ScriptExceptions.h"
#include "script/ScriptString.h"

using namespace AngelScript;

namespace {

// A copy of the text with room for its note, counted.
std::string copiedText(const std::string& text)
{
    std::string out;
    if (text.size() >= kScriptLongText)
        out.reserve(text.size() + kScriptTextNoteBytes);
    out = text;
    noteScriptText(out);
    return out;
}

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
    out.reserve(length + kScriptTextNoteBytes);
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

// The parts of the text between the separator's matches, left to right
// (an empty separator: each byte, and the empty text one empty part), in one
// array made at its full size: adding the parts one at a time costs a
// growth and a generic copy each.
ScriptArray* split(const std::string& separator, const std::string* self)
{
    asIScriptContext* ctx = asGetActiveContext();
    if (!ctx)
        return nullptr;
    asIScriptEngine* engine = ctx->GetEngine();
    asITypeInfo* type = engine->GetTypeInfoById(engine->GetTypeIdByDecl("array<string>"));
    const std::string& s = *self;
    std::size_t parts = 1;
    if (separator.empty())
        parts = s.empty() ? 1 : s.size();
    else
        for (std::size_t p = s.find(separator); p != std::string::npos; p = s.find(separator, p + separator.size()))
            ++parts;
    if (parts > 0xFFFFFFFFu) {
        raiseScriptException("Too large array size");
        return nullptr;
    }
    // The parts hold at most the text's bytes: they must fit the memory
    // budget beside it, as any other texts a script makes.
    if (!admitScriptText(s.size()))
        return nullptr;
    ScriptArray* arr = ScriptArray::Make(type, static_cast<unsigned>(parts));
    if (!arr)
        return nullptr;
    // A size refused (too large, or no memory) leaves the exception raised.
    if (arr->GetSize() != parts)
        return arr;
    // An element the engine could not make is null: the rest stay empty.
    auto fill = [&](unsigned index, std::size_t from, std::size_t length) {
        auto* part = static_cast<std::string*>(arr->At(index));
        if (!part) {
            raiseScriptException("Out of memory");
            return false;
        }
        const std::size_t taken = std::min(length, s.size() - from);
        if (taken >= kScriptLongText)
            part->reserve(taken + kScriptTextNoteBytes);
        part->assign(s, from, length);
        noteScriptText(*part);
        return true;
    };
    if (separator.empty()) {
        for (std::size_t i = 0; i < s.size(); ++i)
            if (!fill(unsigned(i), i, 1))
                break;
        return arr;
    }
    std::size_t offset = 0;
    unsigned index = 0;
    for (std::size_t p = s.find(separator); p != std::string::npos; p = s.find(separator, offset)) {
        if (!fill(index++, offset, p - offset))
            return arr;
        offset = p + separator.size();
    }
    fill(index, offset, std::string::npos);
    return arr;
}

std::string toUpper(const std::string* self)
{
    if (!admitScriptText(self->size()))
        return std::string();
    std::string out = copiedText(*self);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string toLower(const std::string* self)
{
    if (!admitScriptText(self->size()))
        return std::string();
    std::string out = copiedText(*self);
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
        return copiedText(*self);
    }
    // The result's length first: a long result must fit the memory budget.
    std::size_t length = self->size();
    for (std::size_t at = self->find(from); at != std::string::npos; at = self->find(from, at + from.size()))
        length += to.size() - from.size();
    if (!admitScriptText(std::max(length, self->size())))
        return std::string();
    std::string out = replaceAll(*self, from, to);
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
