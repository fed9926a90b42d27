// The self-updater, the update check and the platform stand-in through the
// real server, against a loopback update service (python3's http.server
// serving a folder each case fills): without an address nothing is fetched;
// the same version moves nothing; a new version is fetched, checked and, with
// a replaced executable, restarts the server; with the "onlyautoupdate" word
// the process updates and ends without a game; replies that are no version
// list, records leading outside, wrong digests and an unwritable folder change
// nothing they should not.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/LoopbackHttpServer.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ScriptedWebService.h"

using namespace orvtest;

namespace {

// Drives the real server executable from temporary installation folders and judges each run by its
// output and by the files left on disk. Most cases build an UpdateSetup, add a rules script that
// prints once the game has ticked, write a version list from the digests of the installed files,
// and start the server through runUntilTicking. Snapshots of Base taken before and after a run
// show whether anything moved. Order matters throughout: files must be in place before their
// digests or snapshot are taken, and the list must be served before the process starts.
const std::string kPrefix = "linux32-dedicated-release";

// Every file below dir/Base with its MD5, as version-list records (python3
// computes the digests: an implementation of its own).
std::string baseRecords(const std::string& dir)
{
    // The command changes into dir first so that the printed paths start with "./Base/", the form
    // a version-list record has. The python text stands in single shell quotes, so it uses double
    // quotes only; the folder's path must hold no single quote either.
    const std::string command = "cd '" + dir +
                                "' && " + std::string(pythonExecutable()) + " -c 'import hashlib,os\n"
                                "for top,dirs,files in sorted(os.walk(\"./Base\")):\n"
                                "  for f in sorted(files):\n"
                                "    p=os.path.join(top,f)\n"
                                "    print(p, hashlib.md5(open(p,\"rb\").read()).hexdigest())'";
    // If the pipe can't be opened the result stays empty, and a list built from it has a version
    // line but no records.
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        // A read may end in the middle of a record; appending exactly the bytes read joins the
        // pieces again, and a count of 0 ends the loop.
        while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

// Every file below dir/Base with its content.
std::map<std::string, std::string> baseContents(const std::string& dir)
{
    // Keyed by full path, so comparing two snapshots shows added, moved and changed files alike.
    // The keys include the folder itself, so only snapshots of the same installation can be equal.
    // Empty directories are not seen.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir + "/Base"))
        if (entry.is_regular_file())
            files[entry.path().string()] = readFile(entry.path().string()).value_or("");
    return files;
}

// A server folder whose update service is a loopback server of its own.
struct UpdateSetup
{
    TempDir dir;
    std::string www = dir.file("www");
    std::string release = www + "/" + kPrefix;
    std::unique_ptr<LoopbackHttpServer> server;

    // With withService false, server stays null and no services.cfg is written; such a case either
    // runs without an address or writes a services.cfg of its own.
    explicit UpdateSetup(bool withService = true)
    {
        prepareServerDir(dir.path());
        std::filesystem::create_directories(dir.file("App"));
        std::filesystem::create_directories(release + "/App");
        // No player ever joins these servers, and a paused game would never reach the tick at
        // which the rules print their line.
        writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\n");
        if (withService) {
            // The server has to exist before the settings are written, because its address is
            // asked of the running object.
            server = std::make_unique<LoopbackHttpServer>(www);
            writeFile(dir.file("App/services.cfg"), "# installation settings\nupdate_base = " + server->baseUrl() + "\n");
        }
    }
    // A released file (relative to the installation) and its record.
    std::string releaseFile(const std::string& path, const std::string& content, unsigned mode = 0644)
    {
        // The file goes into the served tree, not into the installation. For "Rurader" it is
        // written to www/linux32-dedicated-release/Rurader, and the record returned starts with
        // "./Rurader ".
        const std::string file = release + "/" + path;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        writeFile(file, content);
        ::chmod(file.c_str(), mode);
        // The digest is taken from the file just written, so the record matches what is served. A
        // caller that wants a mismatch drops this result and writes a record by hand.
        return "./" + path + " " + pythonMd5(file) + "\n";
    }
    // Overwrites the list in place, so a case can call it again while the server runs to publish
    // another release.
    void serveList(const std::string& text) { writeFile(release + "/App/version.txt", text); }
};

// Rules that say when the game has ticked a while.
const char* const kTicking = R"as(
void onTick(CRules@ this)
{
	if (getGameTime() == 60)
		print("update test: ticking");
}
)as";

// Runs until the rules tick, then ends with Ctrl+C; returns the output.
std::string runUntilTicking(const UpdateSetup& setup, const std::vector<std::string>& words = {})
{
    OrvProcess orv(setup.dir.path(), withOwnPort(words));
    // The result is kept rather than asserted at once, so that the process is still interrupted
    // and waited for when the line never comes.
    const bool ticking = orv.waitForLine("update test: ticking");
    orv.interrupt();
    const auto status = orv.waitForExit();
    // These are EXPECT checks because the function returns a string, and the ASSERT macros work
    // only in functions that return void. A failed run therefore still hands its output to the
    // caller.
    EXPECT_TRUE(ticking) << orv.output() << orv.errorOutput();
    EXPECT_TRUE(status && status->exitedWith(0)) << orv.output() << orv.errorOutput();
    return orv.output();
}

TEST(UpdaterE2E, WithoutAServiceAddressNothingIsFetchedAndTheSteamWordIsAnsweredNotLoggedIn)
{
    UpdateSetup setup(/*withService*/ false);
    ASSERT_TRUE(addBaseRulesScript(setup.dir.path(), "Ticking.as", kTicking));
    // Taken after the rules script is added, so the only differences it can show are those made by
    // the server.
    const auto before = baseContents(setup.dir.path());
    const std::string out = runUntilTicking(setup, {"steam"});
    EXPECT_EQ(out.find("Downloading"), std::string::npos) << out;
    EXPECT_EQ(out.find("Checking if update available"), std::string::npos) << out;
    EXPECT_NE(out.find("You are not logged into Steam. Close the game and login if you want to use Steam."),
              std::string::npos)
        << out;
    EXPECT_EQ(baseContents(setup.dir.path()), before);
    EXPECT_FALSE(fileExists(setup.dir.file("old")));
    EXPECT_FALSE(fileExists(setup.dir.file("App/version.txt")));
}

TEST(UpdaterE2E, APlainHttpAddressOfAnotherMachineIsRefusedAndNothingIsFetched)
{
    UpdateSetup setup(/*withService*/ false);
    ASSERT_TRUE(addBaseRulesScript(setup.dir.path(), "Ticking.as", kTicking));
    writeFile(setup.dir.file("App/services.cfg"), "update_base = http://updates.example.org/1/\n");
    // No release lists this script, so an update that went through would move it aside and the
    // snapshots would differ.
    writeFile(setup.dir.file("Base/Scripts/unlisted.as"), "void unlisted() {}\n");
    const auto before = baseContents(setup.dir.path());
    const std::string out = runUntilTicking(setup);
    EXPECT_NE(out.find("Update service address http://updates.example.org/1/ refused"), std::string::npos) << out;
    EXPECT_EQ(out.find("Downloading"), std::string::npos) << out;
    EXPECT_EQ(baseContents(setup.dir.path()), before);
    EXPECT_FALSE(fileExists(setup.dir.file("Downloads/App/version.txt")));
}

// A redirect from the plain http update service of this machine is not
// followed to plain http (whatever the host): the version list behind it is
// never fetched and nothing moves.
TEST(UpdaterE2E, ARedirectToPlainHttpIsNotFollowed)
{
    UpdateSetup setup(/*withService*/ false);
    ASSERT_TRUE(addBaseRulesScript(setup.dir.path(), "Ticking.as", kTicking));
    ScriptedWebService service(setup.dir.path());
    // The first rule answers the list's path with a 302 to the second, which holds a well-formed
    // list with a higher version. Following the redirect would thus have visible effects: a
    // request to /moved and files moved aside.
    service.setRules(std::string(R"([{"path": "/)") + kPrefix + R"(/App/version.txt", "status": 302, "location": ")" +
                     service.baseUrl() + R"(/moved/version.txt"},
        {"path": "/moved/version.txt", "body": "version_file 7000\n./Base/Scripts/moved.as 0123456789abcdef0123456789abcdef\n"}])");
    writeFile(setup.dir.file("App/services.cfg"), "update_base = " + service.baseUrl() + "/\n");
    writeFile(setup.dir.file("Base/Scripts/unlisted.as"), "void unlisted() {}\n");
    const auto before = baseContents(setup.dir.path());
    const std::string out = runUntilTicking(setup);
    // Exactly one request shows that the updater did ask for its list. Without this, the check
    // below would also pass if no update had been tried.
    EXPECT_EQ(service.requestsTo("/" + kPrefix + "/App/version.txt").size(), 1u) << out;
    EXPECT_TRUE(service.requestsTo("/moved").empty()) << out;
    EXPECT_EQ(baseContents(setup.dir.path()), before);
    EXPECT_FALSE(fileExists(setup.dir.file("old")));
    EXPECT_FALSE(fileExists(setup.dir.file("App/version.txt")));
}

