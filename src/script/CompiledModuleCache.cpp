/*
 * Turns a built script module into a self-checking file and back, so that a later start can skip
 * compiling it. The key is a digest of everything that shapes the byte code, and the same key
 * serves the load before a build and the store after it. A load reads a bounded file, checks
 * header, key, length and digest, and only then hands the payload to the engine through an
 * in-memory stream. A store wraps the engine's output in the same layout, makes room among the
 * older files and replaces the module's file by a rename. The counters and the interface memo are
 * process-wide and take no lock.
 */
#include "script/CompiledModuleCache.h"

#include <angelscript.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/ApplicationState.h"
#include "data/FileRead.h"
#include "data/FileReplace.h"
#include "data/Md5.h"
#include "data/Sha512.h"
#include "script/ScriptManager.h"
#include "script/ScriptOutput.h"

using namespace AngelScript;

namespace {

// An array of exactly eight characters without a terminating zero, so sizeof gives the number of
// bytes to write and to compare.
constexpr char kMagic[8] = {'O', 'R', 'V', 'C', 'M', 'O', 'D', '\n'};
// Stands in the header and also goes into the key. The check reads the header's number first, so a
// file of another format is refused with a reason and not passed over as stale.
constexpr u32 kFormatVersion = 1;
// 8 + 4 + 64 + 8 + 64 = 148 bytes: magic at 0, version at 8, key at 12, payload length at 76,
// payload digest at 84, payload from 148. The writer and the checker both walk this order by hand,
// so a new field must be added to both and to this sum.
constexpr size_t kHeaderSize = sizeof kMagic + 4 + 64 + 8 + 64;
// Far above any module's byte code (the game data's largest is a few KB).
constexpr u64 kMaxPayload = 16u << 20;
// Refusals printed in one process before the cache stops saying so.
constexpr int kMaxRefusalLines = 4;

constexpr size_t kMaxKeptFiles = kMaxKeptCompiledModules;
constexpr u64 kMaxKeptBytes = kMaxKeptCompiledModuleBytes;

// Stops at kMaxRefusalLines + 1, that is 5: four refusals and the one line saying that no more are
// reported.
int g_refusalLines = 0;
int g_loaded = 0;

// A kept module's file name: 32 hexadecimal digits and ".bin".
bool isKeptFileName(const std::string& name)
{
    // 32 digits and the 4 characters of ".bin" make 36. The size is tested first, so the compare
    // and the iterator range below stay inside the name.
    if (name.size() != 36 || name.compare(32, 4, ".bin") != 0)
        return false;
    return std::all_of(name.begin(), name.begin() + 32,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the oldest kept files (never `path` itself, which the new file
// replaces) until a new file of `size` bytes fits the folder's bounds.
// False when it cannot be made to fit.
bool makeRoomFor(const std::string& folder, const std::string& path, u64 size)
{
    // Time and size are taken once during the walk, so the sort and the byte count work on the
    // same figures even if a file changes meanwhile.
    struct Kept
    {
        std::filesystem::path path;
        std::filesystem::file_time_type time;
        u64 size;
    };
    std::vector<Kept> kept;
    u64 bytes = 0;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error)
        return false;
    const std::filesystem::path replaced(path);
    // Bounded: a folder holds about kMaxKeptFiles kept files, and the walk
    // stops looking at names far past that.
    size_t seen = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error || ++seen > 16 * kMaxKeptFiles)
            break;
        const std::filesystem::directory_entry& entry = *it;
        // The file about to be replaced is not counted, since the new one takes its place:
        // rewriting one of 256 kept files finds 255 others, and 255 + 1 still fits without a
        // removal. Names of another form are neither counted nor removed.
        if (entry.path() == replaced || !isKeptFileName(entry.path().filename().string()))
            continue;
        std::error_code statError;
        if (!entry.is_regular_file(statError) || statError)
            continue;
        const u64 fileSize = entry.file_size(statError);
        const auto time = entry.last_write_time(statError);
        if (statError)
            continue;
        kept.push_back(Kept{entry.path(), time, fileSize});
        bytes += fileSize;
    }
    // Tested before the removals: a file larger than the whole budget would otherwise empty the
    // folder and still not fit.
    if (size > kMaxKeptBytes)
        return false;
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.time < b.time; });
    size_t files = kept.size();
    for (const Kept& old : kept) {
        // The 1 stands for the new file. With 256 others the sum is 257, so the oldest goes, and
        // the next pass stops at 255 + 1, provided the bytes fit too.
        if (files + 1 <= kMaxKeptFiles && bytes + size <= kMaxKeptBytes)
            break;
        std::error_code removeError;
        // Only a removal that happened lowers the counts. When a file cannot be removed the loop
        // goes on to the next oldest, and the final test judges by what was really freed.
        if (std::filesystem::remove(old.path, removeError)) {
            --files;
            bytes -= old.size;
        }
    }
    return files + 1 <= kMaxKeptFiles && bytes + size <= kMaxKeptBytes;
}

