/*
 * Runs one update pass against a service's version list. CUpdater reads the service addresses into
 * the application's product info, and its run() builds a CAutoUpdate whose constructor does the
 * whole pass: fetch the list, move unlisted data files away, compare keys, hash local files,
 * download what differs. Outcomes come back through error, errorText and restartNeeded, which
 * CUpdater turns into result and lastError. Cancelling goes the other way: the pass asks the
 * updater registered with setUpdater() whether to stop. The service's list replaces the local
 * version file last, so the keys agree once a pass has succeeded.
 */
#include "web/Updater.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <strings.h>
#include <sys/stat.h>

#include "app/ApplicationState.h"
#include "app/LogFile.h"
#include "app/PrintfFormat.h"
#include "app/Random.h"
#include "data/Md5.h"
#include "web/HttpDownload.h"
#include "web/KeyValueReader.h"

namespace {
// Not owned: setUpdater() stores the pointer as given, and the destructor of the registered
// updater clears it.
CUpdater* g_updater = nullptr;

// The updater's lines go to the application log, which echoes them.
template <typename... Args>
void updateLog(const char* format, const Args&... args)
{
    if (CAppLogFile* log = getAppLog()) {
        log->printf(format, args...);
    } else {
        // Without an application log the line goes to stdout, with the newline added here and
        // flushed so that progress shows during long downloads.
        std::fputs(formatPrintfText(format, fmt::make_printf_args(args...)).c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

// Limits the whole header line, but only the path in a record line; the digest has its own fixed
// length.
const size_t kMaxField = 255;
// A version list larger than this is no version list.
const long long kMaxVersionListBytes = 64LL * 1024 * 1024;

// Changes ASCII letters only, whatever the locale, and keeps the length, so bytes of UTF-8 names
// pass through untouched.
std::string toLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

bool contains(const std::vector<std::string>& list, const std::string& text)
{
    for (const std::string& entry : list)
        if (entry == text)
            return true;
    return false;
}

// Position of `what` in `text`, or npos.
size_t at(const std::string& text, const char* what) { return text.find(what); }

// Splits a line into its blank-separated words.
std::vector<std::string> words(const std::string& line)
{
    // Runs of blanks give no empty words, and '\r' counts as a blank so that a list with CRLF line
    // ends parses the same: "a  b\r" gives "a" and "b".
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Creates each directory of `path` (mode 0775), the last one included.
void makeDirectories(const std::string& path)
{
    // Cuts the path before each '/' and at its end: "./old/x" makes ".", "./old" and "./old/x".
    // Starting at 1 avoids an empty name for a leading '/'. The result of mkdir is ignored because
    // the parents usually exist; a real failure shows up when the copy into the directory fails.
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/')
            ::mkdir(path.substr(0, i).c_str(), 0775);
}

std::string removeBlanks(std::string text)
{
    std::string out;
    for (char c : text)
        if (c != ' ')
            out += c;
    return out;
}
} // namespace

CUpdater* getUpdater() { return g_updater; }
void setUpdater(CUpdater* updater) { g_updater = updater; }

bool isSafeRelativePath(const std::string& path)
{
    if (path.empty() || path[0] == '/' || path[0] == '\\')
        return false;
    // The cast keeps bytes above 0x7f, which are negative where char is signed, from being taken
    // for control characters.
    for (char c : path)
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7f)
            return false;
    size_t start = 0;
    // Checks one segment at a time, with both slash kinds as separators: "./Base/../x" fails at
    // its third segment, while "a..b" passes because the dots are not a whole segment. After a
    // trailing slash start equals the size, which compare() still accepts as an empty segment.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

bool isMd5Text(const std::string& text)
{
    if (text.size() != 32)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// True means only that the file could be opened. An empty file or a bad first line also returns
// true, with headerValid false and no records, so callers must look at headerValid or usable() as
// well.
bool readVersionList(const char* path, VersionList& list)
{
    list = VersionList();
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = words(line);
        if (first) {
            first = false;
            if (line.size() <= kMaxField && fields.size() >= 2 && fields[0] == "version_file") {
                const std::string& number = fields[1];
                char* end = nullptr;
                // strtol reports overflow only through errno, so it is cleared first. Together
                // with the end check this refuses "12x" and numbers too large for long; the INT32
                // bounds then give the same range where long has 64 bits.
                errno = 0;
                const long key = std::strtol(number.c_str(), &end, 10);
                if (!number.empty() && end && *end == '\0' && errno == 0 && key >= INT32_MIN && key <= INT32_MAX) {
                    list.headerValid = true;
                    list.key = key;
                }
            }
            if (!list.headerValid)
                return true;
            continue;
        }
        if (fields.empty())
            continue;
        // A path needs at least two characters because compareAndDownload() cuts off the first two
        // with substr(2), which would throw on a shorter one. A bad record is counted and skipped
        // without spoiling the rest of the list.
        if (fields.size() != 2 || fields[0].size() > kMaxField || fields[0].size() < 2 ||
            !isSafeRelativePath(fields[0]) || !isMd5Text(fields[1])) {
            ++list.refused;
            continue;
        }
        list.records.push_back({fields[0], fields[1]});
    }
    return true;
}

// The base must already end in "/", as nothing is inserted after it: a base "B/" gives
// "B/linux32-dedicated-release/". An empty base stays empty, which CAutoUpdate::run() takes as the
// sign to stop early.
std::string updatePlatformPrefix(const std::string& updateBaseUrl)
{
    if (updateBaseUrl.empty())
        return std::string();
    return updateBaseUrl + "linux" + std::to_string(32) + "-dedicated" + "-release" + "/";
}

bool isRegularFile(const char* dirPath, const char* name)
{
    char path[4096];
    // snprintf returns the length it would have needed, so a result of 4096 or more means a cut
    // path; that counts as no match instead of testing some other file. stat() follows links, so a
    // link to a regular file counts as one.
    if (std::snprintf(path, sizeof(path), "%s/%s", dirPath, name) >= int(sizeof(path)))
        return false;
    struct stat info;
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool isDirectory(const char* dirPath, const char* name)
{
    char path[4096];
    if (std::snprintf(path, sizeof(path), "%s/%s", dirPath, name) >= int(sizeof(path)))
        return false;
    struct stat info;
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Adds to `out` without clearing it, walks subdirectories recursively and keeps the order readdir
// gives, which is not sorted. A directory that cannot be opened adds nothing and is not reported.
void scanDirectory(std::vector<std::string>& out, const std::string& dirPath, const std::string& pattern,
                   const std::vector<std::string>& ignoreList)
{
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir)
        return;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (isRegularFile(dirPath.c_str(), name.c_str())) {
            const size_t dot = name.rfind('.');
            // A name without a dot is its own extension, so a pattern can also match such a file
            // by its full name.
            const std::string extension = dot == std::string::npos ? name : name.substr(dot + 1);
            if (name[0] == '.')
                continue;
            // The ignore list is matched here against the bare file name and only for the pattern
            // "*". compareAndDownload() matches the same list against the path without its first
            // two characters, so an entry for a nested file must be written differently for each
            // use.
            if (pattern == "*") {
                if (extension == "ilk" || extension == "pdb" || extension == "bak" || extension == "tmp" ||
                    extension == "suo" || contains(ignoreList, name))
                    continue;
            } else if (extension != pattern) {
                continue;
            }
            std::string path = dirPath + "/" + name;
            if (out.empty() || out.back() != path)
                out.push_back(std::move(path));
        } else if (isDirectory(dirPath.c_str(), name.c_str())) {
            // Links to directories are not followed: a loop would never end.
            if (entry->d_type == DT_LNK)
                continue;
            // These names are skipped at every depth, not just below the starting directory.
            if (name == "Screenshots" || name == "Downloads" || name == "Cache" || name == "Logs" || name == ".svn" ||
                name == "Mods" || name == "AS_DEBUG")
                continue;
            scanDirectory(out, dirPath + "/" + name, pattern, ignoreList);
        } else {
            std::printf("Odd something d_type = %i\n", int(entry->d_type));
        }
    }
    ::closedir(dir);
}

// ---------------------------------------------------------------------------

CAutoUpdate::CAutoUpdate(const char* settingsName, const char* versionFile, const char* rootDir,
                         const std::string& prefix)
    : prefix(prefix)
{
    // The whole pass runs inside the constructor. CUpdater::autoUpdate is therefore still unset
    // during downloads, and code that wants to follow or stop the pass has to go through
    // getUpdater().
    run(settingsName, versionFile, rootDir);
}

CAutoUpdate::~CAutoUpdate() = default;

// Without a registered updater there is nobody to cancel, and the pass runs to its end. Clearing
// `running` stops it just as cancelRequested does.
bool CAutoUpdate::stopped() const
{
    CUpdater* updater = getUpdater();
    return updater && (!updater->running || updater->cancelRequested);
}

// Looks in `files`, the digests that rebuildVersionFile() computed from disk. Paths compare
// without regard to case, digests exactly; a file that was missing or could not be hashed has no
// entry and so counts as different.
bool CAutoUpdate::hasMatchingFile(const std::string& path, const std::string& md5) const
{
    for (const UpdateFileRecord& record : files)
        if (record.md5 == md5 && strcasecmp(record.path.c_str(), path.c_str()) == 0)
            return true;
    return false;
}

// Only the keys of both files are used; their values are ignored. Either file may be missing,
// which is logged and is no error.
void CAutoUpdate::loadIgnoreLists()
{
    KeyValueReader standard;
    if (standard.load("autoupdate_ignore.cfg")) {
        while (standard.next())
            ignoreList.push_back(standard.key);
    } else {
        updateLog("Could not find autoupdate_ignore.cfg");
    }
    KeyValueReader custom;
    if (custom.load("autoupdate_ignore_custom.cfg")) {
        while (custom.next())
            ignoreList.push_back(custom.key);
    } else {
        updateLog("Not using autoupdate_ignore_custom.cfg");
    }
}

void CAutoUpdate::run(const char* settingsName, const char* versionFile, const char* rootDir)
{
    error = 0;
    restartNeeded = false;
    files.clear();
    ignoreList.clear();
    errorText.clear();
    curl = std::make_unique<CCurl>();

    for (const char* leftover : {"Orv.exe.tmp2", "Orv.exe.tmp", "Orv.exe.bak", "Orv.tmp", "Rurader.tmp", "Orv.bak",
                                 "sh.tmp"})
        std::remove(leftover);

    loadIgnoreLists();

    if (prefix.empty())
        return;
    updateLog("Downloading checksums from %s%s", prefix.c_str(), versionFile);
    // The cap of 64 MiB (67,108,864 bytes) is for the list alone. It is reset straight after,
    // before a failure can return, since compareAndDownload() uses the same CCurl for the files.
    curl->maxBytes = kMaxVersionListBytes;
    curl->downloadFile(prefix.c_str(), versionFile, "Downloads", 9);
    curl->maxBytes = 0;
    if (curl->result != 0) {
        // Only errorText is set here, not error, so an unreachable service leaves CUpdater::result
        // at 0 and does not hold up the start of the game.
        errorText = "Error downloading checksum";
        updateLog("Error downloading checksum from %s%s (err:%i)", prefix.c_str(), versionFile, curl->result);
        return;
    }
    if (stopped()) {
        updateLog("User termination while version file download");
        return;
    }

    // Only a version list is used: a reply of anything else (an error page
    // served with status 200, an empty or cut file) changes nothing.
    const std::string downloaded = std::string("Downloads/") + versionFile;
    VersionList list;
    if (!readVersionList(downloaded.c_str(), list) || !list.usable()) {
        errorText = "Not a version list";
        updateLog("The update service's reply %s is not a version list (%s); nothing is changed", downloaded.c_str(),
                  list.headerValid ? "no usable record" : "no version_file header");
        std::remove(downloaded.c_str());
        return;
    }
    if (list.refused > 0)
        updateLog("Refused %i records of the version list (malformed, absolute or leading outside)", list.refused);

    // This order matters. Stray files are moved before the key comparison, so that happens even
    // when nothing needs updating. keysMatch() must read the local version file before
    // rebuildVersionFile() truncates it.
    moveStrayFiles(list);
    if (keysMatch(versionFile, downloaded))
        return;
    if (!rebuildVersionFile(versionFile, list, rootDir))
        return;
    if (!settingsName) {
        updateLog("Just versioning");
        return;
    }
    compareAndDownload(versionFile, downloaded, list);
}

void CAutoUpdate::moveStrayFiles(const VersionList& list)
{
    updateLog("Removing unused/moved files in %s", "./Base");
    CApplicationState* app = getApplicationState();
    // The published paths and digests replace the application's earlier set here, and so are
    // available even if the pass ends at the key comparison.
    if (app) {
        app->standardFiles.clear();
        for (const UpdateFileRecord& record : list.records)
            app->standardFiles.emplace(record.path, record.md5);
    }
    std::vector<std::string> found;
    scanDirectory(found, "./Base", "*", ignoreList);
    for (const std::string& path : found) {
        const std::string lower = toLower(path);
        const size_t dot = path.rfind('.');
        const std::string extension = dot == std::string::npos ? std::string() : toLower(path.substr(dot + 1));
        const size_t base = at(lower, "base");
        if (base == std::string::npos || base > 4)
            continue;
        bool listed = false;
        // Compares exactly, including case and the leading "./Base/" that the scan produces; a
        // listed path in another form does not protect the file.
        for (const UpdateFileRecord& record : list.records)
            if (record.path == path) {
                listed = true;
                break;
            }
        if (listed)
            continue;
        static const char* const moved[] = {"cfg", "as", "png", "ogg", "xml", "ttf", "txt", "json", "frag", "vert"};
        bool movable = false;
        for (const char* candidate : moved)
            if (extension == candidate)
                movable = true;
        // The positions tell where in the path a name stands. In "./base/maps/x.png" "maps" starts
        // at 7, below 8, so files of a top-level maps or gui directory stay. In
        // "./base/rules/maps/x.png" it starts at 13, so that file can be moved.
        const size_t maps = at(lower, "maps");
        const size_t gui = at(lower, "gui");
        const size_t old = at(lower, "old");
        if (!movable || (maps != std::string::npos && maps < 8) || (gui != std::string::npos && gui < 8) ||
            (old != std::string::npos && old < 5))
            continue;
        const size_t slash = path.rfind('/');
        // Blanks are removed from the directory but not from the file name: "./Base/My Stuff/a
        // b.cfg" goes to "./old/./Base/MyStuff/a b.cfg".
        const std::string directory = "./old/" + removeBlanks(path.substr(0, slash));
        const std::string destination = directory + "/" + path.substr(slash + 1);
        makeDirectories(directory);
        std::printf("MOVING UNUSED FILE:\n%s to %s\n", path.c_str(), destination.c_str());
        // The original is deleted only after the copy succeeded, so a failed move leaves the file
        // in its place.
        if (copyFile(path.c_str(), destination.c_str()))
            std::remove(path.c_str());
        else
            std::printf("FILE CONFLICT %s. PLEASE DELETE THIS FILE OR REINSTALL A CLEAN COPY\n", path.c_str());
        std::fflush(stdout);
    }
}

bool CAutoUpdate::keysMatch(const char* versionFile, const std::string& downloaded)
{
    long localKey = 0;
    bool haveLocal = false;
    VersionList local;
    if (!readVersionList(versionFile, local)) {
        updateLog("Failed to open my version file %s", versionFile);
        return false;
    }
    if (local.headerValid) {
        localKey = local.key;
        haveLocal = true;
    } else {
        updateLog("fscanf read error: autoupdate 2");
    }
    VersionList remote;
    if (!readVersionList(downloaded.c_str(), remote)) {
        updateLog("Failed to open downloaded version file %s", downloaded.c_str());
        return false;
    }
    if (!remote.headerValid) {
        updateLog("Failed to create version file %s", downloaded.c_str());
        return false;
    }
    // Both keys must be positive: a missing header or a key of 0 on either side forces the full
    // comparison, even if both lists say 0.
    if (haveLocal && localKey > 0 && remote.key > 0 && localKey == remote.key) {
        updateLog("Version file the same (key matches)");
        return true;
    }
    return false;
}

// Rewrites the local version file from what is really on disk, visiting only the paths the service
// lists, and fills `files` for hasMatchingFile(). The file is truncated on opening, so the old key
// is gone from here on.
bool CAutoUpdate::rebuildVersionFile(const char* versionFile, const VersionList& list, const char* rootDir)
{
    std::vector<std::string> names;
    for (const UpdateFileRecord& record : list.records)
        names.push_back(record.path);

    updateLog("\nChecking which files need updating");
    std::FILE* out = std::fopen(versionFile, "w");
    if (!out) {
        const int number = errno;
        updateLog("Failed to open - invalid File %s", versionFile);
        updateLog("Error creating version file %s (%i)", versionFile, number);
        errorText = "Error creating checksum";
        error = 1;
        return false;
    }
    Random& random = engineRandom();
    // Reseeds the generator that engineRandom() hands out, not a private one, with the current
    // second.
    random.Reset(static_cast<std::uint32_t>(std::time(nullptr)));
    long key = 1000;
    for (int i = 0; i < 4; ++i)
        key += static_cast<long>(random.NextFloat() * 900000.0f);
    key += static_cast<long>(random.NextFloat() * 9000000.0f);
    // This made-up key stands in the file until compareAndDownload() copies the service's list
    // over it. If the pass fails before that, the keys will, barring chance, differ and the next
    // start compares again.
    std::fprintf(out, "version_file %li\n", key);

    MD5Digest md5;
    for (const std::string& name : names) {
        if (name.find(' ') != std::string::npos)
            continue;
        updateLog("Hashing file %s", name.c_str());
        const std::string digest = md5.HashFile(name.c_str());
        // A file that cannot be hashed gets neither a line nor an entry, which is what makes
        // compareAndDownload() fetch a missing file.
        if (md5.failed)
            continue;
        std::fprintf(out, "%s %s\n", name.c_str(), digest.c_str());
        files.push_back({name, digest});
        if (stopped())
            break;
    }
    std::fclose(out);
    (void)rootDir;
    return true;
}

void CAutoUpdate::compareAndDownload(const char* versionFile, const std::string& downloaded, const VersionList& list)
{
    updateLog("\nComparing checksums\n");
    // Switched off for the loop and set back to true on both ways out; a new early return must do
    // the same.
    reportFileOpenErrors = false;
    for (const UpdateFileRecord& record : list.records) {
        const std::string bare = record.path.substr(2);
        bool skip = false;
        if (contains(ignoreList, bare)) {
            // An ignored file is left alone only if it exists locally; a missing one is still
            // downloaded.
            if (std::FILE* local = std::fopen(bare.c_str(), "rb")) {
                std::fclose(local);
                updateLog("Ignoring update to file %s", bare.c_str());
                skip = true;
            }
        }
        if (!skip && !hasMatchingFile(record.path, record.md5)) {
            curl->downloadFile(prefix.c_str(), record.path.c_str(), "", 600, record.md5.c_str());
            if (curl->executableUpdated)
                restartNeeded = true;
            // One failed file does not end the loop: the remaining files are still fetched, but
            // error stays 1 and keeps the version file from being replaced below.
            if (curl->result != 0) {
                errorText = "Error downloading " + record.path;
                updateLog("Error downloading %s", record.path.c_str());
                error = 1;
            }
        }
        if (stopped()) {
            updateLog("USER CANCELLED");
            reportFileOpenErrors = true;
            return;
        }
    }
    reportFileOpenErrors = true;
    if (error != 0)
        return;
    // On Linux errno 2 is ENOENT, so a version file that is already gone is no failure and the
    // copy goes ahead. Failures from here on set errorText but leave error at 0.
    if (std::remove(versionFile) != 0 && errno >= 3) {
        updateLog("Remove failed %s (err %i)", versionFile, errno);
        errorText = std::string("Error removing ") + versionFile;
    } else if (!copyFile(downloaded.c_str(), versionFile)) {
        updateLog("Copy file failed %s (err %i)", downloaded.c_str(), errno);
        errorText = "Error copying " + downloaded;
    }
}

// ---------------------------------------------------------------------------

CUpdater::CUpdater(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i)
        arguments.push_back(argv[i] ? argv[i] : "");
    CApplicationState* app = getApplicationState();
    const bool autoUpdate = !app || app->autoUpdate;
    for (const std::string& word : arguments)
        if (word == "nolauncher" || word == "join" || word == "-join" || !autoUpdate)
            updateLog("Running without Launcher");

    if (!app)
        return;
    ProductInfo& info = app->productInfo;
    info.fullTitle = "Orv";
    info.shortName = "Orv";
    info.newsKey = "Orv_news";
    info.clientUrlScheme = "orv://";
    info.defaultWindowWidth = 1280;
    info.defaultWindowHeight = 720;
    info.aspectRatio = 0.5625f;
    info.gameId = 1;
    info.apiPathWords = "qel/orv/";
    // The service addresses are installation settings; none is built in.
    info.updateBaseUrl.clear();
    info.webApiUrl.clear();
    info.webApiTestUrl.clear();
    info.whoAmIUrl.clear();
    info.siteHost.clear();
    info.avatarHost.clear();
    info.localJoinShortcut = true;
    KeyValueReader settings;
    if (settings.load(kServiceSettingsFile))
        while (settings.next()) {
            if (settings.key == kUpdateBaseKey)
                info.updateBaseUrl = settings.value;
            else if (settings.key == kApiBaseKey)
                info.webApiUrl = settings.value;
            else if (settings.key == kApiTestBaseKey)
                info.webApiTestUrl = settings.value;
            else if (settings.key == kWhoAmIKey)
                info.whoAmIUrl = settings.value;
            else if (settings.key == kSiteHostKey)
                info.siteHost = settings.value;
            else if (settings.key == kAvatarHostKey)
                info.avatarHost = settings.value;
            else if (settings.key == kLocalJoinShortcutKey)
                info.localJoinShortcut = settings.value != "0";
        }
}

CUpdater::~CUpdater()
{
    // Destroying an updater that is not the registered one must not unregister the other.
    if (g_updater == this)
        g_updater = nullptr;
}

void CUpdater::run()
{
    // A result of 10 from an earlier call already asks for a restart, so a second call does
    // nothing.
    if (result > 0)
        return;
    CApplicationState* app = getApplicationState();
    if (app && !app->autoUpdate) {
        updateLog("____________________________________________________NO AUTOUPDATE "
                  "_________________________________________");
        return;
    }
    const std::string base = app ? app->productInfo.updateBaseUrl : std::string();
    // No update service configured: nothing to compare, nothing to fetch.
    if (base.empty())
        return;
    if (!isAllowedServiceUrl(base)) {
        updateLog("Update service address %s refused: only https (or http to this machine) is used; no update",
                  base.c_str());
        return;
    }
    autoUpdate = std::make_unique<CAutoUpdate>("App/autoupdate.cfg", "App/version.txt", ".",
                                               updatePlatformPrefix(base));
    // The error is checked before restartNeeded: a pass in which some file failed reports the
    // error and leaves result unchanged, even if an executable was replaced.
    if (autoUpdate->error != 0) {
        updateLog("autoupdate->error %i", autoUpdate->error);
        lastError = autoUpdate->errorText;
        return;
    }
    if (autoUpdate->restartNeeded) {
        result = 10;
        // Also makes CAutoUpdate::stopped() true from now on while this updater is registered.
        running = false;
        if (app)
            app->restartReason = "Major file update - please restart the game\n";
    }
}
