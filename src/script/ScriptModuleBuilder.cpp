/*
 * Turns a root script and its includes into a built engine module, then answers lookups for the
 * metadata found on the way. Calls go BeginModule, AddDefine where wanted, AddFile, then Compile,
 * which fills the lookup tables when the build succeeds. For each file, LoadSection settles the
 * conditional blocks, gathers includes and metadata, stores the result and only then descends into
 * the includes. The passes share one text buffer that a nested load replaces, so a file must be
 * finished before its includes start. What the two passes consume is blanked, not deleted, so
 * offsets and line numbers hold.
 */
#include "script/ScriptModuleBuilder.h"

#include <angelscript.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "data/DataFolderPath.h"
#include "app/ScriptOrigin.h"
#include "data/FileMatcher.h"
#include "script/ScriptKey.h"
#include "script/ScriptLengthRewrite.h"
#include "script/ScriptManager.h"
#include "script/ScriptNesting.h"
#include "script/ScriptPropertyViews.h"
#include "script/ScriptSource.h"

using namespace AngelScript;

CScriptModuleBuilder::CScriptModuleBuilder(CScriptManager& manager)
    : manager(manager)
{
}

// Has to succeed before AddFile or Compile, which both fail without a module. Gives 0 on success
// and -1 for a null engine or when the engine returns no module; a null engine leaves the
// builder's present state untouched.
int CScriptModuleBuilder::BeginModule(asIScriptEngine* newEngine, const std::string& moduleName)
{
    if (!newEngine)
        return -1;
    engine = newEngine;
    engine->DiscardModule(moduleName.c_str());
    module = engine->GetModule(moduleName.c_str(), asGM_ALWAYS_CREATE);
    if (!module)
        return -1;
    // Forgetting the paths lets files that the previous module used be loaded again for this one.
    // The defined words are not cleared here: those added earlier, by AddDefine or by a script's
    // own #define, still hold for the next module.
    includedPaths.clear();
    sections.clear();
    rootSource = nullptr;
    currentClass.clear();
    currentNamespace.clear();
    metadataDeclarations.clear();
    typeMetadata.clear();
    functionMetadata.clear();
    variableMetadata.clear();
    return 0;
}

void CScriptModuleBuilder::AddDefine(const std::string& word) { definedWords.insert(word); }

bool CScriptModuleBuilder::IsDefined(const std::string& word) const { return definedWords.count(word) != 0; }

// True only the first time a path is given. Paths are compared as plain text, so two spellings of
// one file count as two paths unless the caller brings them to one form first.
bool CScriptModuleBuilder::MarkIncluded(const std::string& path) { return includedPaths.insert(path).second; }

// Gives 0 for a path already marked, 1 after a load and a negative value on failure. The path is
// marked before loading, so a script that includes itself finds its own path taken. The mark stays
// even if the load fails.
int CScriptModuleBuilder::AddFile(const std::string& path)
{
    if (!MarkIncluded(path))
        return 0;
    int r = LoadSection(path);
    return r < 0 ? r : 1;
}

// Comments and string literals come back as single tokens, so a '#', a brace or a bracket inside
// them is never taken for code. Callers pass a position before the end of the text; at the end the
// length would be 0 and their loops would not advance.
int CScriptModuleBuilder::token(size_t pos, size_t& length, int* tokenClass) const
{
    asUINT len = 0;
    asETokenClass t = engine->ParseToken(text.c_str() + pos, text.size() - pos, &len);
    if (len == 0)
        len = 1; // never stall on a token the tokenizer cannot size
    // Keeps pos + length within the text, so loops stop exactly at its end and a later substr
    // never starts beyond it.
    length = std::min<size_t>(len, text.size() - pos);
    if (tokenClass)
        *tokenClass = t;
    return t;
}

// Works on the half-open range from..to. Newlines survive so that the engine's messages still name
// the right line: "#if A" and its newline become five spaces and the newline.
void CScriptModuleBuilder::blank(size_t from, size_t to)
{
    to = std::min(to, text.size());
    for (size_t i = from; i < to; ++i)
        if (text[i] != '\n')
            text[i] = ' ';
}