void refusalLine(const std::string& path, const std::string& reason)
{
    // The count passes the limit once, on the fifth refusal, which prints the closing line; from
    // then on this returns at once.
    if (g_refusalLines > kMaxRefusalLines)
        return;
    ++g_refusalLines;
    if (g_refusalLines > kMaxRefusalLines) {
        scriptHostPrintf(ConsoleColour::WARNING, "Script cache: further refused files are not reported");
        return;
    }
    scriptHostPrintf(ConsoleColour::WARNING, "Script cache: refused %s (%s); building from source", path.c_str(),
                     reason.c_str());
}

void putU32(std::string& out, u32 value)
{
    // Lowest byte first whatever the machine's own order, as getLittle reads it back: 0x1234 is
    // written as 34 12 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(char((value >> (8 * i)) & 0xff));
}

void putU64(std::string& out, u64 value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(char((value >> (8 * i)) & 0xff));
}

u64 getLittle(const char* at, int bytes)
{
    u64 value = 0;
    // Starts at the highest byte and shifts it up as the lower ones join. The cast to u8 matters
    // where char is signed: a byte of 0x80 or more would otherwise extend its sign over the bits
    // already gathered.
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | u8(at[i]);
    return value;
}

// Hashes a length before its bytes, so that no two lists of fields run into
// the same stream.
void hashField(SHA512Digest& digest, std::string_view field)
{
    // The fields "ab", "c" hash as 2 ab 1 c and "a", "bc" as 1 a 2 bc, where the bare texts would
    // both be abc.
    const u64 length = field.size();
    digest.Update(&length, sizeof length);
    digest.Update(field.data(), field.size());
}

void hashNumber(SHA512Digest& digest, u64 value) { digest.Update(&value, sizeof value); }

// Callback for dl_iterate_phdr, which stops at the first nonzero return. Both returns are 1, so
// only the first object is searched, and the string stays empty when it has no build id note.
int findBuildId(dl_phdr_info* info, size_t, void* data)
{
    // The first object listed is the program itself.
    std::string& id = *static_cast<std::string*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_NOTE)
            continue;
        const char* at = reinterpret_cast<const char*>(info->dlpi_addr + header.p_vaddr);
        const char* end = at + header.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            ElfW(Nhdr) note;
            // Copied out rather than read through a cast pointer, so the note's address needs no
            // particular alignment.
            std::memcpy(&note, at, sizeof note);
            const char* name = at + sizeof note;
            // Name and descriptor are each padded to a multiple of 4: a length of 5 takes up 8
            // bytes, a length of 20 stays 20.
            const char* desc = name + ((note.n_namesz + 3) & ~3u);
            const char* next = desc + ((note.n_descsz + 3) & ~3u);
            // A note whose stated lengths lead past the segment, or wrap round to before its own
            // start, ends the walk of this segment before its name or descriptor is read.
            if (next > end || next < at)
                break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 &&
                note.n_descsz > 0) {
                // The raw bytes, not hexadecimal text, so the string may contain zeros and has to
                // be used with its length.
                id.assign(desc, note.n_descsz);
                return 1;
            }
            at = next;
        }
    }
    return 1;
}

// The engine's reader over one payload: a read past its end fails (and
// fills what was asked for with zeros), it never reaches other memory.
class PayloadReader : public asIBinaryStream
{
public:
    explicit PayloadReader(std::string_view payload)
        : payload(payload)
    {
    }
    int Read(void* ptr, asUINT size) override
    {
        // `at` never exceeds the payload's size, so the subtraction cannot wrap. Adding size to
        // `at` instead could overflow for a huge request.
        if (size > payload.size() - at) {
            if (ptr && size)
                std::memset(ptr, 0, size);
            // Moving to the end makes every later read of one byte or more fail too, so the engine
            // cannot pick up again in the middle of the data after an error.
            at = payload.size();
            return -1;
        }
        if (size)
            std::memcpy(ptr, payload.data() + at, size);
        at += size;
        return 0;
    }
    int Write(const void*, asUINT) override { return -1; }

private:
    std::string_view payload;
    size_t at = 0;
};

