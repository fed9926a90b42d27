#pragma once
// The file index and the file matcher.
//
// At game start InitFiles lists every data file under the base directory and
// hashes each (MD5, on as many threads as the data's size justifies, at most
// one per processor the process may run on); loaded mods add their files to a
// second list. A CFileMatcher then finds files by a short pattern, usually a
// bare file name, best match first: mod files hide base files, and results are
// cached per pattern. Main thread only, apart from the hashing workers inside
// InitFiles.
#include <string>
#include <vector>

#include "app/CoreTypes.h"

// The process-wide file index.
struct FileIndex
{
    // Base data files relative to the base directory, in listing order.
    std::vector<std::string> engineFiles;
    // Lowercase hex MD5 of each engine file ("" when it could not be read).
    std::vector<std::string> engineFileHashes;
    // Files of the loaded mods, in the form the mod loader gives them.
    std::vector<std::string> modFiles;
};

FileIndex& getFileIndex();

// The extensions that the file index (and the mod loader) take in.
const core::array<core::stringc>& indexedFileExtensions();

class CFileMatcher
{
public:
    CFileMatcher() = default;
    // Searches at once; the result is available through getFirst and friends.
    explicit CFileMatcher(const std::string& pattern);

    // Builds the index of the current directory (the base directory).
    static void InitFiles();
    // How many threads hash the listed files (the calling thread among them):
    // one per kHashBytesPerWorker of data, at most one per file and one per
    // processor, at least one.
    static constexpr u64 kHashBytesPerWorker = 256 * 1024;
    static unsigned hashWorkerCount(size_t files, u64 bytes, unsigned processors);
    // Adds the files of a loaded mod / forgets every mod file and cached search.
    static void AddModFile(const std::string& path);
    static void ClearModFiles();
    // Forgets the cached searches, so that later searches see newly added
    // files, and the misses already reported (told again once).
    static void ClearSearchCache();
    // Searches cached now: at most kMaxCachedSearches, holding at most
    // kMaxCachedMatches matches together (a script can search for any
    // number of names; the cache starts again when either is reached).
    static size_t CachedSearches();
    static constexpr size_t kMaxCachedSearches = 4096;
    static constexpr size_t kMaxCachedMatches = 65536;
    // Names not found that are reported, each once, until the cache is
    // cleared; one line says when more go unreported.
    static constexpr size_t kMaxReportedMisses = 1024;

    // Finds the files matching the pattern; returns the best or "".
    std::string search(const std::string& pattern);
    std::string getFirst();
    std::string getCurrent();
    std::string getRandom();
    bool iterating();
    void reset() { current = -1; }
    void printMatches() const;
    bool hasMatch() const { return found; }
    const std::vector<std::string>& getMatches() const { return matches; }

    // Script reference counting.
    static CFileMatcher* ScriptFactory(const std::string& pattern);
    void AddRef() { ++refCount; }
    void Release();

private:
    // One pass over a list, then one line for each file name that several
    // matches share. A Ctrl+C ends a long pass: nothing is found.
    bool MatchFiles(const std::string& pattern, const std::vector<std::string>& files, bool exact, bool retry);

    std::vector<std::string> matches;
    // A Ctrl+C cut the last search short (nothing found, nothing cached).
    bool interrupted = false;
    s32 current = -1;
    bool found = false;
    s32 refCount = 1;
};

namespace AngelScript { class asIScriptEngine; }
// Registers the CFileMatcher script type (needs the script string type).
void RegisterCFileMatcherBindings(AngelScript::asIScriptEngine* engine);