TEST(UpdaterE2E, TheSameVersionMovesNothing)
{
    UpdateSetup setup;
    ASSERT_TRUE(addBaseRulesScript(setup.dir.path(), "Ticking.as", kTicking));
    // The records are computed after Ticking.as was added, so it is listed too. The same text is
    // served and installed, which makes both lists equal byte for byte.
    const std::string list = "version_file 5150\n" + baseRecords(setup.dir.path());
    setup.serveList(list);
    writeFile(setup.dir.file("App/version.txt"), list);
    const auto before = baseContents(setup.dir.path());

    const std::string out = runUntilTicking(setup);
    EXPECT_NE(out.find("Version file the same (key matches)"), std::string::npos) << out;
    EXPECT_EQ(out.find("MOVING UNUSED FILE"), std::string::npos) << out;
    EXPECT_EQ(baseContents(setup.dir.path()), before);
    EXPECT_FALSE(fileExists(setup.dir.file("old")));
    EXPECT_EQ(readFile(setup.dir.file("App/version.txt")), list);
}

TEST(UpdaterE2E, ANewVersionIsFetchedCheckedAndAReplacedExecutableRestartsTheServer)
{
    UpdateSetup setup;
    ASSERT_TRUE(addBaseRulesScript(setup.dir.path(), "Ticking.as", kTicking));
    // Records of the files as they are now need no download, so the release differs from the
    // installation only in the two files added next.
    std::string list = "version_file 6000\n" + baseRecords(setup.dir.path());
    list += setup.releaseFile("Base/Scripts/released_note.txt", "a new file of the release\n");
    list += setup.releaseFile("Rurader", "#!/bin/sh\necho new program\n", 0755);
    setup.serveList(list);
    writeFile(setup.dir.file("App/version.txt"), "version_file 5999\n");
    writeFile(setup.dir.file("Rurader"), "old program");
    // A data file the release does not list moves aside.
    writeFile(setup.dir.file("Base/Scripts/unlisted.as"), "void unlisted() {}\n");

    OrvProcess orv(setup.dir.path(), withOwnPort());
    // The restarted server writes to the same captured output, so the waits below go on reading
    // from this one OrvProcess.
    ASSERT_TRUE(orv.waitForLine("Major file update - please restart the game")) << orv.output() << orv.errorOutput();
    // The restarted server finds its installation current and starts the game.
    const bool current = orv.waitForLine("Version file the same (key matches)");
    const bool ticking = orv.waitForLine("update test: ticking");
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(current) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(ticking) << orv.output() << orv.errorOutput();
    EXPECT_TRUE(status && status->exitedWith(0)) << orv.output() << orv.errorOutput();

    const std::vector<std::string> lines = orv.outputLines();
    EXPECT_EQ(countLines(lines, "UPDATED EXECUTABLE"), 1) << orv.output();
    // One start for each run. The script put in place of Rurader only echoes another text, so the
    // second line can't come from it.
    EXPECT_EQ(countLines(lines, "Orv started"), 2) << orv.output();
    EXPECT_EQ(readFile(setup.dir.file("Rurader")), "#!/bin/sh\necho new program\n");
    EXPECT_EQ(readFile(setup.dir.file("Base/Scripts/released_note.txt")), "a new file of the release\n");
    EXPECT_EQ(readFile(setup.dir.file("App/version.txt")), list);
    EXPECT_FALSE(fileExists(setup.dir.file("Base/Scripts/unlisted.as")));
    // The record's leading "./" stays in the path below old, where the file system ignores it. The
    // content shows that the file was moved whole, not deleted.
    EXPECT_EQ(readFile(setup.dir.file("old/./Base/Scripts/unlisted.as")), "void unlisted() {}\n");
    // The old executable was set aside by the first run and cleared by the second.
    EXPECT_FALSE(fileExists(setup.dir.file("Rurader.tmp")));
}

