/*
 * Finds out whether a different version is offered, and moves data files that the version list
 * does not name into an "old" folder. A worker thread downloads the list into the cache; the
 * caller's thread joins it, then compares the first two words of the list with those of the
 * installed file. A check can be polled or waited for, and both ways end in the same comparison.
 * The failed flag starts true and is cleared once both files could be opened; the startup path
 * moves files only when it is clear.
 */
#include "game/UpdateCheck.h"

#include <cstdio>
#include <fstream>
#include <sys/stat.h>

#include "app/ApplicationState.h"
#include "app/FileUtils.h"
#include "app/LogFile.h"
#include "console/Console.h"
#include "console/PrintQueue.h"
#include "game/Application.h"
#include "web/HttpDownload.h"
#include "web/Updater.h"

namespace {

const int kCheckTimeoutSeconds = 2;

template <typename... Args>
void appLogLine(const char* format, const Args&... args)
{
    if (CAppLogFile* log = getAppLog())
        log->printf(format, args...);
}

std::string updateCheckPath(const char* relative)
{
    CApplication* app = getApplication();
    return (app ? std::string(app->workingDir.c_str()) : std::string()) + relative;
}

// The first two words of a file (each at most 255 characters); false when it
// cannot be opened.
bool firstTwoWords(const std::string& path, std::string& first, std::string& second, bool& read)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    first.clear();
    second.clear();
    read = false;
    // read stays false when a word is missing or too long, though the function still returns true
    // because the file did open.
    std::string a, b;
    if (in >> a >> b && a.size() <= 255 && b.size() <= 255) {
        first = a;
        second = b;
        read = true;
    }
    return true;
}

std::string toLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// True when the first match begins before position limit: "base" in "./base/a.png" begins at 2,
// which is below 5.
bool startsBefore(const std::string& text, const char* what, size_t limit)
{
    const size_t at = text.find(what);
    return at != std::string::npos && at < limit;
}

void queuedOutput(const char* text) { queueConsolePrint(text); }

} // namespace

CUpdateCheck& gameUpdateCheck()
{
    static CUpdateCheck check;
    return check;
}

CUpdateCheck::CUpdateCheck() = default;

CUpdateCheck::~CUpdateCheck() { stop(); }

bool CUpdateCheck::start()
{
    if (worker.joinable())
        return false;
    CApplication* app = getApplication();
    if (!app || app->productInfo.updateBaseUrl.empty() || !isAllowedServiceUrl(app->productInfo.updateBaseUrl))
        return false;
    if (CConsole* console = getConsole())
        console->printDefault("Checking if update available");
    const std::string base = app->getPlatformTag() + "App/";
    const std::string dir = updateCheckPath("Cache");
    // libcurl's global set-up and clean-up stay on this thread.
    curl = std::make_unique<CCurl>();
    curl->output = &queuedOutput;
    // Cleared before the thread starts; a true left from an earlier check would make poll join,
    // and so block on, a running transfer.
    finished = false;
    // The worker uses this bare pointer, so curl may be reset only after a join, as poll, checkNow
    // and stop do.
    CCurl* transfer = curl.get();
    worker = std::thread([this, transfer, base, dir] {
        transfer->downloadFile(base.c_str(), "version.txt", dir.c_str(), kCheckTimeoutSeconds);
        downloadResult = transfer->result;
        finished = true;
    });
    return true;
}

// Empty while the download runs or when no check was started. The join ends the check, so its
// answer is handed out once and start can run again.
std::optional<bool> CUpdateCheck::poll()
{
    if (!worker.joinable() || !finished)
        return std::nullopt;
    worker.join();
    curl.reset();
    return evaluate(downloadResult == 0);
}

bool CUpdateCheck::checkNow()
{
    if (!start())
        return false;
    worker.join();
    curl.reset();
    return evaluate(downloadResult == 0);
}

// Waits for the transfer instead of cancelling it. The destructor needs this, since destroying a
// joinable std::thread ends the program.
void CUpdateCheck::stop()
{
    if (worker.joinable())
        worker.join();
    curl.reset();
}

bool CUpdateCheck::evaluate(bool downloaded)
{
    updateCheckFailed = true;
    if (!downloaded)
        return false;
    return compareVersionFiles(updateCheckPath("Cache/version.txt"), updateCheckPath("App/version.txt"),
                               updateCheckFailed);
}