// Gives a negative value on failure and 0 otherwise, also when the fallback search leads to a file
// that is already loaded. It does not mark the path it is given; AddFile and loadIncludes do that
// before calling.
int CScriptModuleBuilder::LoadSection(const std::string& path)
{
    if (!engine || !module)
        return -1;
    // Only regular files are read: a folder opens as a stream but throws on
    // the first read.
    auto openRegular = [](std::ifstream& stream, const std::string& name) {
        struct stat st {};
        if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            stream.open(name, std::ios::binary);
    };
    std::ifstream file;
    openRegular(file, path);
    if (!file.is_open()) {
        // Only the content comes from the file found by the search. The section name, the engine
        // messages and the source record go on using the path that was asked for.
        CFileMatcher matcher;
        matcher.search(path);
        std::string found = matcher.getFirst();
        // The file found stands for the path: a file already loaded under
        // its own name (or through another path) is not loaded again.
        if (!found.empty() && found != path && !MarkIncluded(found))
            return 0;
        if (!found.empty())
            openRegular(file, found);
    }
    if (!file.is_open()) {
        std::string message = "Failed to open script file '\\" + path + "'";
        engine->WriteMessage(path.c_str(), 0, 0, asMSGTYPE_ERROR, message.c_str());
        return -1;
    }
    file.seekg(0, std::ios::end);
    std::streamoff size = file.tellg();
    // Also catches the -1 that tellg gives on failure. Files of up to two bytes fail here too,
    // with no message of their own.
    if (size <= 2)
        return -1;
    file.seekg(0, std::ios::beg);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (content.empty()) {
        std::string message = "Failed to load script file '" + path + "'";
        engine->WriteMessage(path.c_str(), 0, 0, asMSGTYPE_ERROR, message.c_str());
        return -1;
    }
    text = std::move(content);

    std::vector<std::string> includes;
    // The order matters: excluded blocks must be blank before the second pass, or it would load
    // includes and record metadata from code that is switched off. The length rewrite comes last
    // and sees text without those directives and blocks.
    firstPass();
    secondPass(includes);
    RewriteLengthCalls(engine, text, path);

    // The module then keeps its own copy of each section, so Compile can drop the builder's texts
    // after the build.
    engine->SetEngineProperty(asEP_COPY_SCRIPT_SECTIONS, true);
    // The section goes to the module at the build, which a module loaded
    // from the cache of compiled modules does without.
    if (!CheckScriptNesting(engine, path, text))
        return -1;
    // Reached only when the nesting check accepts the processed text, so code cut by a condition
    // does not count towards it. Includes are loaded later, so a file stands before the files it
    // includes.
    sections.push_back(ScriptSectionText{path, text});

    std::string key = ScriptKeyFromPath(path);
    CScriptSource& record = manager.sourceFor(key);
    // Drops what an earlier load left under this key, its include list above all. The reference
    // stays in use while nested loads ask the manager for more records, so sourceFor must return
    // references that remain valid as records are added.
    record = CScriptSource{};
    record.name = key;
    record.text = text;
    // A snapshot of the words known after this file's own directives, with those carried over from
    // files loaded earlier. Words defined by its includes come later and are not in it.
    record.definedWords = definedWords;
    // The first section stored after BeginModule becomes the root, whose record gathers the
    // includes of the whole tree.
    if (!rootSource)
        rootSource = &record;

    return loadIncludes(path, includes, record);
}

