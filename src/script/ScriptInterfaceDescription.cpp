/*
 * Writes the script interface that is registered with the engine as plain text files: object
 * types, global functions, typedefs, enums, global variables and hooks.
 * SaveScriptInterfaceDescription prepares the standard folder, announces the export and hands over
 * to WriteScriptInterfaceDescription, which builds the common heading and lets writeObjectTypes
 * and writeGlobals walk the engine's lists by index. Each output file has its own stream, opened
 * with truncation, so a new export replaces the old text. Stream state doubles as error handling:
 * a missing declaration fails the stream it was meant for, and later writes to that stream have no
 * effect.
 */
#include "script/ScriptInterfaceDescription.h"

#include <angelscript.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "console/Console.h"
#include "script/ScriptHostSettings.h"

using namespace AngelScript;

namespace {

// An absent text puts the stream into its failed state, so the rest of that
// one file stays unwritten.
struct Text
{
    // Not owned; the wrapper is made inside the output expression and must not outlive the
    // engine's string.
    const char* value;
};
// The wrapper type is what selects this operator: a bare const char* would go to the standard one,
// for which a null pointer is not allowed.
std::ostream& operator<<(std::ostream& out, Text text)
{
    // An unformatted write, so a width or fill set on the stream does not touch the text.
    if (text.value)
        out.write(text.value, std::streamsize(std::char_traits<char>::length(text.value)));
    else
        out.setstate(std::ios::badbit);
    return out;
}

// The result also becomes a file name in writeObjectTypes: a type T in namespace N gives "N::T",
// and one in the default namespace just "T".
std::string fullTypeName(const asITypeInfo& type)
{
    std::string name;
    const char* ns = type.GetNamespace();
    if (ns && *ns)
        name = std::string(ns) + "::";
    const char* own = type.GetName();
    return own ? name + own : name;
}

// Null and the empty string both mean the default namespace and give no prefix.
std::string namespacePrefix(const char* ns) { return ns && *ns ? std::string(ns) + "::" : std::string(); }

// The namespace and the engine's declaration of a type. The engine already
// qualifies a type outside the default namespace, so the prefix is written
// only where the declaration does not begin with it.
std::string typeText(asIScriptEngine& engine, const asITypeInfo& type, bool& absent)
{
    // The engine returns a temporary string, so it is copied into `text` below before it is used
    // further.
    const char* declaration = engine.GetTypeDeclaration(type.GetTypeId(), false);
    absent = declaration == nullptr;
    if (absent)
        return {};
    const std::string prefix = namespacePrefix(type.GetNamespace());
    const std::string text(declaration);
    // With the namespace N, "T" becomes "N::T", while "N::T" stays as it is. An empty prefix
    // matches at position 0 of any text, so types of the default namespace come back unchanged.
    return text.rfind(prefix, 0) == 0 ? text : prefix + text;
}

// "<constructor>" and the declaration's parameter part.
std::string constructorText(const asIScriptFunction* function)
{
    // The flags leave out the object name and the namespace but keep the parameter names.
    const char* declaration = function ? function->GetDeclaration(false, false, true) : nullptr;
    if (!declaration)
        return {};
    std::string text(declaration);
    size_t open = text.find('(');
    // Everything before the first parenthesis is replaced, so the engine's internal name and
    // return type vanish: "T@ f(int x)" becomes "<constructor>(int x)". A missing declaration has
    // already returned an empty text, which the callers write as an empty line without failing
    // their streams.
    return "<constructor>" + (open == std::string::npos ? std::string() : text.substr(open));
}

// One line with a typedef's or enum's type text; false for an absent entry.
bool writeTypeLine(std::ostream& out, asIScriptEngine& engine, const asITypeInfo* type)
{
    // Starts as true for a null type, for which typeText is not called; otherwise typeText
    // overwrites it.
    bool absent = type == nullptr;
    const std::string text = type ? typeText(engine, *type, absent) : std::string();
    if (absent)
        out.setstate(std::ios::badbit);
    out << text << "\n";
    // Reports only whether the entry exists. A type without a declaration has failed the stream
    // but still returns true, so the caller's loop runs on with nothing more being written.
    return type != nullptr;
}

// Writes each type twice: indented into the shared Objects.txt and flush left into a file of its
// own. The folder's Objects subfolder must exist beforehand, since opening a stream does not
// create directories.
void writeObjectTypes(asIScriptEngine& engine, const std::string& folder, const std::string& heading)
{
    std::ofstream all(folder + "Objects.txt", std::ios::trunc);
    all << heading << "-- OBJECT TYPES --\n\n";
    for (asUINT t = 0; t < engine.GetObjectTypeCount(); ++t) {
        asITypeInfo* type = engine.GetObjectTypeByIndex(t);
        // A missing type is skipped here, whereas the typedef and enum lists end at a missing
        // entry.
        if (!type)
            continue;
        const std::string name = fullTypeName(*type);
        all << name << "\n";
        // Opened anew for each type, so a failure in one type's file does not carry over to the
        // next. The shared stream `all` lives through the whole loop and stays failed once a
        // declaration was missing.
        std::ofstream own(folder + "Objects/" + name + ".txt", std::ios::trunc);
        own << heading << "-- CLASS '" << name << "' --\n\n";

        for (asUINT p = 0; p < type->GetPropertyCount(); ++p) {
            const char* declaration = type->GetPropertyDeclaration(p, false);
            // A null declaration fails both streams: Objects.txt ends at this point, and so does
            // this type's own file.
            all << "\t" << Text{declaration} << "\n";
            own << Text{declaration} << "\n";
        }
        // Separates the properties from the constructors and methods in the type's own file, and
        // leaves no stray blank line when there are no properties.
        if (type->GetPropertyCount() > 0)
            own << "\n";
        for (asUINT b = 0; b < type->GetBehaviourCount(); ++b) {
            asEBehaviours kind;
            asIScriptFunction* behaviour = type->GetBehaviourByIndex(b, &kind);
            // The behaviour list also holds destructors, reference counting and the like; only
            // plain constructors are of use to a script writer.
            if (kind != asBEHAVE_CONSTRUCT)
                continue;
            const std::string text = constructorText(behaviour);
            all << "\t" << text << "\n";
            own << text << "\n";
        }
        // Reference types are created through factories instead of constructors. Scripts call both
        // in the same way, so they get the same "<constructor>" form.
        for (asUINT f = 0; f < type->GetFactoryCount(); ++f) {
            const std::string text = constructorText(type->GetFactoryByIndex(f));
            all << "\t" << text << "\n";
            own << text << "\n";
        }
        for (asUINT m = 0; m < type->GetMethodCount(); ++m) {
            asIScriptFunction* method = type->GetMethodByIndex(m, true);
            const char* declaration = method ? method->GetDeclaration(false, false, true) : nullptr;
            all << "\t" << Text{declaration} << "\n";
            own << Text{declaration} << "\n";
        }
        all << "\n";
    }
}

// Every block below has its own stream, which is flushed and closed at the end of the block; a
// list that breaks off therefore leaves the next files unaffected.
void writeGlobals(asIScriptEngine& engine, const std::string& folder, const std::string& heading,
                  const std::set<std::string>& hooks)
{
    {
        std::ofstream out(folder + "Functions.txt", std::ios::trunc);
        out << heading << "-- GLOBAL FUNCTIONS --\n\n";
        for (asUINT i = 0; i < engine.GetGlobalFunctionCount(); ++i) {
            asIScriptFunction* function = engine.GetGlobalFunctionByIndex(i);
            // Unlike the methods above, functions are written with their namespace, since no type
            // heading supplies the context. A null function fails the stream and ends the file's
            // text there.
            out << Text{function ? function->GetDeclaration(true, true, true) : nullptr} << "\n";
        }
    }
    {
        std::ofstream out(folder + "TypeDefs.txt", std::ios::trunc);
        out << heading << "-- GLOBAL TYPEDEFS --\n\n";
        for (asUINT i = 0; i < engine.GetTypedefCount(); ++i) {
            asITypeInfo* type = engine.GetTypedefByIndex(i);
            // Leaving the loop loses nothing, because the null entry has already failed the
            // stream.
            if (!writeTypeLine(out, engine, type))
                break;
        }
    }
    {
        std::ofstream out(folder + "Enums.txt", std::ios::trunc);
        out << heading << "-- GLOBAL ENUMS --\n\n";
        for (asUINT i = 0; i < engine.GetEnumCount(); ++i) {
            asITypeInfo* type = engine.GetEnumByIndex(i);
            // This exit also guards the loop below, which dereferences `type`.
            if (!writeTypeLine(out, engine, type))
                break;
            for (asUINT v = 0; v < type->GetEnumValueCount(); ++v) {
                int value = 0;
                // Only the names of the enum's values are written; the number the engine returns
                // with them is not.
                out << "\t" << Text{type->GetEnumValueByIndex(v, &value)} << "\n";
            }
            out << "\n";
        }
    }
    {
        std::ofstream out(folder + "Variables.txt", std::ios::trunc);
        out << heading << "-- GLOBAL VARIABLES --\n\n";
        for (asUINT i = 0; i < engine.GetGlobalPropertyCount(); ++i) {
            // The defaults cover an index for which the engine fills in nothing: the null name
            // then fails the stream instead of being read.
            const char* name = nullptr;
            const char* ns = nullptr;
            int typeId = 0;
            engine.GetGlobalPropertyByIndex(i, &name, &ns, &typeId);
            // The namespace stands before the type, not before the name: an int x in namespace N
            // is written as "N::int x".
            out << namespacePrefix(ns) << Text{engine.GetTypeDeclaration(typeId, false)} << " " << Text{name} << "\n";
        }
    }
    {
        std::ofstream out(folder + "Hooks.txt", std::ios::trunc);
        out << heading << "-- ENGINE HOOKS --\n\n";
        // The set iterates in sorted order without duplicates, so the file is ordered by
        // declaration text, return type first, and not by hook number.
        for (const std::string& hook : hooks)
            out << hook << "\n";
    }
}

} // namespace

