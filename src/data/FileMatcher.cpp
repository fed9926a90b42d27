/*
 * Keeps one process-wide list of data files and answers pattern searches against it. InitFiles
 * fills the base list and its digests, and must run before searches can find base files. A search
 * checks the path, then tries the last returned match, the cache, the mod list and the base list,
 * and stops at the first that answers. Each matcher holds its own copy of the result, which the
 * cursor, random and print methods read, while the index, cache and last match are shared by all
 * matchers.
 */
#include "data/FileMatcher.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>
#include <unordered_set>

#include <sched.h>
#include <unistd.h>

#include <tsl/robin_map.h>

#include "app/FileUtils.h"
#include "app/Interrupt.h"
#include "app/ApplicationState.h"
#include "app/LogFile.h"
#include "console/Console.h"
#include "data/FileDigests.h"
#include "data/NameHash.h"
#include "app/Random.h"

namespace {

struct MatcherState
{
    FileIndex index;
    // Keyed by the hash of the pattern. An empty vector is a remembered miss, so repeating a
    // failed search does not scan the lists again.
    tsl::robin_map<u32, std::vector<std::string>> searchCache;
    // Sum of the vector sizes in searchCache. It has to change together with the map, because
    // search compares it with kMaxCachedMatches.
    size_t cachedMatches = 0;
    // The names whose miss was reported (by hash), and whether the line
    // saying that further misses go unreported was printed.
    std::unordered_set<u64> reportedMisses;
    bool unreportedMissesSaid = false;
    // The path last returned by any matcher. Searching for exactly this text is answered without a
    // scan.
    std::string lastMatch;
    Random random;