int CScriptModuleBuilder::loadIncludes(const std::string& path, const std::vector<std::string>& includes,
                                       CScriptSource& record)
{
    // The separator is kept: "scripts/ai/npc.as" gives "scripts/ai/", and a path without a folder
    // gives empty text.
    size_t sep = path.find_last_of("/\\");
    std::string directory = sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
    for (const std::string& name : includes) {
        std::string includePath;
        // The second pass queues only names of three or more characters, so name[0] exists. A
        // leading slash means the path is not relative to the including file: "/scripts/a.as"
        // becomes "scripts/a.as".
        if (name[0] == '/' || name[0] == '\\') {
            includePath = name.substr(1);
        } else if (name.find("..") != std::string::npos) {
            // Worked out to its plain form, so that a file reached through
            // "dir/../dir/x.as" is the same include as "dir/x.as" and a file
            // including itself that way is loaded once, not without end.
            std::string joined = directory + name;
            std::replace(joined.begin(), joined.end(), '\\', '/');
            // From "scripts/ai/", the include "../util.as" joins to "scripts/ai/../util.as" and
            // comes out as "scripts/util.as", the form that MarkIncluded then compares.
            includePath = std::filesystem::path(joined).lexically_normal().generic_string();
        } else {
            std::string pattern = name;
            // "npc" is searched as "npc.as", while "npc.inc" is searched as written.
            if (pattern.find('.') == std::string::npos)
                pattern += ".as";
            CFileMatcher matcher;
            matcher.search(pattern);
            includePath = matcher.getFirst();
            // A result of one character or none counts as not found. The return of 0 lets the
            // build go on, but the names after this one in the same file are not loaded either.
            if (includePath.size() <= 1) {
                std::printf("WARNING: Could not find script include file: %s (in %s)", name.c_str(), path.c_str());
                std::fflush(stdout);
                return 0;
            }
        }
        // A script reads only data and mod files: an include that climbs
        // out of both (or names an absolute path) fails the build unread.
        if (!staysInDataOrModsFolder(includePath)) {
            std::string message = "Refused script include '" + name + "': outside the data and mods folders";
            engine->WriteMessage(path.c_str(), 0, 0, asMSGTYPE_ERROR, message.c_str());
            return -1;
        }
        int r = 0;
        // Marking before loading ends circular includes: when A includes B and B includes A, the
        // second visit to A finds it marked. An include that is already marked leaves r at 0 and
        // counts as a success.
        if (MarkIncluded(includePath)) {
            r = LoadSection(includePath);
            if (r >= 0)
                r = 1;
        }
        // Recorded even when the file was loaded before, so each record lists its direct includes
        // in full. If the root includes B and B includes C, B's record gets C and the root's
        // record gets both.
        std::string key = ScriptKeyFromPath(includePath);
        record.includes.insert(key);
        if (rootSource)
            rootSource->includes.insert(key);
        if (r < 0)
            return r;
    }
    return 0;
}

// Conditional compilation and defines.
void CScriptModuleBuilder::firstPass()
{
    // Counts the kept conditions still waiting for their #endif. An #endif that arrives with none
    // open is left in the text.
    int depth = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t len;
        int t = token(pos, len);
        // A '#' that is the last character starts no directive; the test also keeps wordPos inside
        // the text.
        if (!(t == asTC_UNKNOWN && text[pos] == '#' && pos + 1 < text.size())) {
            pos += len;
            continue;
        }
        size_t start = pos;
        size_t wordPos = pos + 1;
        size_t wordLen;
        token(wordPos, wordLen);
        std::string word = text.substr(wordPos, wordLen);
        if (word == "if" || word == "ifdef" || word == "ifndef" || word == "define") {
            size_t p = wordPos + wordLen;
            if (p >= text.size()) {
                pos = p;
                continue;
            }
            size_t l;
            int tc = token(p, l);
            if (tc == asTC_WHITESPACE) {
                p += l;
                if (p >= text.size()) {
                    pos = p;
                    continue;
                }
                tc = token(p, l);
            }
            if (tc != asTC_IDENTIFIER) {
                pos = p;
                continue;
            }
            std::string identifier = text.substr(p, l);
            blank(start, p + l);
            pos = p + l;
            if (word == "define") {
                AddDefine(identifier);
                continue;
            }
            // #if asks only whether one word is defined, exactly as #ifdef does; no expression is
            // evaluated.
            bool keep = IsDefined(identifier);
            if (word == "ifndef")
                keep = !keep;
            // A kept block loses just its directive, and the scan goes on inside it, where nested
            // conditions are met in turn. An excluded block is blanked through its #endif, so a
            // #define inside it has no effect.
            if (keep)
                ++depth;
            else
                pos = blankExcludedBlock(pos);
        } else if (word == "endif") {
            if (depth > 0) {
                blank(start, wordPos + wordLen);
                --depth;
            }
            pos = wordPos + wordLen;
        } else if (word == "BRK") {
            // The directive and up to as many characters again as its word
            // has, on its own line only.
            pos = wordPos + wordLen;
            for (int extra = 0; extra < 3 && pos < text.size() && text[pos] != '\n'; ++extra)
                ++pos;
            // For "#BRK(1);" this blanks the seven characters "#BRK(1)" and leaves the ';'.
            blank(start, pos);
        } else {
            pos = wordPos;
        }
    }
}