// The "onlyautoupdate" word: the process brings its installation up to date
// and ends, without a game.
TEST(UpdaterE2E, TheOnlyAutoUpdateWordFetchesTheNewReleaseAndEndsWithoutAGame)
{
    UpdateSetup setup;
    std::string list = "version_file 6100\n" + baseRecords(setup.dir.path());
    list += setup.releaseFile("Base/Scripts/released_note.txt", "a new file of the release\n");
    setup.serveList(list);
    writeFile(setup.dir.file("App/version.txt"), "version_file 6099\n");

    OrvProcess orv(setup.dir.path(), withOwnPort({"onlyautoupdate"}));
    // No interrupt is sent here: the process has to end by itself, and a server that started a
    // game would let this wait run out.
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output() << orv.errorOutput();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    const std::vector<std::string> lines = orv.outputLines();
    EXPECT_EQ(countLines(lines, "Running solely to Update"), 1) << orv.output();
    EXPECT_EQ(countLines(lines, "THE END"), 1) << orv.output();
    // These two lines belong to a started game, so their absence shows that the run ended after
    // the update.
    EXPECT_EQ(countLines(lines, "Server created on"), 0) << orv.output();
    EXPECT_EQ(countLines(lines, "Map loaded: "), 0) << orv.output();
    EXPECT_EQ(readFile(setup.dir.file("Base/Scripts/released_note.txt")), "a new file of the release\n");
    EXPECT_EQ(readFile(setup.dir.file("App/version.txt")), list);
}

