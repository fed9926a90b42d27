/*
 * Checks the update code in two ways: the version list parser, path check and folder scan are
 * called directly, and whole update runs go against a loopback HTTP server. A run test publishes
 * files and a version list in the release folder, seeds the local root with older content and
 * starts the update. It then judges the outcome by the result fields, the files left on disk and
 * the server's request log. A version list is a "version_file <key>" line followed by "<path>
 * <md5>" records. The updater works on relative paths, so the process-wide working directory is
 * shared state that has to be changed and put back around each run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ApplicationState.h"
#include "support/LoopbackHttpServer.h"
#include "support/OrvProcess.h"
#include "web/Updater.h"

using namespace orvtest;

namespace {

// Serves both as the folder under www and as the URL segment in runUpdate; if the two differed,
// requests would miss the published files.
const std::string kPrefixFolder = "linux32-dedicated-release";

// Switches the working directory for one scope. The default initialiser of before runs ahead of
// the constructor body, so it captures the old directory before the change.
struct InFolder
{
    std::string before = std::filesystem::current_path().string();
    explicit InFolder(const std::string& dir) { std::filesystem::current_path(dir); }
    ~InFolder() { std::filesystem::current_path(before); }
};

// An installation ("root") and the update service's files ("www/<prefix>/").
struct Installation
{
    // Must stay the first member: root and release are initialised from it, in declaration order.
    TempDir dir;
    std::string root = dir.file("root");
    std::string release = dir.file("www/" + kPrefixFolder);
    Installation()
    {
        for (const char* folder : {"App", "Downloads/App", "Base/Scripts", "Base/Maps"})
            std::filesystem::create_directories(root + "/" + folder);
        std::filesystem::create_directories(release + "/App");
    }
    // Writes a released file and returns its version-list line.
    std::string release_(const std::string& path, const std::string& content)
    {
        // Drops the leading "./", so "./Rurader" becomes "Rurader" below the release folder. A
        // path without that prefix would lose its first two real characters.
        const std::string file = release + "/" + path.substr(2);
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        writeFile(file, content);
        // The digest is taken from the file just written, so the record matches what the server
        // will deliver; the path keeps its "./" form.
        return path + " " + pythonMd5(file) + "\n";
    }
    std::string local(const std::string& path) const { return root + "/" + path; }
};

// The constructor performs the whole update, so the returned object already holds the final state.
// The folder guard ends on return, which puts the previous working directory back before the
// caller checks anything.
std::unique_ptr<CAutoUpdate> runUpdate(const Installation& inst, const LoopbackHttpServer& server)
{
    InFolder in(inst.root);
    return std::make_unique<CAutoUpdate>("App/autoupdate.cfg", "App/version.txt", ".",
                                         server.baseUrl() + kPrefixFolder + "/");
}

TEST(VersionList, HeaderRecordsAndRefusals)
{
    TempDir dir;
    struct Case
    {
        const char* what;
        std::string text;
        bool header;
        size_t records;
        int refused;
    };
    const std::string md5 = "0123456789abcdef0123456789abcdef";
    // Without a valid header the rest is not examined: the good record after "12x" counts neither
    // as read nor as refused. After a valid header each bad line adds one to refused, so "bad
    // digests" gives 3: one digest too short, one with non-hex letters, one absent.
    const std::vector<Case> cases = {
        {"empty", "", false, 0, 0},
        {"header only", "version_file 12\n", true, 0, 0},
        {"cut header", "version_fi", false, 0, 0},
        {"header without number", "version_file\n./a " + md5 + "\n", false, 0, 0},
        {"non-number key", "version_file 12x\n./a " + md5 + "\n", false, 0, 0},
        {"html page", "<html><body>Not here</body></html>\n", false, 0, 0},
        {"good records", "version_file 5\n./Base/a.cfg " + md5 + "\n./Rurader " + md5 + "\n", true, 2, 0},
        {"CR LF lines", "version_file 5\r\n./Base/a.cfg " + md5 + "\r\n", true, 1, 0},
        {"leading outside", "version_file 5\n../x " + md5 + "\n./Base/../../x " + md5 + "\n", true, 0, 2},
        {"absolute", "version_file 5\n/etc/x " + md5 + "\n", true, 0, 1},
        {"bad digests", "version_file 5\n./a 0123\n./b " + std::string(32, 'G') + "\n./c\n", true, 0, 3},
        {"cut record", "version_file 5\n./Base/a.cfg 01234567", true, 0, 1},
        {"too long a path", "version_file 5\n./" + std::string(300, 'a') + " " + md5 + "\n", true, 0, 1},
        {"one character path", "version_file 5\na " + md5 + "\n", true, 0, 1},
    };
    for (const Case& c : cases) {
        writeFile(dir.file("v.txt"), c.text);
        VersionList list;
        // Reading succeeds even for an empty or malformed file; the content is judged through the
        // fields. False is expected only for the missing file below.
        ASSERT_TRUE(readVersionList(dir.file("v.txt").c_str(), list)) << c.what;
        EXPECT_EQ(list.headerValid, c.header) << c.what;
        EXPECT_EQ(list.records.size(), c.records) << c.what;
        EXPECT_EQ(list.refused, c.refused) << c.what;
        EXPECT_EQ(list.usable(), c.header && c.records > 0) << c.what;
    }
    VersionList missing;
    EXPECT_FALSE(readVersionList(dir.file("none.txt").c_str(), missing));
}

TEST(VersionList, SafePaths)
{
    // Two dots inside a name are allowed; only a whole ".." component is refused.
    for (const char* path : {"./Base/a.cfg", "Base/x", "./Rurader", "./a..b/c", "./..hidden"})
        EXPECT_TRUE(isSafeRelativePath(path)) << path;
    // "./a/.." is refused although it resolves to a folder inside the root, so the check goes by
    // components and not by where the path ends up. Backslashes and line breaks are refused too.
    for (const char* path : {"", "/etc/passwd", "..", "../x", "./Base/../../x", "./a/..", "a\\..\\b", "\\x", "a\nb"})
        EXPECT_FALSE(isSafeRelativePath(path)) << path;
}

TEST(Updater, ScanDirectoryLeavesOutIgnoredNamesExtensionsAndFolders)
{
    TempDir dir;
    for (const char* folder : {"d/Sub", "d/Cache", "d/Logs", "d/Mods"})
        std::filesystem::create_directories(dir.file(folder));
    for (const char* file : {"d/a.cfg", "d/b.bak", "d/.hidden", "d/skip.as", "d/Sub/c.as", "d/Cache/x.cfg",
                             "d/Logs/y.txt", "d/Mods/z.as"})
        writeFile(dir.file(file), "x");
    std::vector<std::string> all;
    scanDirectory(all, dir.file("d"), "*", {"skip.as"});
    // Directory iteration has no fixed order, so the results are sorted. Uppercase sorts before
    // lowercase, which puts d/Sub/c.as ahead of d/a.cfg.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{dir.file("d/Sub/c.as"), dir.file("d/a.cfg")}));

    std::vector<std::string> scripts;
    // With no names to ignore, skip.as comes back, while Mods/z.as is still left out because of
    // its folder.
    scanDirectory(scripts, dir.file("d"), "as", {});
    std::sort(scripts.begin(), scripts.end());
    EXPECT_EQ(scripts, (std::vector<std::string>{dir.file("d/Sub/c.as"), dir.file("d/skip.as")}));
}

TEST(Updater, TheSameKeyEndsTheRunWithoutHashingOrDownloading)
{
    Installation inst;
    LoopbackHttpServer server(inst.dir.file("www"));
    std::string list = "version_file 4242\n" + inst.release_("./Base/Scripts/a.as", "released");
    writeFile(inst.release + "/App/version.txt", list);
    writeFile(inst.local("App/version.txt"), list);
    // Differs from the released digest on purpose: its survival shows that equal keys alone end
    // the run.
    writeFile(inst.local("Base/Scripts/a.as"), "local change");

    const auto update = runUpdate(inst, server);
    EXPECT_EQ(update->error, 0);
    EXPECT_FALSE(update->restartNeeded);
    EXPECT_TRUE(update->files.empty());
    EXPECT_EQ(readFile(inst.local("Base/Scripts/a.as")), "local change");
    // The exact log proves that the version list was the single request.
    EXPECT_EQ(server.requestLog(), "/" + kPrefixFolder + "/App/version.txt\n");
}

TEST(Updater, ANewVersionFetchesTheChangedFilesAndAReplacedExecutableAsksForARestart)
{
    Installation inst;
    LoopbackHttpServer server(inst.dir.file("www"));
    std::string list = "version_file 77\n";
    list += inst.release_("./Base/Scripts/a.as", "new a");
    list += inst.release_("./Base/Scripts/same.as", "same");
    list += inst.release_("./Rurader", "new program");
    writeFile(inst.release + "/App/version.txt", list);
    // Key 76 against the published 77 is what makes the run go on to compare files.
    writeFile(inst.local("App/version.txt"), "version_file 76\n");
    writeFile(inst.local("Base/Scripts/a.as"), "old a");
    writeFile(inst.local("Base/Scripts/same.as"), "same");
    writeFile(inst.local("Rurader"), "old program");

    const auto update = runUpdate(inst, server);
    EXPECT_EQ(update->error, 0) << update->errorText;
    EXPECT_TRUE(update->restartNeeded);
    EXPECT_EQ(readFile(inst.local("Base/Scripts/a.as")), "new a");
    EXPECT_EQ(readFile(inst.local("Rurader")), "new program");
    // After a full success the published list becomes the local one, so the next start finds equal
    // keys.
    EXPECT_EQ(readFile(inst.local("App/version.txt")), list);
    // The unchanged file was hashed, not fetched.
    EXPECT_EQ(server.requestLog().find("same.as"), std::string::npos);
}

TEST(Updater, ARepliedPageThatIsNoVersionListChangesNothing)
{
    const std::vector<std::pair<const char*, std::string>> replies = {
        {"html page", "<html><body>maintenance</body></html>\n"},
        {"empty", ""},
        {"cut header", "version_fi"},
        {"header only", "version_file 80\n"},
        {"only refused records", "version_file 80\n../../evil.as 0123456789abcdef0123456789abcdef\n"},
    };
    for (const auto& [what, reply] : replies) {
        Installation inst;
        LoopbackHttpServer server(inst.dir.file("www"));
        writeFile(inst.release + "/App/version.txt", reply);
        writeFile(inst.local("App/version.txt"), "version_file 79\n./Base/Scripts/stray.as x\n");
        // None of the replies lists this file, so accepting one as a real list would move it to
        // old.
        writeFile(inst.local("Base/Scripts/stray.as"), "kept");

        const auto update = runUpdate(inst, server);
        EXPECT_EQ(update->error, 0) << what;
        EXPECT_FALSE(update->restartNeeded) << what;
        EXPECT_EQ(readFile(inst.local("Base/Scripts/stray.as")), "kept") << what;
        EXPECT_FALSE(fileExists(inst.local("old"))) << what;
        EXPECT_EQ(readFile(inst.local("App/version.txt")), "version_file 79\n./Base/Scripts/stray.as x\n") << what;
    }
}

TEST(Updater, RecordsLeadingOutsideTheInstallationAreNeitherHashedNorFetched)
{
    Installation inst;
    LoopbackHttpServer server(inst.dir.file("www"));
    const std::string md5 = "0123456789abcdef0123456789abcdef";
    // Really exists where "../outside.as" leads from the release folder, so a request that got out
    // would succeed and show up in the checks.
    writeFile(inst.dir.file("www/outside.as"), "evil");
    std::string list = "version_file 90\n";
    list += "../outside.as " + md5 + "\n";
    list += "./Base/../../outside.as " + md5 + "\n";
    list += "/tmp/outside.as " + md5 + "\n";
    list += inst.release_("./Base/Scripts/a.as", "new a");
    writeFile(inst.release + "/App/version.txt", list);
    writeFile(inst.local("Base/Scripts/a.as"), "old a");

    const auto update = runUpdate(inst, server);
    EXPECT_EQ(update->error, 0) << update->errorText;
    EXPECT_EQ(readFile(inst.local("Base/Scripts/a.as")), "new a");
    // This is where "../outside.as" would land when resolved from the local root.
    EXPECT_FALSE(fileExists(inst.dir.file("outside.as")));
    EXPECT_EQ(server.requestLog().find("outside"), std::string::npos);
    ASSERT_EQ(update->files.size(), 1u);
}

TEST(Updater, AFileWithTheWrongDigestIsNotPutInPlaceAndTheNextStartChecksAgain)
{
    Installation inst;
    LoopbackHttpServer server(inst.dir.file("www"));
    std::string list = "version_file 91\n";
    // The returned line is dropped because its digest would be correct; the record added next
    // carries a wrong one for the same path.
    inst.release_("./Base/Scripts/a.as", "tampered");
    list += "./Base/Scripts/a.as 0123456789abcdef0123456789abcdef\n";
    list += inst.release_("./Base/Scripts/b.as", "new b");
    writeFile(inst.release + "/App/version.txt", list);
    writeFile(inst.local("Base/Scripts/a.as"), "old a");

    const auto update = runUpdate(inst, server);
    EXPECT_EQ(update->error, 1);
    EXPECT_EQ(update->errorText, "Error downloading ./Base/Scripts/a.as");
    EXPECT_EQ(readFile(inst.local("Base/Scripts/a.as")), "old a");
    // The rejected download must not stay behind under its temporary name either.
    EXPECT_FALSE(fileExists(inst.local("Base/Scripts/a.as.tmp")));
    // The other file is still fetched.
    EXPECT_EQ(readFile(inst.local("Base/Scripts/b.as")), "new b");
    // The local list keeps its own random key.
    const auto local = readFile(inst.local("App/version.txt"));
    ASSERT_TRUE(local);
    // A local list equal to the published one would make the next start stop at the key and leave
    // a.as outdated.
    EXPECT_NE(*local, list);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(local->rfind("version_file ", 0), 0u);
}

TEST(Updater, UnlistedDataFilesMoveToOldAndIgnoredFilesAreKept)
{
    Installation inst;
    LoopbackHttpServer server(inst.dir.file("www"));
    std::string list = "version_file 92\n";
    list += inst.release_("./Base/Scripts/a.as", "new a");
    list += inst.release_("./Base/Scripts/mine.as", "released mine");
    writeFile(inst.release + "/App/version.txt", list);
    writeFile(inst.local("Base/Scripts/a.as"), "old a");
    writeFile(inst.local("Base/Scripts/mine.as"), "my own");
    writeFile(inst.local("Base/Scripts/stray.as"), "stray");
    writeFile(inst.local("Base/Maps/picture.png"), "map");
    writeFile(inst.local("Base/Scripts/notes.dat"), "other");
    // The ignore entry is written without "./", yet it has to match the listed
    // "./Base/Scripts/mine.as".
    writeFile(inst.local("autoupdate_ignore_custom.cfg"), "Base/Scripts/mine.as = 1\n");

    const auto update = runUpdate(inst, server);
    EXPECT_EQ(update->error, 0) << update->errorText;
    EXPECT_EQ(readFile(inst.local("Base/Scripts/a.as")), "new a");
    EXPECT_EQ(readFile(inst.local("Base/Scripts/mine.as")), "my own");
    EXPECT_FALSE(fileExists(inst.local("Base/Scripts/stray.as")));
    // The file is moved and not deleted, keeping its relative path below old; the "./" in the
    // middle has no effect on the location.
    EXPECT_EQ(readFile(inst.local("old/./Base/Scripts/stray.as")), "stray");
    EXPECT_EQ(readFile(inst.local("Base/Maps/picture.png")), "map");
    // Not listed either, but it stays, so being unlisted is not enough for a file to be moved.
    EXPECT_EQ(readFile(inst.local("Base/Scripts/notes.dat")), "other");
}

TEST(Updater, WithoutAServiceAddressTheUpdaterDoesNothing)
{
    TempDir dir;
    // Declared after dir and so destroyed before it: the process has left the folder by the time
    // dir's destructor runs.
    InFolder in(dir.path());
    CApplicationState app;
    app.productInfo.updateBaseUrl.clear();
    CUpdater updater(0, nullptr);
    setUpdater(&updater);
    updater.run();
    // The updater is a local object, so the registered pointer is cleared before it goes out of
    // scope.
    setUpdater(nullptr);
    EXPECT_EQ(updater.result, 0);
    EXPECT_FALSE(updater.autoUpdate);
    EXPECT_TRUE(listDir(dir.path()).empty());
}

TEST(Updater, APlainHttpAddressOfAnotherMachineIsRefused)
{
    TempDir dir;
    InFolder in(dir.path());
    CApplicationState app;
    CUpdater updater(0, nullptr);
    // Set after the updater is built, so the address has to be read when run is called.
    app.productInfo.updateBaseUrl = "http://updates.example.org/1/";
    updater.run();
    // A refused address counts as nothing to do, not as a failure; no update object is made and no
    // file is written.
    EXPECT_EQ(updater.result, 0);
    EXPECT_FALSE(updater.autoUpdate);
    EXPECT_TRUE(listDir(dir.path()).empty());
}

// The installation's service settings give the web site's host and the
// avatar host that replaces it in avatar addresses.
TEST(Updater, TheServiceSettingsGiveTheSiteAndAvatarHosts)
{
    TempDir dir;
    InFolder in(dir.path());
    std::filesystem::create_directories(dir.path() + "/App");
    // Written before the application state and the updater are constructed, since the hosts are
    // expected right after construction, without a call to run.
    writeFile(dir.path() + "/App/services.cfg", "site_host = www.example.org\navatar_host = avatars.example.org\n");
    CApplicationState app;
    CUpdater updater(0, nullptr);
    EXPECT_EQ(app.productInfo.siteHost, "www.example.org");
    EXPECT_EQ(app.productInfo.avatarHost, "avatars.example.org");
}

} // namespace