// Starts after the condition's word and returns the position after the matching #endif, or the end
// of the text if there is none, with everything up to there blanked. Inner conditions are counted,
// not tested: for "#if B #endif #endif" the count goes to 1, back to 0, and the second #endif
// returns.
size_t CScriptModuleBuilder::blankExcludedBlock(size_t pos)
{
    int nesting = 0;
    while (pos < text.size()) {
        size_t len;
        token(pos, len);
        if (text[pos] == '#') {
            text[pos] = ' ';
            ++pos;
            if (pos >= text.size())
                break;
            size_t wordLen;
            token(pos, wordLen);
            std::string word = text.substr(pos, wordLen);
            blank(pos, pos + wordLen);
            pos += wordLen;
            if (word == "if" || word == "ifdef" || word == "ifndef") {
                ++nesting;
            } else if (word == "endif") {
                if (nesting == 0)
                    return pos;
                --nesting;
            }
            continue;
        }
        if (text[pos] != '\n')
            blank(pos, pos + len);
        pos += len;
    }
    return text.size();
}

// Finds a one-character token and returns the position after it, or the end of the text, which
// also ends the caller's loop.
size_t CScriptModuleBuilder::skipToAfter(size_t pos, char what)
{
    while (pos < text.size()) {
        size_t len;
        int t = token(pos, len);
        pos += len;
        if (t == asTC_KEYWORD && len == 1 && text[pos - 1] == what)
            return pos;
    }
    return text.size();
}

// From a position after an opening '{': just after the matching '}'.
size_t CScriptModuleBuilder::skipBlock(size_t pos)
{
    // Starts at 1 for the brace already passed. In "a { b } c }" the level goes to 2, back to 1,
    // and reaches 0 at the last brace.
    int level = 1;
    while (pos < text.size()) {
        size_t len;
        int t = token(pos, len);
        if (t == asTC_KEYWORD && len == 1) {
            if (text[pos] == '{')
                ++level;
            else if (text[pos] == '}' && --level == 0)
                return pos + len;
        }
        pos += len;
    }
    return text.size();
}