TEST(UpdaterE2E, RepliesThatAreNoVersionListMoveNothing)
{
    // The last reply is the least obvious: its version line is well formed, but with no records
    // each data file would count as unlisted and be moved aside.
    const std::vector<std::pair<const char*, std::string>> replies = {
        {"page", "<html><head><title>Update service</title></head><body>Back soon</body></html>\n"},
        {"empty", ""},
        {"cut", "version_fi"},
        {"header only", "version_file 7000\n"},
    };
    for (const auto& [what, reply] : replies) {
        // Each reply gets a fresh installation and service, so nothing left by one can hide or
        // cause a failure in the next.
        UpdateSetup setup;
        ASSERT_TRUE(addBaseRulesScript(setup.dir.path(), "Ticking.as", kTicking));
        writeFile(setup.dir.file("Base/Scripts/unlisted.as"), "void unlisted() {}\n");
        setup.serveList(reply);
        const auto before = baseContents(setup.dir.path());
        const std::string out = runUntilTicking(setup);
        EXPECT_NE(out.find("is not a version list"), std::string::npos) << what << "\n" << out;
        EXPECT_EQ(baseContents(setup.dir.path()), before) << what;
        EXPECT_FALSE(fileExists(setup.dir.file("old"))) << what;
        EXPECT_FALSE(fileExists(setup.dir.file("App/version.txt"))) << what;
    }
}

TEST(UpdaterE2E, RecordsLeadingOutsideAndWrongDigestsChangeNothingAndTheGameStarts)
{
    UpdateSetup setup;
    ASSERT_TRUE(addBaseRulesScript(setup.dir.path(), "Ticking.as", kTicking));
    // This file lies one level above the release folder, just where "../escape.txt" leads. A fetch
    // of that record would find it, so a missing request means the record was refused, not that
    // the file was absent.
    writeFile(setup.www + "/escape.txt", "outside");
    std::string list = "version_file 8000\n" + baseRecords(setup.dir.path());
    // Three ways out of the installation: a leading "..", a path that enters Base and then climbs
    // two levels, and an absolute path. They are the 3 refused records expected below.
    list += "../escape.txt 0123456789abcdef0123456789abcdef\n";
    list += "./Base/../../escape.txt 0123456789abcdef0123456789abcdef\n";
    list += "/tmp/orv-escape.txt 0123456789abcdef0123456789abcdef\n";
    // The returned record, with the true digest, is dropped. The one written by hand has the right
    // form but another digest, so the file is fetched and then rejected.
    setup.releaseFile("Rurader", "tampered program");
    list += "./Rurader 0123456789abcdef0123456789abcdef\n";
    setup.serveList(list);
    writeFile(setup.dir.file("Rurader"), "old program");

    const std::string out = runUntilTicking(setup);
    EXPECT_NE(out.find("Refused 3 records of the version list"), std::string::npos) << out;
    EXPECT_NE(out.find("Error downloading ./Rurader"), std::string::npos) << out;
    EXPECT_NE(out.find("autoupdate->error 1"), std::string::npos) << out;
    // The executable was not replaced, so there must be no restart either.
    EXPECT_EQ(out.find("Major file update"), std::string::npos) << out;
    EXPECT_EQ(readFile(setup.dir.file("Rurader")), "old program");
    EXPECT_FALSE(fileExists(setup.dir.file("escape.txt")));
    EXPECT_FALSE(fileExists("/tmp/orv-escape.txt"));
    // The log covers the whole run, so the refused paths were not even asked for.
    EXPECT_EQ(setup.server->requestLog().find("escape"), std::string::npos);
}

