/*
 * Checks which addresses a download may use, how copyFile treats its destination, and how CCurl
 * puts a downloaded file in place. Most tests serve a "www" folder from a local server, download
 * into "work" and then read result, the files and the captured output. The rule behind them is
 * that the target holds either the new content or the old, whether the transfer, the digest, a
 * redirect or the replacement fails. Failures of the replacement are brought about by exchanging
 * the rename and copy functions in fileOps.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/LoopbackHttpServer.h"
#include "support/OrvProcess.h"
#include "support/ScriptedWebService.h"
#include "web/HttpDownload.h"

using namespace orvtest;

namespace {

// Gathers output across tests. A test that searches it clears it first; the others print it only
// when a check fails.
std::string g_output;
void capture(const char* text) { g_output += text; }

// A served folder ("www") and a working folder ("work") in one scratch folder.
struct Scratch
{
    TempDir dir;
    std::string www = dir.file("www");
    std::string work = dir.file("work");
    Scratch()
    {
        std::filesystem::create_directories(www);
        std::filesystem::create_directories(work);
    }
};

// Runs the test body inside a folder and returns to the one before.
struct InFolder
{
    // Initialised before the constructor body runs, so it still holds the old folder. The current
    // folder belongs to the whole process, and declaring this object after Scratch makes the
    // process leave the folder before Scratch is destroyed.
    std::string before = std::filesystem::current_path().string();
    explicit InFolder(const std::string& dir) { std::filesystem::current_path(dir); }
    ~InFolder() { std::filesystem::current_path(before); }
};

TEST(HttpDownload, OnlyHttpsOrLoopbackHttpAddressesAreAllowed)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://updates.example.org/1/", true},
        {"HTTPS://updates.example.org/", true},
        {"http://127.0.0.1:8000/", true},
        {"http://127.1.2.3/", true},
        {"http://localhost:1/x", true},
        {"http://[::1]:80/", true},
        {"http://updates.example.org/1/", false},
        {"http://127.0.0.1.example.org/", false},
        {"http://user@example.org/", false},
        {"http://example.org@127.0.0.1/", true},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"https://a b/", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(isAllowedServiceUrl(url), allowed) << url;
}

TEST(HttpDownload, CopyFileCopiesWholeAndLeavesTheDestinationWhenTheSourceIsMissing)
{
    TempDir dir;
    // Seven bytes with a zero in the middle: a copy that worked on C strings would stop after
    // "abc".
    writeFile(dir.file("a"), std::string("abc\0def", 7));
    // Longer than the source, 26 bytes against 7, so leftovers at the end would show if the old
    // content were not cut off.
    writeFile(dir.file("b"), "old content that is longer");
    EXPECT_TRUE(copyFile(dir.file("a").c_str(), dir.file("b").c_str()));
    EXPECT_EQ(readFile(dir.file("b")), std::string("abc\0def", 7));

    // A missing source must be noticed before the destination is opened for writing, or the old
    // content would be lost and "c" created empty.
    EXPECT_FALSE(copyFile(dir.file("missing").c_str(), dir.file("b").c_str()));
    EXPECT_EQ(readFile(dir.file("b")), std::string("abc\0def", 7));
    EXPECT_FALSE(copyFile(dir.file("missing").c_str(), dir.file("c").c_str()));
    EXPECT_FALSE(fileExists(dir.file("c")));

    // An empty source is a success that empties the destination, not a failed read.
    writeFile(dir.file("empty"), "");
    EXPECT_TRUE(copyFile(dir.file("empty").c_str(), dir.file("b").c_str()));
    EXPECT_EQ(readFile(dir.file("b")), "");
}

TEST(HttpDownload, ADownloadReplacesItsTargetAndCreatesMissingFolders)
{
    Scratch s;
    LoopbackHttpServer server(s.www);
    std::filesystem::create_directories(s.www + "/Base/Rules");
    writeFile(s.www + "/Base/Rules/new.cfg", "fresh");
    writeFile(s.work + "/Base/Rules/new.cfg", "stale");
    CCurl curl;
    curl.output = &capture;
    // The digest is taken from the served file, so it matches and the stale target may be
    // replaced.
    curl.downloadFile(server.baseUrl().c_str(), "Base/Rules/new.cfg", s.work.c_str(), 10,
                      pythonMd5(s.www + "/Base/Rules/new.cfg").c_str());
    EXPECT_EQ(curl.result, 0) << g_output;
    EXPECT_EQ(readFile(s.work + "/Base/Rules/new.cfg"), "fresh");
    // The download is first written beside the target under ".tmp"; after a success that name must
    // be gone.
    EXPECT_FALSE(fileExists(s.work + "/Base/Rules/new.cfg.tmp"));

    writeFile(s.www + "/Base/Rules/deep.cfg", "deep");
    // No digest is given here, so the content is taken as it comes. None of the folders below
    // "new" exist beforehand.
    curl.downloadFile(server.baseUrl().c_str(), "Base/Rules/deep.cfg", (s.work + "/new/folder").c_str(), 10);
    EXPECT_EQ(curl.result, 0) << g_output;
    EXPECT_EQ(readFile(s.work + "/new/folder/Base/Rules/deep.cfg"), "deep");
}

TEST(HttpDownload, AFailedTransferOrAWrongDigestLeavesTheTargetAsItWas)
{
    Scratch s;
    LoopbackHttpServer server(s.www);
    writeFile(s.www + "/file.cfg", "served");
    writeFile(s.work + "/file.cfg", "mine");
    writeFile(s.work + "/absent.cfg", "mine too");
    CCurl curl;
    curl.output = &capture;

    curl.downloadFile(server.baseUrl().c_str(), "absent.cfg", s.work.c_str(), 10);
    // 22 is libcurl's code for an HTTP error status. Without it the error page would count as the
    // file's content.
    EXPECT_EQ(curl.result, 22) << "an HTTP error fails the transfer";
    EXPECT_EQ(readFile(s.work + "/absent.cfg"), "mine too");
    EXPECT_FALSE(fileExists(s.work + "/absent.cfg.tmp"));

    // The transfer succeeds and the digest then does not match. The result 1 is the same as for a
    // replacement that fails, so it does not tell the two apart.
    curl.downloadFile(server.baseUrl().c_str(), "file.cfg", s.work.c_str(), 10, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(curl.result, 1);
    EXPECT_EQ(readFile(s.work + "/file.cfg"), "mine");
    EXPECT_FALSE(fileExists(s.work + "/file.cfg.tmp"));

    // A refused address sends nothing and creates nothing.
    curl.downloadFile("http://updates.example.org/", "file.cfg", s.work.c_str(), 10);
    EXPECT_NE(curl.result, 0);
    EXPECT_EQ(readFile(s.work + "/file.cfg"), "mine");
    EXPECT_FALSE(fileExists(s.work + "/file.cfg.tmp"));
}

// A download from this machine's plain http service is never handed on by a
// redirect to plain http (here the same service, which the test may reach;
// another host would be refused the same way); the target stays as it was.
TEST(HttpDownload, ARedirectToPlainHttpIsNotFollowed)
{
    Scratch s;
    ScriptedWebService service(s.dir.path());
    // The first target would deliver other content, the second leads back to the address just
    // asked for.
    for (const char* target : {"/elsewhere.cfg", "/file.cfg"}) {
        SCOPED_TRACE(target);
        service.setRules(std::string(R"([{"path": "/file.cfg", "status": 302, "location": ")") + service.baseUrl() +
                         target + R"("}, {"path": "/elsewhere.cfg", "body": "redirected"}])");
        writeFile(s.work + "/file.cfg", "mine");
        CCurl curl;
        curl.output = &capture;
        curl.downloadFile((service.baseUrl() + "/").c_str(), "file.cfg", s.work.c_str(), 10);
        EXPECT_NE(curl.result, 0) << g_output;
        EXPECT_EQ(readFile(s.work + "/file.cfg"), "mine");
        EXPECT_FALSE(fileExists(s.work + "/file.cfg.tmp"));
        EXPECT_TRUE(service.requestsTo("/elsewhere.cfg").empty());
    }
    // One request for each of the two rounds; following the redirect back to the same address
    // would have raised the count.
    EXPECT_EQ(service.requestsTo("/file.cfg").size(), 2u);
}

TEST(HttpDownload, ExecutablesAndScriptsAreSwappedAsideAndOnlyExecutablesAskForARestart)
{
    Scratch s;
    LoopbackHttpServer server(s.www);
    writeFile(s.www + "/Rurader", "new program");
    writeFile(s.www + "/dedicatedserver.sh", "new script");
    // The special handling depends on the names "./Rurader" and "./dedicatedserver.sh" as given,
    // so the test works with relative paths and an empty destination folder.
    InFolder in(s.work);
    writeFile("Rurader", "old program");
    writeFile("dedicatedserver.sh", "old script");

    CCurl curl;
    g_output.clear();
    curl.output = &capture;
    curl.downloadFile(server.baseUrl().c_str(), "./Rurader", "", 10, pythonMd5(s.www + "/Rurader").c_str());
    EXPECT_EQ(curl.result, 0) << g_output;
    EXPECT_TRUE(curl.executableUpdated);
    EXPECT_EQ(readFile("Rurader"), "new program");
    // The old program is moved aside, not overwritten. Linux refuses to write to a program file
    // that is running but lets it be renamed.
    EXPECT_EQ(readFile("Rurader.tmp2"), "old program");
    struct stat info;
    ASSERT_EQ(::stat("Rurader", &info), 0);
    // The mask removes the file type bits. 0700 lets the owner alone read, write and run the new
    // program.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_NE(g_output.find("UPDATED EXECUTABLE"), std::string::npos);

    curl.downloadFile(server.baseUrl().c_str(), "./dedicatedserver.sh", "", 10);
    EXPECT_EQ(curl.result, 0) << g_output;
    // The same object reported true after the previous download, so the flag is set anew for each
    // file.
    EXPECT_FALSE(curl.executableUpdated);
    EXPECT_EQ(readFile("dedicatedserver.sh"), "new script");
    // The old script goes to "sh.tmp", not to a name made from its own as with the executable.
    EXPECT_EQ(readFile("sh.tmp"), "old script");
    EXPECT_NE(g_output.find("UPDATED BATCH FILE"), std::string::npos);

    // Only the exact names count: a file of that name in a folder is data.
    std::filesystem::create_directories(s.www + "/sub");
    writeFile(s.www + "/sub/Rurader", "data");
    curl.downloadFile(server.baseUrl().c_str(), "sub/Rurader", "", 10);
    EXPECT_EQ(curl.result, 0);
    EXPECT_FALSE(curl.executableUpdated);
}

TEST(HttpDownload, AnExecutableWhoseSwapFailsHalfwayIsPutBack)
{
    Scratch s;
    LoopbackHttpServer server(s.www);
    writeFile(s.www + "/Rurader", "new program");
    InFolder in(s.work);
    writeFile("Rurader", "old program");

    CCurl curl;
    curl.output = &capture;
    // Every rename of the downloaded file fails (the old one moves aside
    // first, then the new one cannot follow); copies fail too.
    curl.fileOps.rename = [](const char* from, const char* to) {
        // ".tmp" is also found in ".tmp2", hence the second test. Rurader to Rurader.tmp2 works,
        // Rurader.tmp to Rurader fails, and Rurader.tmp2 back to Rurader works again.
        return std::strstr(from, ".tmp") && !std::strstr(from, ".tmp2") ? -1 : std::rename(from, to);
    };
    // Closes the other way of putting the new file in place, so the old one has to come back by a
    // rename.
    curl.fileOps.copy = [](const char*, const char*) { return false; };
    curl.downloadFile(server.baseUrl().c_str(), "./Rurader", "", 10);
    EXPECT_EQ(curl.result, 1);
    EXPECT_FALSE(curl.executableUpdated);
    EXPECT_EQ(readFile("Rurader"), "old program");
    // Gone because the old program was renamed back, not copied.
    EXPECT_FALSE(fileExists("Rurader.tmp2"));
}

TEST(HttpDownload, ADataFileWhoseCopyFailsMidwayIsRestoredFromItsBackup)
{
    Scratch s;
    LoopbackHttpServer server(s.www);
    writeFile(s.www + "/data.cfg", "new data");
    InFolder in(s.work);
    writeFile("data.cfg", "old data");

    CCurl curl;
    curl.output = &capture;
    // With no rename possible, the replacement has to go by way of copies.
    curl.fileOps.rename = [](const char*, const char*) { return -1; };
    // The copy onto the target writes part of it, then fails.
    curl.fileOps.copy = [](const char* from, const char* to) {
        // Only the copy from data.cfg.tmp breaks off, leaving "new d" of "new data" in the target.
        // Copies to and from data.cfg.bak do not match and use the real copyFile, so backup and
        // restore work.
        if (std::strstr(from, ".tmp")) {
            writeFile(to, "new d");
            return false;
        }
        return copyFile(from, to);
    };
    curl.downloadFile(server.baseUrl().c_str(), "data.cfg", "", 10);
    EXPECT_EQ(curl.result, 1);
    EXPECT_EQ(readFile("data.cfg"), "old data");
    // The backup is copied back and not moved, so it remains after the restore.
    EXPECT_EQ(readFile("data.cfg.bak"), "old data");
}

} // namespace
