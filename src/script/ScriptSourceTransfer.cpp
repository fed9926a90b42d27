/*
 * Carries script sources from a server to its clients and builds modules from them. A packet is an
 * optional block of names, then one main record and records of files it includes. Records give
 * file names and defined words by hash only, so the reader needs its own table or the packet's
 * names to turn them back into text. ReceiveScriptCode checks the whole packet before a client
 * stores any of it; BuildReceivedScript compiles from the stored sources and fails when one it
 * needs is absent.
 */
#include "script/ScriptSourceTransfer.h"

#include <angelscript.h>

#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "app/ScriptOrigin.h"
#include "app/Entity.h"
#include "console/RateBoundedLine.h"
#include "data/BitStream.h"
#include "data/HashedStringTable.h"
#include "data/NameHash.h"
#include "app/ProcessRole.h"
#include "script/ScriptFile.h"
#include "script/ScriptHostSettings.h"
#include "script/ScriptKey.h"
#include "script/ScriptLengthRewrite.h"
#include "script/ScriptManager.h"
#include "script/ScriptNesting.h"
#include "script/ScriptPropertyViews.h"
#include "script/ScriptOutput.h"
#include "script/ScriptSource.h"

using namespace AngelScript;

namespace {

// The end is the smaller of the bits used and the byte length times 8. A position at or past it
// gives 0 instead of wrapping round to a huge unsigned number.
u64 bitsLeft(const CBitStream& stream)
{
    const u64 end = std::min<u64>(stream.getBitsUsed(), u64(stream.Length()) * 8);
    return end > stream.getBitIndex() ? end - stream.getBitIndex() : 0;
}

// The count is a single byte, so the caller must refuse larger sets first, as WriteToBitStream
// does: 256 entries would be announced as 0.
bool writeHashSet(CBitStream& stream, const std::set<std::string>& set)
{
    stream.write_u8(static_cast<u8>(set.size()));
    for (const std::string& entry : set)
        stream.write_u32(NameHash(entry));
    return true;
}

// A name by its hash: the table's, else one the packet taught.
std::string lookupName(const HashedStringTable& names, const HashedStringTable* taught, u32 hash)
{
    std::string text = names.lookup(hash);
    if (text.empty() && taught)
        text = taught->lookup(hash);
    // A hash that neither table knows gives an empty string, not an error.
    return text;
}

// Reads a count byte and that many name hashes, checking the count against
// what remains first.
bool readHashSet(CBitStream& stream, const HashedStringTable& names, std::vector<std::string>& out,
                 const char* what, std::string& reason, const HashedStringTable* taught)
{
    u8 count = 0;
    if (bitsLeft(stream) < 8 || !stream.saferead_u8(count)) {
        reason = std::string("stream ends before the ") + what + " count";
        return false;
    }
    // Each hash takes 32 bits: a count of 3 with 80 bits left is refused with "only 10 bytes left"
    // before any hash is read.
    if (bitsLeft(stream) < u64(count) * 32) {
        reason = fmt::format("{} {} announced but only {} bytes left", count, what, bitsLeft(stream) / 8);
        return false;
    }
    for (u8 i = 0; i < count; ++i) {
        u32 hash = 0;
        if (!stream.saferead_u32(hash)) {
            reason = std::string("stream ends inside the ") + what;
            return false;
        }
        out.push_back(lookupName(names, taught, hash));
    }
    return true;
}

} // namespace

void WriteScriptCodeNames(CBitStream& stream, const std::set<std::string>& names)
{
    // A zero where a record would have its name hash tells ReadScriptCodeNames that names follow.
    stream.write_u32(0);
    // Names over the limit are dropped from the end of the set's order; the loop stops at the same
    // count that is written here.
    const size_t count = std::min(names.size(), kMaxScriptCodeNames);
    stream.write_u16(static_cast<u16>(count));
    size_t written = 0;
    for (const std::string& name : names) {
        if (written++ == count)
            break;
        // An overlong name still takes its place as an empty string, so that the strings match the
        // count; the reader skips empty ones.
        stream.write_string(name.size() > kMaxScriptCodeNameBytes ? std::string() : name);
    }
}