// Includes, class and namespace scopes, and metadata blocks.
void CScriptModuleBuilder::secondPass(std::vector<std::string>& includes)
{
    // Steps over whitespace and comments. At the end of the text it sets length 0 and class -1, so
    // a test for an identifier fails and a substr there yields empty text.
    auto nextSignificant = [this](size_t p, size_t& len, int& t) {
        while (p < text.size()) {
            token(p, len, &t);
            if (t != asTC_WHITESPACE && t != asTC_COMMENT)
                return p;
            p += len;
        }
        len = 0;
        t = -1;
        return p;
    };

    size_t pos = 0;
    while (pos < text.size()) {
        size_t len;
        int t;
        token(pos, len, &t);
        if (t == asTC_WHITESPACE || t == asTC_COMMENT) {
            pos += len;
            continue;
        }
        std::string tok = text.substr(pos, len);
        // Skipping to just after the '{' passes over any base class list. The members then run
        // through this same loop as statements, which is how a metadata block on a member gets its
        // parent class.
        if (currentClass.empty() && tok == "class") {
            size_t nameLen;
            int nameClass;
            size_t p = nextSignificant(pos + len, nameLen, nameClass);
            if (nameClass == asTC_IDENTIFIER) {
                currentClass = text.substr(p, nameLen);
                pos = skipToAfter(p + nameLen, '{');
            } else {
                pos = p;
            }
            continue;
        }
        // Statements swallow their whole '{' ... '}' block, so a '}' met here closes a scope, not
        // a function body. The class is tested before the namespace because it is the inner of the
        // two.
        if (!currentClass.empty() && tok[0] == '}') {
            currentClass.clear();
            pos += len;
            continue;
        }
        if (tok == "namespace") {
            size_t nameLen;
            int nameClass;
            size_t p = nextSignificant(pos + len, nameLen, nameClass);
            std::string name = text.substr(p, nameLen);
            // Nested namespaces are joined: B inside A gives "A::B", and the first closing brace
            // cuts that back to "A".
            currentNamespace = currentNamespace.empty() ? name : currentNamespace + "::" + name;
            pos = skipToAfter(p + nameLen, '{');
            continue;
        }
        if (!currentNamespace.empty() && tok[0] == '}') {
            size_t sep = currentNamespace.rfind("::");
            if (sep == std::string::npos)
                currentNamespace.clear();
            else
                currentNamespace.erase(sep);
            pos += len;
            continue;
        }
        if (tok[0] == '#') {
            size_t wordPos = pos + 1;
            if (wordPos < text.size()) {
                size_t wordLen;
                int wordClass;
                token(wordPos, wordLen, &wordClass);
                if (wordClass == asTC_IDENTIFIER && text.compare(wordPos, wordLen, "include") == 0) {
                    size_t p = wordPos + wordLen;
                    size_t l = 0;
                    int tc = -1;
                    if (p < text.size()) {
                        token(p, l, &tc);
                        if (tc == asTC_WHITESPACE) {
                            p += l;
                            tc = -1;
                            if (p < text.size())
                                token(p, l, &tc);
                        }
                    }
                    // The token includes its quotes: for "a.as" the length is 6, and the name is
                    // the 4 characters after the first quote.
                    if (tc == asTC_VALUE && l >= 3 && (text[p] == '"' || text[p] == '\'')) {
                        std::string name = text.substr(p + 1, l - 2);
                        if (name.size() >= 3)
                            includes.push_back(name);
                        blank(pos, p + l);
                        pos = p + l;
                    } else {
                        pos = p;
                    }
                    continue;
                }
            }
            pos = pos + 1;
            continue;
        }
        if (tok[0] == '[') {
            pos = collectMetadata(pos);
            continue;
        }
        // A statement: up to its ';' or over its '{' ... '}' block.
        while (pos < text.size()) {
            // Starts again at the token already read, so a lone ';' is a statement of its own.
            // That is what remains after "int[] a = {1, 2};", where the scan stops behind the
            // closing brace.
            size_t l;
            token(pos, l, &t);
            char first = text[pos];
            pos += l;
            if (first == ';')
                break;
            if (first == '{') {
                pos = skipBlock(pos);
                break;
            }
        }
    }
}