class PayloadWriter : public asIBinaryStream
{
public:
    int Read(void*, asUINT) override { return -1; }
    // Gathers the whole byte code in memory, because the file's header needs the payload's length
    // and digest before the payload itself can follow.
    int Write(const void* ptr, asUINT size) override
    {
        if (size)
            bytes.append(static_cast<const char*>(ptr), size);
        return 0;
    }
    std::string bytes;
};

bool isWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool containsWord(const std::string& text, std::string_view word)
{
    // Each hit counts only with no word character on either side: "enum" is found in "enum{" but
    // not in "enumerate" or "my_enum". The search resumes one character after a rejected hit, so a
    // later whole word is still found.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool startsWord = at == 0 || !isWordChar(text[at - 1]);
        const size_t after = at + word.size();
        if (startsWord && (after == text.size() || !isWordChar(text[after])))
            return true;
    }
    return false;
}

bool hasDefaultArgument(const asIScriptFunction* function)
{
    if (!function)
        return false;
    for (asUINT i = 0; i < function->GetParamCount(); ++i) {
        const char* defaultArg = nullptr;
        // The null pointers are outputs that are not wanted. An empty default text counts as no
        // default argument, like a null one.
        function->GetParam(i, nullptr, nullptr, nullptr, &defaultArg);
        if (defaultArg && *defaultArg)
            return true;
    }
    return false;
}

// Reads at most limit bytes of a regular file; false when it cannot be
// read or is longer (tooLong set). Opened without waiting, so that a pipe in
// the file's place never holds the start up.
bool readBounded(const std::string& path, size_t limit, std::string& out, bool& tooLong)
{
    // Set only when the size is over the limit, which lets the loader tell a file to refuse from
    // one that is simply not there.
    tooLong = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Asked of the open descriptor and not of the path, so the type and size belong to the very
    // file that is read below, even if the name is given to another file in between.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    if (st.st_size < 0 || u64(st.st_size) > limit) {
        ::close(fd);
        tooLong = true;
        return false;
    }
    // One byte more than the size: a file that grew since is read short of
    // its end and refused by its length.
    out.resize(size_t(st.st_size) + 1);
    const size_t got = readUpTo(fd, out.data(), out.size());
    ::close(fd);
    // Cuts off the extra byte, and cuts further when the file shrank and fewer bytes arrived than
    // its size had promised.
    out.resize(std::min(got, size_t(st.st_size)));
    return true;
}

// The shape of what the program registered (a client registers more than a
// server). Worked out once for an engine; its counts tell a new engine at
// the same address.
const std::array<u8, 64>& interfaceDigest(asIScriptEngine* engine)
{
    struct Memo
    {
        asIScriptEngine* engine = nullptr;
        asUINT functions = 0;
        asUINT properties = 0;
        asUINT types = 0;
        std::array<u8, 64> digest{};
    };
    // One entry only: another engine, or a changed count, overwrites it. The returned reference
    // points into it, so a caller must use the digest before asking for another engine's.
    static Memo memo;
    const asUINT functions = engine->GetGlobalFunctionCount();
    const asUINT properties = engine->GetGlobalPropertyCount();
    const asUINT types = engine->GetObjectTypeCount();
    if (memo.engine == engine && memo.functions == functions && memo.properties == properties && memo.types == types)
        return memo.digest;
    SHA512Digest digest;
    hashNumber(digest, functions);
    hashNumber(digest, properties);
    hashNumber(digest, types);
    hashNumber(digest, engine->GetEnumCount());
    hashNumber(digest, engine->GetFuncdefCount());
    hashNumber(digest, engine->GetTypedefCount());
    for (asUINT t = 0; t < types; ++t) {
        asITypeInfo* type = engine->GetObjectTypeByIndex(t);
        if (!type)
            continue;
        // Names and counts go in, not signatures; compiledModuleKey pairs this digest with the
        // program's build id. A type without a name is hashed as an empty field, so its counts
        // still take part.
        hashField(digest, type->GetName() ? type->GetName() : "");
        hashNumber(digest, type->GetMethodCount());
        hashNumber(digest, type->GetPropertyCount());
        hashNumber(digest, type->GetBehaviourCount());
        hashNumber(digest, type->GetFactoryCount());
    }
    memo.engine = engine;
    memo.functions = functions;
    memo.properties = properties;
    memo.types = types;
    digest.Final(memo.digest.data());
    return memo.digest;
}

} // namespace