TEST(UpdaterE2E, AnUnwritableFolderKeepsItsFilesAndTheGameStarts)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "file modes do not bind the superuser; the swap's failure paths are covered by HttpDownload";
    UpdateSetup setup;
    ASSERT_TRUE(addBaseRulesScript(setup.dir.path(), "Ticking.as", kTicking));
    std::filesystem::create_directories(setup.dir.file("Base/Sealed"));
    writeFile(setup.dir.file("Base/Sealed/data.cfg"), "old data");
    std::string list = "version_file 9000\n" + baseRecords(setup.dir.path());
    // Cuts the list from the old record of the sealed file to its end, so that the record appended
    // next, with the new content's digest, is the only one for this path.
    list.replace(list.find("./Base/Sealed/data.cfg"), std::string::npos, "");
    list += setup.releaseFile("Base/Sealed/data.cfg", "new data");
    setup.serveList(list);
    ::chmod(setup.dir.file("Base/Sealed").c_str(), 0555);
    // The folder is sealed only for this run: its file can be read, but no entry can be added,
    // renamed or removed. The mode is restored right after, even when the run fails, because
    // runUntilTicking doesn't stop the test.
    const std::string out = runUntilTicking(setup);
    ::chmod(setup.dir.file("Base/Sealed").c_str(), 0755);
    EXPECT_NE(out.find("Error downloading ./Base/Sealed/data.cfg"), std::string::npos) << out;
    EXPECT_EQ(readFile(setup.dir.file("Base/Sealed/data.cfg")), "old data");
}

// Rules that load a map of a format of their own (not a world save) each time
// a round has run 150 ticks. The first such load starts the update check's
// count; the next one, more than 100 ticks later, checks.
const char* const kChangeMap = R"as(
void onTick(CRules@ this)
{
	if (getGameTime() == 60)
		print("update test: ticking");
	if (getGameTime() == 150)
	{
		RegisterFileExtensionScript("Scripts/FlatMap.as", "flat");
		print("update test: changing map");
		LoadMap("Maps/Plain.flat");
	}
}
)as";

// The loader builds the map without reading fileName, so the content of Plain.flat doesn't matter.
const char* const kFlatMap = R"as(
bool LoadMap(CMap@ map, const string &in fileName)
{
	map.CreateTileMap(32, 16, 8, "world.png");
	return true;
}
)as";

TEST(UpdaterE2E, AnUpdateFoundAtAMapChangeRestartsTheServer)
{
    UpdateSetup setup;
    ASSERT_TRUE(addBaseRulesScript(setup.dir.path(), "ChangeMap.as", kChangeMap));
    writeFile(setup.dir.file("Base/Scripts/FlatMap.as"), kFlatMap);
    writeFile(setup.dir.file("Base/Maps/Plain.flat"), "flat\n");
    // Taken after the map and its loader are written, so both are listed and neither is moved
    // aside, which the last check relies on.
    const std::string records = baseRecords(setup.dir.path());
    setup.serveList("version_file 100\n" + records);
    writeFile(setup.dir.file("App/version.txt"), "version_file 100\n" + records);

    OrvProcess orv(setup.dir.path(), withOwnPort());
    // The start-up check must be over before version 101 is served; otherwise the first start
    // would take it and no map change would find an update.
    ASSERT_TRUE(orv.waitForLine("update test: ticking")) << orv.output() << orv.errorOutput();
    // A new release appears while the server runs.
    setup.serveList("version_file 101\n" + records);
    // The check comes only with a later map change, so this wait spans more than one round of 150
    // ticks.
    ASSERT_TRUE(orv.waitForLine("Checking if update available")) << orv.output() << orv.errorOutput();
    // The server restarts itself; the restarted one takes the new list and
    // starts its game.
    const bool restarted = orv.waitForLines("Orv started", 2);
    // The second such line shows that the restarted server got as far as starting its game, not
    // merely that the process began again.
    const bool started = orv.waitForLines("Game version 3850", 2);
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(restarted) << orv.output() << orv.errorOutput();
    EXPECT_TRUE(started) << orv.output() << orv.errorOutput();
    EXPECT_TRUE(status && status->exitedWith(0)) << orv.output() << orv.errorOutput();
    // The records are the same in both releases, so only the first line tells them apart, and that
    // difference alone is enough for a restart.
    EXPECT_EQ(readFile(setup.dir.file("App/version.txt")), "version_file 101\n" + records);
    EXPECT_EQ(countLines(orv.outputLines(), "MOVING UNUSED FILE"), 0) << orv.output();
}

} // namespace