bool ReadScriptCodeNames(CBitStream& stream, HashedStringTable& taught, std::string& reason)
{
    const u32 start = stream.getBitIndex();
    u32 marker = 1;
    // Without the zero marker the position goes back, so that the same 32 bits are read again as a
    // record's name hash. A stream too short for the marker passes here and fails in the record
    // reader.
    if (bitsLeft(stream) < 32 || !stream.saferead_u32(marker) || marker != 0) {
        stream.SetBitIndex(start);
        return true; // records only
    }
    u16 count = 0;
    if (bitsLeft(stream) < 16 || !stream.saferead_u16(count)) {
        reason = "stream ends before the count of names";
        return false;
    }
    // Each name takes its u16 length at least.
    if (count > kMaxScriptCodeNames || bitsLeft(stream) < u64(count) * 16) {
        reason = fmt::format("{} names announced (at most {}), {} bytes left", count, kMaxScriptCodeNames,
                             bitsLeft(stream) / 8);
        return false;
    }
    for (u16 i = 0; i < count; ++i) {
        std::string name;
        if (!stream.saferead_string(name)) {
            reason = "stream ends inside the names";
            return false;
        }
        if (name.size() > kMaxScriptCodeNameBytes) {
            reason = fmt::format("a name of {} bytes (at most {})", name.size(), kMaxScriptCodeNameBytes);
            return false;
        }
        if (!name.empty())
            taught.add(name);
    }
    return true;
}

// The order of the fields must match ReadScriptSourceRecord. Both sets are checked before the
// first write, because a record cut off halfway would spoil the stream.
bool CScriptSource::WriteToBitStream(CBitStream& stream) const
{
    if (includes.size() > kMaxSourceRecordEntries || definedWords.size() > kMaxSourceRecordEntries) {
        scriptHostPrintf(ConsoleColour::ERROR,
                         "Script source '%s' cannot be sent: %u includes and %u defined words (at most %u each)",
                         name.c_str(), unsigned(includes.size()), unsigned(definedWords.size()),
                         unsigned(kMaxSourceRecordEntries));
        return false;
    }
    stream.write_u32(NameHash(name));
    stream.writeLongString(text);
    writeHashSet(stream, includes);
    writeHashSet(stream, definedWords);
    return true;
}

// `name` is set as soon as its hash is read, so that a caller can name a record that fails later;
// `out` and `bitCounter` change on success only. A failure puts the read position back at the
// record's start.
bool ReadScriptSourceRecord(CBitStream& stream, const HashedStringTable& names, CScriptSource& out,
                            std::string& name, s32& bitCounter, std::string& reason, const HashedStringTable* taught)
{
    const u32 start = stream.getBitIndex();
    // Takes its text by value because two calls below pass `reason` itself, which is assigned
    // here.
    auto fail = [&](std::string why) {
        stream.SetBitIndex(start);
        reason = std::move(why);
        return false;
    };
    name.clear();
    u32 nameHash = 0;
    if (bitsLeft(stream) < 32 || !stream.saferead_u32(nameHash))
        return fail("stream ends before the name");
    name = lookupName(names, taught, nameHash);

    u32 length = 0;
    if (bitsLeft(stream) < 32 || !stream.saferead_u32(length))
        return fail("stream ends before the text length");
    if (length > kMaxReceivedScriptBytes)
        return fail(fmt::format("text of {} bytes is over the limit of {} bytes", length, kMaxReceivedScriptBytes));
    if (bitsLeft(stream) < u64(length) * 8)
        return fail(fmt::format("text of {} bytes announced but only {} bytes left", length, bitsLeft(stream) / 8));
    std::string text;
    // The length was read early only to check it against the limit and the bits left.
    // readLongString reads it again, so the position goes back over those 32 bits.
    stream.SetBitIndex(stream.getBitIndex() - 32);
    if (!stream.readLongString(text) || text.size() != length)
        return fail("text could not be read");

    std::vector<std::string> includes;
    std::vector<std::string> words;
    if (!readHashSet(stream, names, includes, "includes", reason, taught))
        return fail(reason);
    if (!readHashSet(stream, names, words, "defined words", reason, taught))
        return fail(reason);

    u64 bytes = u64(text.size()) + name.size();
    for (const std::string& include : includes)
        bytes += include.size();
    for (const std::string& word : words)
        bytes += word.size();
    // Counts the resolved texts, not the bits in the stream: a text of 100 bytes, a name of 10 and
    // one include of 10 add 120 * 8 = 960. The sum is unsigned because signed overflow would be
    // undefined.
    bitCounter = static_cast<s32>(u32(bitCounter) + u32(bytes * 8));

    out.name = name;
    out.text = std::move(text);
    out.includes = std::set<std::string>(includes.begin(), includes.end());
    out.definedWords = std::set<std::string>(words.begin(), words.end());
    return true;
}

