#pragma once
// The self-updater: before the game starts it compares the installation with
// the update service's version list, moves data files the release no longer
// lists aside, fetches the files whose digests differ and asks for a restart
// when an executable was replaced. Without an update service address (the
// default) it does nothing and touches no network.
#include <memory>
#include <string>
#include <vector>

class CCurl;

// The installation's service addresses: a key-value file in the working
// directory. Its key "update_base" is the update service's base address,
// ending in "/"; without it (the default) there are no updates.
inline constexpr const char* kServiceSettingsFile = "App/services.cfg";
inline constexpr const char* kUpdateBaseKey = "update_base";
// The web API's base address ("https://host", no trailing path), its test
// service, and the who-am-I service; without "api_base" the server makes no
// web request at all.
inline constexpr const char* kApiBaseKey = "api_base";
inline constexpr const char* kApiTestBaseKey = "api_test_base";
inline constexpr const char* kWhoAmIKey = "whoami_url";
// The product web site's host name and the host that serves avatars in its
// place: an avatar address naming the first is fetched from the second.
inline constexpr const char* kSiteHostKey = "site_host";
inline constexpr const char* kAvatarHostKey = "avatar_host";
// "0" makes peers from local addresses pass the account check too.
inline constexpr const char* kLocalJoinShortcutKey = "local_join_shortcut";

// One record of a version list.
struct UpdateFileRecord
{
    std::string path;
    std::string md5;
};

// A version list read from a file: "version_file <key>" on its first line,
// then one "<path> <md5>" a line.
struct VersionList
{
    bool headerValid = false;
    long key = 0;
    std::vector<UpdateFileRecord> records; // only the well-formed, safe ones
    int refused = 0;                       // records skipped as malformed or unsafe
    // A version list: a valid header and at least one usable record.
    bool usable() const { return headerValid && !records.empty(); }
};

// Reads a version list; false when the file cannot be read.
bool readVersionList(const char* path, VersionList& list);
// A path that stays inside the installation: relative, no ".." segment, no
// control characters.
bool isSafeRelativePath(const std::string& path);
// 32 lowercase hexadecimal digits.
bool isMd5Text(const std::string& text);

// The update service's prefix for this build's file set, or "" without a base.
std::string updatePlatformPrefix(const std::string& updateBaseUrl);

bool isRegularFile(const char* dirPath, const char* name);
bool isDirectory(const char* dirPath, const char* name);
// Appends the regular files below dirPath (see the source for what is left out).
void scanDirectory(std::vector<std::string>& out, const std::string& dirPath, const std::string& pattern,
                   const std::vector<std::string>& ignoreList);

class CAutoUpdate
{
public:
    // Performs the whole run; `prefix` is the update service's prefix.
    CAutoUpdate(const char* settingsName, const char* versionFile, const char* rootDir, const std::string& prefix);
    ~CAutoUpdate();

    bool hasMatchingFile(const std::string& path, const std::string& md5) const;

    std::vector<UpdateFileRecord> files;
    int error = 0;
    bool restartNeeded = false;
    std::string errorText;
    std::unique_ptr<CCurl> curl;
    std::vector<std::string> ignoreList;

private:
    void run(const char* settingsName, const char* versionFile, const char* rootDir);
    bool stopped() const;
    void loadIgnoreLists();
    void moveStrayFiles(const VersionList& list);
    bool keysMatch(const char* versionFile, const std::string& downloaded);
    bool rebuildVersionFile(const char* versionFile, const VersionList& list, const char* rootDir);
    void compareAndDownload(const char* versionFile, const std::string& downloaded, const VersionList& list);

    std::string prefix;
};

class CUpdater
{
public:
    CUpdater(int argc, char** argv);
    virtual ~CUpdater();

    // Performs the update when `result` is not positive.
    void run();

    bool running = true;
    bool cancelRequested = false;
    // 0: start the game; 10: an executable was replaced, restart.
    int result = 0;
    std::string lastError;
    std::vector<std::string> arguments;
    std::unique_ptr<CAutoUpdate> autoUpdate;
    // Name of the file being downloaded, empty otherwise.
    std::string statusText;
};

// The updater while it exists, else null.
CUpdater* getUpdater();
void setUpdater(CUpdater* updater);