const std::string& runningProgramBuildId()
{
    // Worked out on the first call and kept, since the running program's own headers do not change
    // while it runs.
    static const std::string id = [] {
        std::string found;
        ::dl_iterate_phdr(findBuildId, &found);
        return found;
    }();
    return id;
}

std::string compiledModuleFolder()
{
    CApplicationState* app = getApplicationState();
    if (!app || app->workingDir.empty() || runningProgramBuildId().empty())
        return {};
    // Nothing can be kept without the program's cache folder, or where
    // something else has the kept modules' folder's name: no module's build
    // then spends anything on the cache.
    const std::string cache = std::string(app->workingDir.c_str()) + "Cache";
    const std::string folder = cache + "/compiled";
    struct stat st {};
    if (::stat(cache.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    // The kept modules' folder is the cache's own: a link in its place is
    // not followed (as the program's other writers follow none).
    if (::lstat(folder.c_str(), &st) == 0 ? !S_ISDIR(st.st_mode) : errno != ENOENT)
        return {};
    return folder + "/";
}

bool sectionsMayBeKept(const std::vector<ScriptSectionText>& sections)
{
    // Matched in the plain text with no parsing, so the answer is there before a build. A word
    // inside a string literal also keeps the module out of the cache.
    static constexpr std::string_view kWords[] = {"shared", "external", "funcdef", "import", "mixin", "enum"};
    for (const ScriptSectionText& section : sections)
        for (std::string_view word : kWords)
            if (containsWord(section.text, word))
                return false;
    return true;
}

bool builtModuleMayBeKept(asIScriptModule* module)
{
    // The second gate, asked of the finished module where sectionsMayBeKept looks at its text.
    // Imports, enumerations and shared entities are tested again here on what the engine really
    // made.
    if (!module || module->GetImportedFunctionCount() != 0 || module->GetEnumCount() != 0)
        return false;
    for (asUINT i = 0; i < module->GetFunctionCount(); ++i) {
        const asIScriptFunction* function = module->GetFunctionByIndex(i);
        if (hasDefaultArgument(function) || (function && function->IsShared()))
            return false;
    }
    for (asUINT t = 0; t < module->GetObjectTypeCount(); ++t) {
        asITypeInfo* type = module->GetObjectTypeByIndex(t);
        if (!type || (type->GetFlags() & asOBJ_SHARED))
            return false;
        // Methods, factories and behaviours are separate lists in the engine, and a class
        // constructor with a default argument shows up in the latter two, so all three are walked.
        // Passing false asks for the real method and not its virtual stub.
        for (asUINT m = 0; m < type->GetMethodCount(); ++m)
            if (hasDefaultArgument(type->GetMethodByIndex(m, false)))
                return false;
        for (asUINT f = 0; f < type->GetFactoryCount(); ++f)
            if (hasDefaultArgument(type->GetFactoryByIndex(f)))
                return false;
        for (asUINT b = 0; b < type->GetBehaviourCount(); ++b)
            if (hasDefaultArgument(type->GetBehaviourByIndex(b, nullptr)))
                return false;
    }
    return true;
}

CompiledModuleKey compiledModuleKey(asIScriptEngine* engine, const std::string& moduleName,
                                    const std::vector<ScriptSectionText>& sections)
{
    // The order of the fields is part of the key: moving, adding or dropping one makes every kept
    // file stale, which costs a rebuild of each module and nothing more.
    SHA512Digest digest;
    hashNumber(digest, kFormatVersion);
    hashField(digest, runningProgramBuildId());
    hashField(digest, ANGELSCRIPT_VERSION_STRING);
    // Without an engine its properties and interface are left out, so such a key differs from the
    // one the same sections get with an engine.
    if (engine) {
        // The properties that steer the compiler, read each time (they may
        // be set at any time), and the interface's shape.
        for (int property = 0; property < asEP_LAST_PROPERTY; ++property)
            hashNumber(digest, engine->GetEngineProperty(asEEngineProp(property)));
        const std::array<u8, 64>& shape = interfaceDigest(engine);
        digest.Update(shape.data(), shape.size());
    }
    hashField(digest, moduleName);
    // The count comes before the name and text pairs, so the end of the list is fixed by the hash
    // as well.
    hashNumber(digest, sections.size());
    for (const ScriptSectionText& section : sections) {
        hashField(digest, section.name);
        hashField(digest, section.text);
    }
    CompiledModuleKey key{};
    digest.Final(key.data());
    return key;
}

std::string compiledModulePath(const std::string& folder, const std::string& moduleName)
{
    // Hashing gives any module name, with slashes or of any length, a plain file name of fixed
    // size. The result has to keep the form isKeptFileName accepts, or makeRoomFor would neither
    // count nor remove these files.
    MD5Digest digest;
    digest.Update(moduleName.data(), u32(moduleName.size()));
    digest.Final();
    return folder + digest.hex() + ".bin";
}

CompiledModuleCheck checkCompiledModuleFile(std::string_view bytes, const CompiledModuleKey& key,
                                            std::string_view& payload, std::string& reason)
{
    // On Usable this becomes a view into `bytes`, not a copy, so the caller must keep those bytes
    // alive and unchanged while it reads the payload. In the other cases it stays empty.
    payload = {};
    // Having at least 148 bytes here is what lets every fixed field below be read without a
    // further bounds test.
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        reason = "not a compiled module file";
        return CompiledModuleCheck::Refused;
    }
    const char* at = bytes.data() + sizeof kMagic;
    const u32 version = u32(getLittle(at, 4));
    at += 4;
    if (version != kFormatVersion) {
        reason = "format version " + std::to_string(version);
        return CompiledModuleCheck::Refused;
    }
    // Compared before length and digest, so a file from another build or source is passed over
    // quietly, and its payload is not hashed for nothing.
    if (std::memcmp(at, key.data(), key.size()) != 0)
        return CompiledModuleCheck::Stale;
    at += key.size();
    const u64 length = getLittle(at, 8);
    at += 8;
    // The length must match exactly, not just fit: a file of 200 bytes has to state 52. This
    // catches both a file cut short and one with bytes added at its end.
    if (length > kMaxPayload || length != bytes.size() - kHeaderSize) {
        reason = "its length does not match";
        return CompiledModuleCheck::Refused;
    }
    const char* expected = at;
    std::string_view body = bytes.substr(kHeaderSize);
    u8 actual[64];
    SHA512Digest digest;
    digest.Update(body.data(), body.size());
    digest.Final(actual);
    if (std::memcmp(actual, expected, sizeof actual) != 0) {
        reason = "its digest does not match";
        return CompiledModuleCheck::Refused;
    }
    payload = body;
    return CompiledModuleCheck::Usable;
}

std::string compiledModuleFile(const CompiledModuleKey& key, std::string_view payload)
{
    // Built from pointer and size, as the magic has no terminating zero. The fields follow in the
    // order checkCompiledModuleFile reads them; a payload of 52 bytes gives a file of 200.
    std::string out(kMagic, sizeof kMagic);
    putU32(out, kFormatVersion);
    out.append(reinterpret_cast<const char*>(key.data()), key.size());
    putU64(out, payload.size());
    u8 digest[64];
    SHA512Digest sha;
    sha.Update(payload.data(), payload.size());
    sha.Final(digest);
    out.append(reinterpret_cast<const char*>(digest), sizeof digest);
    out.append(payload);
    return out;
}

CompiledModuleLoad loadCompiledModule(CScriptManager& manager, asIScriptModule*& module, const std::string& folder,
                                      const CompiledModuleKey& key, int& returnCode)
{
    returnCode = 0;
    if (!module)
        return CompiledModuleLoad::Missing;
    asIScriptEngine* engine = module->GetEngine();
    // A copy, because the module that owns the name may be discarded below while the name is still
    // needed to make its successor.
    const std::string name = module->GetName();
    const std::string path = compiledModulePath(folder, name);
    std::string bytes;
    bool tooLong = false;
    if (!readBounded(path, kHeaderSize + kMaxPayload, bytes, tooLong)) {
        if (!tooLong)
            return CompiledModuleLoad::Missing;
        refusalLine(path, "it is too long");
        return CompiledModuleLoad::Refused;
    }
    std::string_view payload;
    std::string reason;
    switch (checkCompiledModuleFile(bytes, key, payload, reason)) {
    case CompiledModuleCheck::Stale:
        return CompiledModuleLoad::Missing;
    case CompiledModuleCheck::Refused:
        refusalLine(path, reason);
        // Nothing has reached the engine yet, so the module is left as it was; only a failure
        // inside LoadByteCode replaces it.
        return CompiledModuleLoad::Refused;
    case CompiledModuleCheck::Usable:
        break;
    }

    // As a build does: the functions go to the compiler to machine code
    // first, then the global variables are initialised.
    const asPWORD initAfterBuild = engine->GetEngineProperty(asEP_INIT_GLOBAL_VARS_AFTER_BUILD);
    // Keeps LoadByteCode from initialising the global variables itself, so that this happens once,
    // in the ResetGlobalVars call below, and its result can be told apart from a failed load.
    engine->SetEngineProperty(asEP_INIT_GLOBAL_VARS_AFTER_BUILD, false);
    // The earlier value is put back afterwards rather than false, so a caller that was already
    // holding messages goes on holding them.
    const bool held = manager.holdCompilerMessages;
    manager.holdCompilerMessages = true;
    PayloadReader reader(payload);
    bool stripped = false;
    const int r = module->LoadByteCode(&reader, &stripped);
    // Both settings are restored before the result is looked at, so a failed load leaves the
    // engine and the manager as they were found too.
    manager.holdCompilerMessages = held;
    engine->SetEngineProperty(asEP_INIT_GLOBAL_VARS_AFTER_BUILD, initAfterBuild);
    // The store keeps the debug information, so byte code that arrives without it did not come
    // from storeCompiledModule and is treated like a failed load.
    if (r < 0 || stripped) {
        refusalLine(path, "the engine could not load it");
        // A failed load may leave the module partly filled. It is thrown away and made again empty
        // under the same name, and the caller's pointer is moved to the new one because the old
        // one must not be used any more.
        engine->DiscardModule(name.c_str());
        module = engine->GetModule(name.c_str(), asGM_ALWAYS_CREATE);
        return CompiledModuleLoad::Refused;
    }
    ++g_loaded;
    // A failing initialiser still gives Loaded, with the engine's error in returnCode, so callers
    // have to look at both. With the engine's setting off, returnCode stays 0 and the variables
    // wait for whoever initialises them. The module is already counted as loaded either way.
    if (initAfterBuild)
        returnCode = module->ResetGlobalVars(nullptr);
    return CompiledModuleLoad::Loaded;
}

void storeCompiledModule(asIScriptModule* module, const std::string& folder, const CompiledModuleKey& key)
{
    if (!module)
        return;
    PayloadWriter writer;
    // False keeps the debug information, which the loader insists on. The size bound is the one
    // the loader applies, so nothing is written that would later be refused as too long.
    if (module->SaveByteCode(&writer, false) < 0 || writer.bytes.empty() || writer.bytes.size() > kMaxPayload)
        return;
    const std::string file = compiledModuleFile(key, writer.bytes);
    std::error_code error;
    // Only inside a cache folder the program made: it makes its folders only
    // beside its executable.
    std::filesystem::create_directory(folder, error);
    if (error)
        return;
    const std::string path = compiledModulePath(folder, module->GetName());
    // Runs before the write, with the size of the whole file, header included. If older files
    // cannot make enough room, the new one is not kept and the module's existing file stays.
    if (!makeRoomFor(folder, path, file.size()))
        return;
    // In the same folder as the target, so the rename stays within one file system. The name is
    // longer than 36 characters, so makeRoomFor does not take it for a kept file.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    // A name of this process's own, made new (one a crash left is removed).
    ::unlink(temporary.c_str());
    writeNewFileThenRename(temporary, path, file.data(), file.size());
}

int compiledModuleRefusalLines() { return g_refusalLines; }
int compiledModulesLoaded() { return g_loaded; }
void resetCompiledModuleCountsForTesting()
{
    // Zeroing this count also lets refusals be printed again after the limit was reached.
    g_refusalLines = 0;
    g_loaded = 0;
}