// A name that is empty or holds a path separator, ".." or a zero byte gives an empty path, and the
// caller then writes no file. "Knight" gives "../Cache/bytecodes/Knight.as".
std::string receivedScriptDebugPath(const std::string& name)
{
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos ||
        name.find('\0') != std::string::npos)
        return {};
    return "../Cache/bytecodes/" + name + ".as";
}

namespace {

// Reads one record the server sent, saying its name and includes as it goes;
// `taught` holds the names the packet brought.
bool readReceivedRecord(CBitStream& stream, CScriptSource& record, std::string& name, s32& bits, std::string& reason,
                        const HashedStringTable& taught)
{
    const bool read = ReadScriptSourceRecord(stream, getHashedStringTable(), record, name, bits, reason, &taught);
    if (!name.empty() || read)
        if (CConsole* console = getConsole())
            console->printfDefault("Receiving script: %s", name.c_str());
    if (read)
        if (CConsole* console = getConsole())
            for (const std::string& include : record.includes)
                console->printfDefault("\t\t\t\tinclude: %s", include.c_str());
    return read;
}

// A client keeps a received source under its name, replacing what was there.
void keepReceivedSource(CScriptManager& manager, CScriptSource record, const std::string& name)
{
    // The rewrite comes before the move, so the stored text, the debug copy and later builds all
    // have the rewritten form.
    RewriteLengthCalls(manager.getEngine(), record.text, name);
    CScriptSource& entry = manager.sourceFor(name);
    entry = std::move(record);
    entry.name = name;
    entry.received = true;
    if (scriptDebugLevel() > 0) {
        const std::string path = receivedScriptDebugPath(name);
        if (!path.empty()) {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            if (out)
                out.write(entry.text.c_str(), std::streamsize(std::strlen(entry.text.c_str())));
        }
    }
}

// From now until the engine stops, this process runs a server's scripts
// (their objects' destructors too, after it left).
void noteReceivedScripts()
{
    if (!processHostsServer())
        scriptorigin::setReceivedScriptsLoaded(true);
}

} // namespace

bool CScriptManager::ReceiveScriptCode(CBitStream& stream, int& bitCounter, std::string& name)
{
    // Comes before any reading, so on a process that hosts no server even a refused packet sets
    // the mark.
    noteReceivedScripts();
    auto refuse = [&](const std::string& why) {
        printLineASecond("script code packet", ConsoleColour::ERROR,
                         fmt::format("Rejected script code packet '{}': {}", name, why));
        return false;
    };
    std::vector<std::pair<std::string, CScriptSource>> records;
    s32 bits = 0;
    std::string reason;
    name.clear();
    HashedStringTable taught;
    if (!ReadScriptCodeNames(stream, taught, reason))
        return refuse("names: " + reason);
    // The first record is the script itself; each later one must be among its includes and come
    // only once. The body runs at least once, so a packet without a record is refused. Fewer than
    // 8 bits left end the loop.
    do {
        CScriptSource record;
        std::string recordName;
        if (!readReceivedRecord(stream, record, recordName, bits, reason, taught)) {
            if (records.empty())
                name = recordName;
            return refuse(fmt::format("record '{}': {}", recordName, reason));
        }
        if (records.empty()) {
            name = recordName;
        } else {
            const std::set<std::string>& includes = records.front().second.includes;
            if (!includes.count(recordName))
                return refuse(fmt::format("'{}' is not one of its includes", recordName));
            for (const auto& kept : records)
                if (kept.first == recordName)
                    return refuse(fmt::format("'{}' comes twice", recordName));
        }
        records.emplace_back(recordName, std::move(record));
    } while (bitsLeft(stream) >= 8);
    // Reached only when every record passed, so a refused packet adds nothing to the caller's
    // counter.
    bitCounter = static_cast<int>(u32(bitCounter) + u32(bits));

    if (processHostsServer())
        return true; // a server only consumes the records
    for (auto& [recordName, record] : records)
        keepReceivedSource(*this, std::move(record), recordName);
    return true;
}