    MatcherState() { random.Reset(u32(std::time(nullptr))); }
};

MatcherState& state()
{
    static MatcherState s;
    return s;
}

// Changes only A to Z, whatever the locale, so the bytes of multi-byte characters stay as they
// are.
std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

size_t lastSeparator(const std::string& path)
{
    return path.find_last_of("/\\");
}

// A path that ends in a separator gives an empty name; one without a separator is returned whole.
std::string fileNamePart(const std::string& path)
{
    const size_t slash = lastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The format may use up to two %s; an omitted second text is passed as an empty string.
void warn(const char* format, const std::string& a, const std::string& b = std::string())
{
    if (CConsole* console = getConsole())
        console->printf(ConsoleColour::WARNING, format, a.c_str(), b.c_str());
}

// Workers share one counter: fetch_add hands each index to a single worker, so no two touch the
// same path or digest slot. Neither vector may be resized while workers run.
void hashWorker(std::atomic<size_t>& next, FileIndex& index)
{
    for (size_t i = next.fetch_add(1); i < index.engineFiles.size(); i = next.fetch_add(1))
    {
        std::string& path = index.engineFiles[i];
        // Must come before the digest, which is taken under the shortened path: "./Scripts/a.as"
        // becomes "Scripts/a.as". The erase is unconditional, so it may run only once per entry.
        path.erase(0, 2); // the "./" of the listing
        // Kept with the file's identity: the content cache asks for the
        // script files' digests again later in the start.
        index.engineFileHashes[i] = dataFileDigest(path).hex;
    }
}

// The processors this process may run on (its affinity), which may be fewer
// than the machine has.
unsigned processorsAllowed()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return unsigned(std::max(1, CPU_COUNT(&set)));
    // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

// The program's cache file for the data files' digests; empty without a
// working directory (a program that is not the server or client).
std::string keptDigestsFile()
{
    const CApplicationState* app = getApplicationState();
    if (!app || app->workingDir.empty())
        return {};
    // No separator is added here, so workingDir has to end with one.
    return std::string(app->workingDir.c_str()) + "Cache/" + kKeptFileDigestsName;
}

// Empty when getcwd fails, for instance on a path that does not fit the buffer; InitFiles then
// neither loads nor saves kept digests.
std::string currentFolder()
{
    char path[4096];
    return ::getcwd(path, sizeof path) ? std::string(path) : std::string();
}

} // namespace

FileIndex& getFileIndex() { return state().index; }

const core::array<core::stringc>& indexedFileExtensions()
{
    static const core::array<core::stringc> extensions = [] {
        core::array<core::stringc> list;
        for (const char* e : {"cfg", "as", "png", "ogg", "xml", "ttf", "json", "obj", "mtl", "frag", "vert", "orv"})
            list.push_back(e);
        return list;
    }();
    return extensions;
}

// The order matters: the lists are filled and sized before any worker starts, kept digests are
// loaded before hashing, and they are saved only after all workers have ended.
void CFileMatcher::InitFiles()
{
    MatcherState& s = state();
    s.random.Reset(u32(std::time(nullptr)));
    if (CLogFile* log = getAppLog())
        log->printf("Gathering all files from Base...");

    FileIndex& index = s.index;
    index.engineFiles.clear();
    index.engineFileHashes.clear();
    index.modFiles.clear();

    core::array<core::stringc> listed;
    FindFiles(listed, ".", indexedFileExtensions(), true);
    index.engineFiles.reserve(listed.size());
    for (u32 i = 0; i < listed.size(); ++i)
        index.engineFiles.emplace_back(listed[i].c_str());
    // Gives every file its slot in advance, since workers write by index and must not grow the
    // vector from several threads.
    index.engineFileHashes.assign(index.engineFiles.size(), std::string());

    // The sizes only matter when more than one worker could run.
    const unsigned processors = processorsAllowed();
    u64 bytes = 0;
    if (processors > 1 && index.engineFiles.size() > 1) {
        for (const std::string& path : index.engineFiles) {
            // With an error_code, file_size does not throw; a file whose size cannot be read
            // simply adds nothing to the total.
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(path, error);
            if (!error)
                bytes += size;
        }
    }
    const unsigned workers = hashWorkerCount(index.engineFiles.size(), bytes, processors);
    // The digests the start before kept, each handed out only while its
    // file is unchanged (FileDigests.h).
    const std::string digestsFile = keptDigestsFile();
    const std::string dataFolder = digestsFile.empty() ? std::string() : currentFolder();
    if (!dataFolder.empty())
        keptFileDigests().load(digestsFile, dataFolder);
    std::atomic<size_t> next{0};
    if (workers <= 1) {
        hashWorker(next, index);
    } else {
        // The calling thread is one of the workers.
        std::vector<std::thread> threads;
        threads.reserve(workers - 1);
        for (unsigned i = 1; i < workers; ++i)
            threads.emplace_back(hashWorker, std::ref(next), std::ref(index));
        hashWorker(next, index);
        // Joining must come before save, which needs the finished digests, and before this
        // function returns, because the workers hold a reference to the local counter.
        for (std::thread& t : threads)
            t.join();
    }
    if (!dataFolder.empty())
        keptFileDigests().save(digestsFile, dataFolder);
}

// The division rounds up. For 1,000,000 bytes in 10 files on 8 processors, byBytes is 4, the
// smallest of 4, 10 and 8, so 4 workers run. Zero bytes or zero files give 0, which the last line
// raises to 1.
unsigned CFileMatcher::hashWorkerCount(size_t files, u64 bytes, unsigned processors)
{
    // A worker thread costs about what hashing a few hundred kilobytes does:
    // one worker per kHashBytesPerWorker of data, at most one per file and
    // one per processor the process may run on.
    const u64 byBytes = (bytes + kHashBytesPerWorker - 1) / kHashBytesPerWorker;
    const u64 count = std::min<u64>({byBytes, u64(files), u64(std::max(1u, processors))});
    return unsigned(std::max<u64>(1, count));
}

// Leaves the cache alone: a pattern searched before keeps its old result until ClearSearchCache
// runs.
void CFileMatcher::AddModFile(const std::string& path) { state().index.modFiles.push_back(path); }

void CFileMatcher::ClearModFiles()
{
    // Cached results may name files of the mods being dropped, so the cache has to go with the
    // list.
    state().index.modFiles.clear();
    ClearSearchCache();
}

void CFileMatcher::ClearSearchCache()
{
    MatcherState& s = state();
    s.searchCache.clear();
    s.cachedMatches = 0;
    s.reportedMisses.clear();
    s.unreportedMissesSaid = false;
}

size_t CFileMatcher::CachedSearches() { return state().searchCache.size(); }

CFileMatcher::CFileMatcher(const std::string& pattern) { search(pattern); }

// The new object starts with a count of 1, and that reference belongs to the caller, who gives it
// back through Release.
CFileMatcher* CFileMatcher::ScriptFactory(const std::string& pattern) { return new CFileMatcher(pattern); }

// Deletes the object at zero, so it is meant for matchers made with new, not for those on the
// stack. The count is a plain integer without locking.
void CFileMatcher::Release()
{
    if (--refCount == 0)
        delete this;
}

std::string CFileMatcher::search(const std::string& pattern)
{
    // Cleared before any early return, so an empty pattern or an interrupted search leaves no
    // matches from the search before.
    current = -1;
    matches.clear();
    found = false;
    if (pattern.empty())
        return std::string();

    MatcherState& s = state();
    if (pattern.find("../") != std::string::npos)
    {
        const std::string lower = lowerAscii(pattern);
        // The start positions 7 and 8 are the slash that closes the folder name. "../Mods/A/x.cfg"
        // passes, while "../Mods/../x.cfg" has "/../" at position 7 and is refused.
        const bool legal = (lower.rfind("../mods/", 0) == 0 && pattern.find("/../", 7) == std::string::npos) ||
                           (lower.rfind("../cache/", 0) == 0 && pattern.find("/../", 8) == std::string::npos);
        if (!legal)
        {
            // The tail keeps its slash, as in "/x.cfg". It holds nothing after a further slash, so
            // it cannot contain "../" and the recursion goes one level deep.
            const std::string tail = pattern.substr(pattern.rfind('/'));
            warn("warning: attempted to match illegal relative path \"%s\" - just searching for filename matches "
                 "for \"%s\" - out of date mod?",
                 pattern, tail);
            return search(tail);
        }
    }

    // Gives just this one path, even where a full search for the same text would list several.
    if (pattern == s.lastMatch)
    {
        matches.push_back(pattern);
        found = true;
        return pattern;
    }

    // Hashes the pattern as written, because the normalised form below loses the '?' that decides
    // how strictly mod files are matched.
    const u32 key = NameHash(pattern);
    if (auto it = s.searchCache.find(key); it != s.searchCache.end())
    {
        matches = it->second;
        found = !matches.empty();
        return getFirst();
    }

    std::string normal;
    normal.reserve(pattern.size());
    bool wildcard = false;
    // A '?' does not stand for a character: it is dropped and only loosens the match on mod files.
    // "Scripts\Foo?.AS" becomes "scripts/foo.as" with wildcard set.
    for (char c : pattern)
    {
        if (c == '?')
        {
            wildcard = true;
            continue;
        }
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        normal += c;
    }

    interrupted = false;
    // Base files are scanned only when the mods gave nothing, which is how a mod file hides a base
    // file. The interrupted check keeps a cut-short mod pass from being taken for a miss.
    if (!MatchFiles(normal, s.index.modFiles, !wildcard, true) && !interrupted)
        MatchFiles(normal, s.index.engineFiles, false, true);
    if (interrupted)
        return std::string();

    // The whole cache is dropped rather than single entries. With 65,000 matches held, a result of
    // 600 would pass 65,536, so the cache empties and then holds 600.
    if (s.searchCache.size() >= kMaxCachedSearches || s.cachedMatches + matches.size() > kMaxCachedMatches) {
        s.searchCache.clear();
        s.cachedMatches = 0;
    }
    // A result larger than the entire limit is returned but never stored.
    if (matches.size() <= kMaxCachedMatches) {
        s.searchCache[key] = matches;
        s.cachedMatches += matches.size();
    }
    found = !matches.empty();
    if (CConsole* console = !found && isConsoleCreated() ? getConsole() : nullptr) {
        const u64 missKey = std::hash<std::string>{}(pattern);
        // This set outlives the cache restart above, so a name that is scanned and missed again
        // after it is not reported twice.
        if (s.reportedMisses.count(missKey) == 0) {
            if (s.reportedMisses.size() < kMaxReportedMisses) {
                s.reportedMisses.insert(missKey);
                console->printf(ConsoleColour::WARNING, "Match not found for file %s", pattern.c_str());
            } else if (!s.unreportedMissesSaid) {
                s.unreportedMissesSaid = true;
                console->printf(ConsoleColour::WARNING,
                                "Match not found for more than %u files; further files not found are not reported",
                                unsigned(kMaxReportedMisses));
            }
        }
    }
    return getFirst();
}

namespace {

// One pass over a list (see CFileMatcher::MatchFiles): name matches latest
// first, then path matches, then tail matches, each group in list order.
// False when a Ctrl+C cut the pass short.
bool matchPass(const std::string& pattern, const std::vector<std::string>& files, bool exact,
               std::vector<std::string>& matches)
{
    const size_t dot = pattern.rfind('.');
    const bool hasExtension = dot != std::string::npos;
    const std::string base = hasExtension ? pattern.substr(0, dot) : pattern;
    const std::string extension = hasExtension ? pattern.substr(dot + 1) : std::string();
    const std::string baseDot = base + ".";
    // Drops the leading slash that a shortened illegal path carries, so that it can be compared
    // with the start of a file name.
    const std::string baseName = !base.empty() && base[0] == '/' ? base.substr(1) : base;

    std::vector<const std::string*> names, paths, tails;
    bool whole = true;
    for (size_t i = 0; i < files.size(); ++i)
    {
        // True at index 4095, 8191 and so on, so shorter lists are scanned without asking.
        if ((i & 4095) == 4095 && interruptPending())
        {
            whole = false;
            break;
        }
        const std::string& entry = files[i];
        // The lower-case copy serves the comparison only; the groups point to the original
        // entries, so results keep their spelling.
        const std::string e = lowerAscii(entry);
        if (hasExtension)
        {
            const size_t entryDot = e.rfind('.');
            const std::string entryExtension = entryDot == std::string::npos ? e : e.substr(entryDot + 1);
            if (entryExtension != extension)
                continue;
        }
        const size_t k = e.find(baseDot);
        if (k == std::string::npos)
        {
            if (exact)
                continue;
            // The base occurs without a dot right after it. It counts only when no slash follows,
            // meaning it reaches into the file name and not just a folder.
            const size_t at = e.find(base);
            if (at == std::string::npos || e.find('/', at + base.size()) != std::string::npos)
                continue;
            tails.push_back(&entry);
            continue;
        }
        const size_t slash = e.rfind('/');
        const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        // For "foo.png", the entry "foo.d/x.png" has "foo." at 0, ending at 4, before the name
        // starts at 6.
        if (k + base.size() + 1 < nameStart)
            continue; // the occurrence lies in the folder part
        if (e.compare(nameStart, baseName.size(), baseName) == 0)
            names.push_back(&entry);
        else if (!exact)
            paths.push_back(&entry);
    }
    matches.reserve(matches.size() + names.size() + paths.size() + tails.size());
    // Reversed so that, among mod files, the one added last comes first and is what getFirst
    // returns.
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        matches.push_back(**it);
    for (const std::string* entry : paths)
        matches.push_back(*entry);
    for (const std::string* entry : tails)
        matches.push_back(*entry);
    return whole;
}

// Names listed one line each per search; the rest are counted in one line.
constexpr size_t kSameNameLinesPerSearch = 8;

// One line for each file name that several matches share (the first two
// paths and the count), in the order the names first occur.
void reportSameNames(const std::vector<std::string>& matches)
{
    struct Shared
    {
        // Both are positions in matches, which must stay unchanged until the lines are printed.
        size_t first;
        size_t second = 0;
        size_t count = 1;
    };
    tsl::robin_map<std::string, Shared> byName;
    std::vector<std::string> order;
    for (size_t i = 0; i < matches.size(); ++i)
    {
        if ((i & 4095) == 4095 && interruptPending())
            return;
        std::string name = fileNamePart(matches[i]);
        auto it = byName.find(name);
        if (it == byName.end())
        {
            byName.emplace(std::move(name), Shared{i});
            continue;
        }
        // A robin_map iterator gives only const access through ->second; value() is the way to
        // change the entry.
        Shared& shared = it.value();
        // Only the second occurrence enters the name in order, so a name shared by five files is
        // listed once with a count of 5.
        if (++shared.count == 2)
        {
            shared.second = i;
            order.push_back(it->first);
        }
    }
    CConsole* console = order.empty() ? nullptr : getConsole();
    if (!console)
        return;
    for (size_t n = 0; n < order.size() && n < kSameNameLinesPerSearch; ++n)
    {
        const Shared& shared = byName.find(order[n])->second;
        std::string line = "Files have the same name! (rename for safety) " + matches[shared.first] + " - " +
                           matches[shared.second];
        if (shared.count > 2)
            line += " (" + std::to_string(shared.count) + " files of this name)";
        console->print(line, ConsoleColour::WARNING);
    }
    // With 11 shared names, 8 get their own line and this one reports the other 3.
    if (order.size() > kSameNameLinesPerSearch)
        console->printf(ConsoleColour::WARNING,
                        "Files have the same name! (rename for safety) %zu more names are shared by several files",
                        order.size() - kSameNameLinesPerSearch);
}

} // namespace

bool CFileMatcher::MatchFiles(const std::string& pattern, const std::vector<std::string>& files, bool exact,
                              bool retry)
{
    bool whole = matchPass(pattern, files, exact, matches);
    // The second pass drops the folders, so "maps/foo.png" is tried again as "foo.png". An exact
    // pass needs this for a pattern with an inner slash, since a file name never contains one.
    if (whole && retry && matches.empty())
    {
        const size_t separator = lastSeparator(pattern);
        if (separator != std::string::npos)
            whole = matchPass(pattern.substr(separator + 1), files, exact, matches);
    }
    if (!whole)
    {
        // A Ctrl+C: the game is ending, and a partial list is not kept.
        matches.clear();
        interrupted = true;
        return false;
    }
    reportSameNames(matches);
    return !matches.empty();
}

std::string CFileMatcher::getFirst()
{
    if (matches.empty())
        return std::string();
    state().lastMatch = matches.front();
    return matches.front();
}

// Empty until iterating has been called once after a search or reset, and empty again past the
// last match.
std::string CFileMatcher::getCurrent()
{
    if (current < 0 || size_t(current) >= matches.size())
        return std::string();
    state().lastMatch = matches[size_t(current)];
    return matches[size_t(current)];
}

// Steps first and tests afterwards, so a loop calls iterating before each getCurrent, and the
// first call lands on index 0.
bool CFileMatcher::iterating()
{
    ++current;
    return current >= 0 && size_t(current) < matches.size();
}

std::string CFileMatcher::getRandom()
{
    if (matches.empty())
        return std::string();
    const float u = state().random.NextFloat();
    // With 3 matches and u = 0.7 the product is 2.1, which gives index 2. The check below catches
    // a product that reaches the size itself, as float rounding can make it.
    size_t index = size_t(float(matches.size()) * u);
    if (index >= matches.size())
        index = matches.size() - 1;
    state().lastMatch = matches[index];
    return matches[index];
}

void CFileMatcher::printMatches() const
{
    if (CConsole* console = getConsole())
        for (const std::string& m : matches)
            console->printfDefault("%s\n", m.c_str());
}