// Versions are compared for difference, not order: "version_file 12" against "version_file 11"
// gives true if the download is a usable list, and so would 10 against 11. checkFailed is only
// ever cleared here, so the caller sets it beforehand; still set afterwards, it means a file could
// not be opened.
bool compareVersionFiles(const std::string& downloaded, const std::string& installed, bool& checkFailed)
{
    std::string newKey, newVersion, key, version;
    bool read = false;
    if (!firstTwoWords(downloaded, newKey, newVersion, read)) {
        appLogLine("isUpdateAvailable: Failed to open - Invalid File %s", downloaded.c_str());
        return false;
    }
    if (!read)
        appLogLine("fscanf read error: isUpdateAvailable");
    if (!firstTwoWords(installed, key, version, read)) {
        appLogLine("isUpdateAvailable: Failed to open - Invalid File App/version.txt");
        return false;
    }
    if (!read)
        appLogLine("fscanf read error 2: isUpdateAvailable");
    checkFailed = false;
    appLogLine("DEBUG: %s %s %s %s", newKey.c_str(), key.c_str(), newVersion.c_str(), version.c_str());
    if (newKey != "version_file" || key != "version_file" || newVersion == version)
        return false;
    // Only a version list announces an update: a reply of anything else does not.
    VersionList list;
    if (!readVersionList(downloaded.c_str(), list) || !list.usable()) {
        appLogLine("isUpdateAvailable: %s is not a version list", downloaded.c_str());
        return false;
    }
    return true;
}

void runStartupUpdateCheck()
{
    CUpdateCheck& check = gameUpdateCheck();
    // checkNow can return without touching the flag when the check does not start, so it is set
    // here first to keep the move below from running.
    check.updateCheckFailed = true;
    if (check.checkNow())
        appLogLine("An update is available (autoupdate didn't do its job? Try running forceupdate)");
    if (check.updateCheckFailed)
        return;
    moveStrayDataFiles(updateCheckPath("Cache/version.txt"));
}

void moveStrayDataFiles(const std::string& versionListPath)
{
    appLogLine("Checking/Moving redundant files");
    CApplicationState* app = getApplicationState();
    if (app)
        app->standardFiles.clear();
    VersionList list;
    if (!readVersionList(versionListPath.c_str(), list)) {
        appLogLine("Failed to open - Invalid File %s", versionListPath.c_str());
        return;
    }
    // Without a version list nothing is known to be stray: nothing moves.
    if (!list.usable()) {
        appLogLine("%s is not a version list; no file is moved", versionListPath.c_str());
        return;
    }
    std::unordered_map<std::string, std::string> standard;
    for (const UpdateFileRecord& record : list.records)
        standard.emplace(record.path, record.md5);
    if (app)
        app->standardFiles = standard;

    core::array<core::stringc> found;
    core::array<core::stringc> extensions;
    for (const char* extension : {"cfg", "as", "png", "ogg", "xml", "ttf", "json", "obj", "mtl", "frag", "vert"})
        extensions.push_back(extension);
    FindFiles(found, ".", extensions, true);
    for (u32 i = 0; i < found.size(); ++i) {
        const std::string path = found[i].c_str();
        // Only a path without spaces gets these exemptions; one with a space stays only if the
        // version list names it.
        if (path.find(' ') == std::string::npos) {
            const std::string lower = toLower(path);
            const size_t dot = lower.rfind('.');
            const std::string extension = dot == std::string::npos ? std::string() : lower.substr(dot + 1);
            if (!startsBefore(lower, "base", 5))
                continue;
            bool movable = false;
            for (const char* candidate : {"cfg", "as", "png", "ogg", "frag", "vert", "xml", "ttf"})
                if (extension == candidate)
                    movable = true;
            // The limits allow for a leading "./": "maps" begins at 5 in "base/maps" and at 7 in
            // "./base/maps", both below 8.
            if (!movable || startsBefore(lower, "maps", 8) || startsBefore(lower, "gui", 8) ||
                startsBefore(lower, "old", 4))
                continue;
        }
        if (standard.count(path))
            continue;
        const std::string destinationPath = "./old/" + path;
        const size_t slash = destinationPath.rfind('/');
        std::string directory;
        // Spaces are dropped from the folders but not from the file name: "Base/My Dir/a.png" goes
        // to "./old/Base/MyDir/a.png".
        for (char c : destinationPath.substr(0, slash))
            if (c != ' ')
                directory += c;
        // Creates one level at a time, since mkdir does not make parents; its failure on a folder
        // that already exists is ignored.
        for (size_t j = 1; j <= directory.size(); ++j)
            if (j == directory.size() || directory[j] == '/')
                ::mkdir(directory.substr(0, j).c_str(), 0775);
        const std::string destination = directory + "/" + path.substr(path.rfind('/') + 1);
        std::printf("MOVING UNUSED FILE:\n%s to %s\n", path.c_str(), destination.c_str());
        // The original is removed only after the copy succeeded, so a failed copy leaves it in
        // place.
        if (copyFile(path.c_str(), destination.c_str()))
            std::remove(path.c_str());
        else
            std::printf("FILE CONFLICT %s. PLEASE DELETE THIS FILE OR REINSTALL A CLEAN COPY\n", path.c_str());
        std::fflush(stdout);
    }
}