// Compiles the file and its includes from the stored sources into a fresh module. Hooks, content
// hashes and the flags for where it runs are updated only after a successful build; each failure
// prints a console line and returns false.
bool CScriptManager::BuildReceivedScript(CScriptFile& file, bool rebuild)
{
    if (processHostsServer())
        serviceServerHost();
    currentScriptName = file.path;
    currentScriptPath = file.path;
    currentDeclaration.clear();

    CScriptSource* found = findSource(file.key);
    if (!found) {
        scriptHostPrintf(ConsoleColour::ERROR, "Did not receive this script: %s", file.key.c_str());
        return false;
    }
    // Releasing the module drops the file's cached source; the received one is
    // the text about to be compiled, so it is put back.
    CScriptSource source = *found;
    file.ReleaseModule();
    sourceFor(file.key) = source;

    const std::string moduleName = file.key + "#" + std::to_string(file.number);
    // asGM_ALWAYS_CREATE discards a module that already has this name, so no old section stays in
    // it. Key "Knight" with number 3 gives "Knight#3".
    asIScriptModule* module = engine ? engine->GetModule(moduleName.c_str(), asGM_ALWAYS_CREATE) : nullptr;
    if (!module) {
        scriptHostPrintf(ConsoleColour::ERROR, "Could not create received script module: %s", file.key.c_str());
        return false;
    }
    file.module = module;
    file.moduleName = moduleName;
    // A received text nested too deeply, or declaring more than a client
    // builds in a bounded time, is refused before the compiler sees it.
    bool added = AddCheckedScriptSection(module, file.key, source.text) >= 0;
    size_t declarations = countScriptDeclarations(source.text);
    for (const std::string& include : source.includes) {
        CScriptSource* child = findSource(include);
        if (!child) {
            scriptHostPrintf(ConsoleColour::ERROR, "Did not receive this include script: %s", include.c_str());
            return false;
        }
        // The call stands before `&& added`, so one refused section does not keep later ones from
        // being checked and reported.
        added = AddCheckedScriptSection(module, include, child->text) >= 0 && added;
        declarations += countScriptDeclarations(child->text);
    }
    // The limit covers the main text and its includes together: 4096 declarations pass, 4097 are
    // refused. The test must come before Build(), where the time would be spent.
    if (declarations > kMaxReceivedScriptDeclarations) {
        scriptHostPrintf(ConsoleColour::ERROR,
                         "Received script refused: %s declares more than %zu functions, variables and types",
                         file.key.c_str(), kMaxReceivedScriptDeclarations);
        added = false;
    }
    if (!added) {
        scriptHostPrintf(ConsoleColour::ERROR, "Received script build compile error: %s", file.key.c_str());
        return false;
    }
    if (CConsole* console = getConsole(); console && rebuild)
        console->printfDefault("Rebuilding script: %s", file.key.c_str());
    int built = 0;
    {
        // The scope covers Build() alone: its destructor restores the earlier bindings before the
        // result is looked at, whether or not the build succeeded.
        scriptpropertyviews::CompileScope views(receivedScriptsLoaded());
        built = module->Build();
    }
    if (built < 0) {
        scriptHostPrintf(ConsoleColour::ERROR, "Received script build compile error: %s", file.key.c_str());
        return false;
    }
    file.BindHooks();
    file.RecordContentHashes();
    // Both sides run the file unless a word defined for the main source says otherwise. With both
    // words defined SERVER_ONLY wins, as it is tested first; the includes' words are not
    // consulted.
    file.runsOnServer = true;
    file.runsOnClient = true;
    if (source.definedWords.count("SERVER_ONLY"))
        file.runsOnClient = false;
    else if (source.definedWords.count("CLIENT_ONLY"))
        file.runsOnServer = false;
    if (source.definedWords.count("ALWAYS_ONRELOAD"))
        file.alwaysOnReload = true;
    file.broken = false;
    if (rebuild)
        file.reloadPending = true;
    // Its hooks changed: a resting object that uses it may have work now.
    stirAllEntities();
    return true;
}

// Adds the file with this key and each file whose own include list names it; `out` is not cleared
// first. Matches are not followed further, so a file that includes one of them is added only if
// its list names the key too.
void CScriptManager::CollectDependentScripts(const std::string& key, std::set<CScriptFile*>& out)
{
    for (const auto& file : scriptFiles) {
        if (file && file->key == key) {
            out.insert(file.get());
            break;
        }
    }
    for (const auto& file : scriptFiles) {
        if (!file)
            continue;
        for (const std::string& include : file->includes) {
            // The include list holds paths, so each is turned into a key before it is compared.
            if (ScriptKeyFromPath(include) == key) {
                out.insert(file.get());
                break;
            }
        }
    }
}