// At a '[': records the block's text with the declaration after it, blanks
// the block and returns the position after its closing ']'.
size_t CScriptModuleBuilder::collectMetadata(size_t pos)
{
    std::string metadata;
    text[pos] = ' ';
    ++pos;
    // Inner brackets belong to the metadata: "[a[1]]" raises the level to 2 and records "a[1]".
    int level = 1;
    while (pos < text.size()) {
        size_t len;
        int t;
        token(pos, len, &t);
        if (t == asTC_KEYWORD && len == 1 && text[pos] == '[')
            ++level;
        else if (t == asTC_KEYWORD && len == 1 && text[pos] == ']' && --level == 0) {
            blank(pos, pos + len);
            pos += len;
            break;
        }
        metadata += text.substr(pos, len);
        if (t != asTC_WHITESPACE)
            blank(pos, pos + len);
        pos += len;
    }
    // This position is returned whatever the scan below finds. The declaration is only read ahead,
    // since secondPass must still meet it, for instance to open the scope of a class.
    const size_t after = pos;

    // The declaration that follows.
    size_t p = after;
    size_t len = 0;
    int t = -1;
    while (p < text.size()) {
        token(p, len, &t);
        if (t != asTC_WHITESPACE && t != asTC_COMMENT)
            break;
        p += len;
    }
    // With no declaration to attach to, the metadata is dropped, though its block is already
    // blanked.
    if (p >= text.size() || (t != asTC_KEYWORD && t != asTC_IDENTIFIER))
        return after;

    MetadataDeclaration record;
    record.metadata = metadata;
    record.parentClass = currentClass;
    record.nameSpace = currentNamespace;
    std::string first = text.substr(p, len);
    if (first == "class" || first == "interface") {
        p += len;
        while (p < text.size()) {
            token(p, len, &t);
            if (t != asTC_WHITESPACE && t != asTC_COMMENT)
                break;
            p += len;
        }
        if (p >= text.size() || t != asTC_IDENTIFIER)
            return after;
        record.declaration = text.substr(p, len);
        record.kind = MetadataDeclaration::TYPE;
        metadataDeclarations.push_back(std::move(record));
        return after;
    }

    // The text up to the deciding token, spaces and comments included, is kept for the engine to
    // parse, along with the latest identifier. "int Add(int a) {" is a FUNCTION with its full
    // signature, "int hp {" a VIRTUAL_PROPERTY named hp, and "int n = 5;" a VARIABLE named n. Text
    // that ends before any such token leaves no record.
    std::string declaration = first;
    std::string lastName = t == asTC_IDENTIFIER ? first : std::string();
    bool sawParenthesis = false;
    p += len;
    while (p < text.size()) {
        token(p, len, &t);
        std::string tok = text.substr(p, len);
        p += len;
        if (t == asTC_IDENTIFIER)
            lastName = tok;
        if (t == asTC_KEYWORD && tok == "{") {
            if (sawParenthesis) {
                record.kind = MetadataDeclaration::FUNCTION;
                record.declaration = declaration;
            } else {
                record.kind = MetadataDeclaration::VIRTUAL_PROPERTY;
                record.declaration = lastName;
            }
            metadataDeclarations.push_back(std::move(record));
            return after;
        }
        if (t == asTC_KEYWORD && (tok == "=" || tok == ";")) {
            record.kind = MetadataDeclaration::VARIABLE;
            record.declaration = lastName;
            metadataDeclarations.push_back(std::move(record));
            return after;
        }
        if (t == asTC_KEYWORD && tok == "(")
            sawParenthesis = true;
        declaration += tok;
    }
    return after;
}

// Gives 0 on success and a negative value if there is no module, a section is refused or the build
// fails. In those cases no metadata is filed and the sections are kept.
int CScriptModuleBuilder::Compile()
{
    if (!module)
        return -1;
    for (const ScriptSectionText& section : sections)
        if (module->AddScriptSection(section.name.c_str(), section.text.c_str(), section.text.size(), 0) < 0)
            return -1;
    int r = 0;
    {
        // Once the engine holds a server's scripts, every build runs as
        // received code: it is given the properties' received views.
        scriptpropertyviews::CompileScope views(receivedScriptsLoaded());
        r = module->Build();
    }
    if (r < 0)
        return r;
    sections.clear();
    // Type ids, function ids and variable indexes can be looked up only in the built module, so
    // the declarations wait as text until now.
    fileMetadata();
    return 0;
}

// The name is resolved in the module's default namespace, so fileMetadata must set that first. The
// second test turns away ids without type information, such as those of primitive types. typeId is
// written even when the result is null.
ClassMetadata* CScriptModuleBuilder::classRecord(const std::string& className, int& typeId)
{
    typeId = module->GetTypeIdByDecl(className.c_str());
    if (typeId < 0 || !engine->GetTypeInfoById(typeId))
        return nullptr;
    ClassMetadata& record = classMetadata[typeId];
    if (record.className.empty())
        record.className = className;
    return &record;
}