// `folder` is used as a bare prefix and must end with a slash: "out/" gives "out/Objects.txt",
// while "out" would give "outObjects.txt". Only the Objects subfolder is created here, so the
// folder itself must already exist.
void WriteScriptInterfaceDescription(asIScriptEngine& engine, const std::set<std::string>& hooks, u32 buildNumber,
                                     const std::string& folder)
{
    ::mkdir((folder + "Objects").c_str(), 0777);
    // For build 7 this reads "--- SCRIPT INTERFACE FOR BUILD 7 ---". It ends with one line break,
    // so each file's own title follows directly below.
    const std::string heading = "--- SCRIPT INTERFACE FOR BUILD " + std::to_string(buildNumber) + " ---\n";
    writeObjectTypes(engine, folder, heading);
    writeGlobals(engine, folder, heading, hooks);
}

void SaveScriptInterfaceDescription(asIScriptEngine& engine, const std::set<std::string>& hooks)
{
    ::mkdir(kScriptInterfaceFolder, 0777);
    // Without the manual's folder beside the data (its parent is never
    // made) nothing can be written, so nothing is announced either.
    struct stat folder {};
    // The result of mkdir cannot decide this, because it also reports an error when the folder is
    // already there. The check on the file type rules out a plain file of that name.
    if (::stat(kScriptInterfaceFolder, &folder) != 0 || !S_ISDIR(folder.st_mode))
        return;
    CConsole* console = getConsole();
    // The console is used only while a world exists; otherwise the notice goes to standard output,
    // flushed so that it appears before the writing starts.
    if (scriptWorldExists() && console) {
        console->printfDefault("Saving script bindings to %s", kScriptInterfaceFolder);
    } else {
        std::printf("Saving script bindings to %s\n", kScriptInterfaceFolder);
        std::fflush(stdout);
    }
    WriteScriptInterfaceDescription(engine, hooks, scriptGameBuildNumber(), kScriptInterfaceFolder);
}