void CScriptModuleBuilder::fileMetadata()
{
    for (const MetadataDeclaration& record : metadataDeclarations) {
        module->SetDefaultNamespace(record.nameSpace.c_str());
        const char* decl = record.declaration.c_str();
        switch (record.kind) {
        case MetadataDeclaration::TYPE: {
            int typeId = module->GetTypeIdByDecl(decl);
            // emplace keeps the first entry: a second block for the same type does not replace it.
            // The same holds for the other tables filled here.
            if (typeId >= 0)
                typeMetadata.emplace(typeId, record.metadata);
            break;
        }
        case MetadataDeclaration::FUNCTION:
            if (record.parentClass.empty()) {
                if (asIScriptFunction* f = module->GetFunctionByDecl(decl))
                    functionMetadata.emplace(f->GetId(), record.metadata);
            } else {
                int typeId;
                if (ClassMetadata* cls = classRecord(record.parentClass, typeId)) {
                    asITypeInfo* type = engine->GetTypeInfoById(typeId);
                    // The true asks for the virtual method entry, so the metadata is filed under
                    // that entry's id, and lookups for a type's method must use the same id.
                    if (asIScriptFunction* m = type->GetMethodByDecl(decl, true))
                        cls->functionMetadata.emplace(m->GetId(), record.metadata);
                }
            }
            break;
        case MetadataDeclaration::VARIABLE:
            if (record.parentClass.empty()) {
                int index = module->GetGlobalVarIndexByName(decl);
                if (index >= 0)
                    variableMetadata.emplace(index, record.metadata);
            } else {
                int typeId;
                if (ClassMetadata* cls = classRecord(record.parentClass, typeId)) {
                    asITypeInfo* type = engine->GetTypeInfoById(typeId);
                    // Properties are matched by name to find their index, which is the key that
                    // GetMetadataForTypeProperty expects.
                    for (asUINT i = 0; i < type->GetPropertyCount(); ++i) {
                        const char* name = nullptr;
                        type->GetProperty(i, &name);
                        if (name && record.declaration == name) {
                            cls->propertyMetadata.emplace(int(i), record.metadata);
                            break;
                        }
                    }
                }
            }
            break;
        case MetadataDeclaration::VIRTUAL_PROPERTY: {
            // A property block such as "int hp { ... }" is known to the engine through its
            // accessors, so its metadata is filed under get_hp and set_hp, whichever of them
            // exist.
            std::string accessors[2] = {"get_" + record.declaration, "set_" + record.declaration};
            if (record.parentClass.empty()) {
                for (const std::string& name : accessors)
                    if (asIScriptFunction* f = module->GetFunctionByName(name.c_str()))
                        functionMetadata.emplace(f->GetId(), record.metadata);
            } else {
                int typeId;
                if (ClassMetadata* cls = classRecord(record.parentClass, typeId)) {
                    asITypeInfo* type = engine->GetTypeInfoById(typeId);
                    for (const std::string& name : accessors)
                        if (asIScriptFunction* m = type->GetMethodByName(name.c_str(), true))
                            cls->functionMetadata.emplace(m->GetId(), record.metadata);
                }
            }
            break;
        }
        default:
            break;
        }
    }
    // Leaves the module at the global namespace, so later lookups by name do not depend on the
    // last record filed.
    module->SetDefaultNamespace("");
}

namespace {
// Uses find so that asking for an unknown key adds no entry. An empty block "[]" gives the same
// result as no block at all.
std::string lookup(const std::unordered_map<int, std::string>& map, int key)
{
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}
} // namespace

std::string CScriptModuleBuilder::GetMetadataForType(int typeId) const { return lookup(typeMetadata, typeId); }
std::string CScriptModuleBuilder::GetMetadataForFunction(int functionId) const
{
    return lookup(functionMetadata, functionId);
}
std::string CScriptModuleBuilder::GetMetadataForVariable(int variableIndex) const
{
    return lookup(variableMetadata, variableIndex);
}
// Looks up the class by type id, then the method in that class's own table; a miss at either step
// gives empty text.
std::string CScriptModuleBuilder::GetMetadataForTypeMethod(int typeId, int methodId) const
{
    auto it = classMetadata.find(typeId);
    return it == classMetadata.end() ? std::string() : lookup(it->second.functionMetadata, methodId);
}
std::string CScriptModuleBuilder::GetMetadataForTypeProperty(int typeId, int propertyIndex) const
{
    auto it = classMetadata.find(typeId);
    return it == classMetadata.end() ? std::string() : lookup(it->second.propertyMetadata, propertyIndex);
}
