// Mod endpoints, verification and update against the scripted loopback web
// service: packages are staged and checked before they replace a copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "support/CapturingConsole.h"
#include "support/OrvProcess.h"
#include "support/ScriptedWebService.h"
#include "support/TarBuilder.h"
#include "web/APIClient.h"
#include "web/HTTPHandler.h"
#include "web/ModVerify.h"
#include "web/WebTestSupport.h"

using namespace orvtest;
namespace fs = std::filesystem;

namespace {

HTTPLimits testLimits()
{
    HTTPLimits limits;
    limits.connectTimeoutSeconds = 5;
    return limits;
}

// SHA-512 of a text by python3's hashlib, an implementation apart from ours.
std::string pythonSha512(const std::string& path)
{
    // The argument is the path of a file, whose bytes are hashed. It goes to the shell between
    // single quotes, so it must contain none itself.
    const std::string command = std::string(pythonExecutable()) + " -c \"import hashlib,sys;print(hashlib.sha512(open(sys.argv[1],'rb').read())"
                                ".hexdigest())\" '" + path + "'";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof(buffer), pipe))
            out += buffer;
        ::pclose(pipe);
    }
    // Python's print ends the digest with a newline, which has to go before the text can equal a
    // bare digest. If the command could not be started the text stays empty and the caller's
    // comparison fails.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The JSON is joined from plain pieces without escaping, so the three values must hold no quotes
// or backslashes.
std::string registration(const std::string& developer, const std::string& name, const std::string& hash)
{
    return "{\"developer\":\"" + developer + "\",\"nameURL\":\"" + name + "\",\"devHash\":\"" + hash + "\"}";
}

// Ends with a slash, so that an endpoint's name can be appended directly.
const std::string kModPath = "/v1/game/qel/orv/mod/dev/tanks/";

// Gives each test its own Mods, old and tmp directories, a scripted service, and a client and
// verifier wired to them. The verifier keeps a plain pointer to the client and is declared after
// it, so it is destroyed first.
struct ModCase : ::testing::Test
{
    TempDir dir;
    ScriptedWebService service{dir.path()};
    HTTPHandler handler{"", 10, testLimits()};
    std::unique_ptr<APIClient> client;
    CapturingConsole console;
    std::unique_ptr<CModVerify> verify;
    std::string savedTmp;
    bool hadTmp = false;

    ModCase()
    {
        // The variable belongs to the whole process, so its former state is kept for the
        // destructor. The flag tells a variable that was not set from one that was set to an empty
        // text.
        if (const char* tmp = std::getenv("TMPDIR")) {
            hadTmp = true;
            savedTmp = tmp;
        }
        // Throws away lines that earlier tests left in the shared collector.
        webtest::takeLines();
        handler.output = webtest::collectLine;
        client = std::make_unique<APIClient>(handler, service.baseUrl(), "", 3850);
        client->output = webtest::collectLine;
        setConsole(&console);
        ::setenv("TMPDIR", dir.file("tmp").c_str(), 1);
        // Temporary files land in the test's own directory, where a test can list what an update
        // left behind.
        fs::create_directories(dir.file("tmp"));
        fs::create_directories(dir.file("Mods"));
        verify = std::make_unique<CModVerify>(client.get());
        verify->modsDir = dir.file("Mods");
        verify->oldDir = dir.file("old/Mods");
    }
    ~ModCase() override
    {
        // The console is a member of this fixture, so the global pointer to it must be cleared
        // before the member is destroyed.
        setConsole(nullptr);
        if (hadTmp)
            ::setenv("TMPDIR", savedTmp.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    // Waits for a request and takes its reply. Record must be the reply type that belongs to the
    // request. A failed wait is recorded but does not stop the test, since the ASSERT macros
    // cannot be used in a function that returns a value.
    template <typename Record>
    Record wait(s32 id)
    {
        EXPECT_TRUE(client->waitForRequest(id));
        return client->takeResponse<Record>(id);
    }
    // Searches every line since the console was last cleared, and a part of a line is enough.
    // Clear the console first when the text must come from the next step.
    bool printed(const std::string& text) const
    {
        for (const auto& line : console.texts())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Writes a file of the installed mod, with a path relative to Mods/tanks, and makes the
    // folders on the way.
    void installed(const std::string& file, const std::string& bytes)
    {
        const std::string full = dir.file("Mods/tanks/" + file);
        fs::create_directories(fs::path(full).parent_path());
        writeFile(full, bytes);
    }
    // Rules: info says a download exists; the package and the verification as given.
    void serve(const std::string& packageRule, bool validHash)
    {
        // The replies are JSON texts inside the JSON of the rules, so their quotes are escaped
        // once for C++ and once more for the rule.
        service.setRules("[{\"path\":\"" + kModPath + "info\",\"body\":\"{\\\"modInfo\\\":{\\\"downloadAvailable\\\":true}}\"}," +
                         packageRule + ",{\"path\":\"" + kModPath + "verifyhash\",\"body\":\"{\\\"validHash\\\":" +
                         (validHash ? "true" : "false") + "}\"}]");
    }
    static std::string packageRule(const std::string& archive)
    {
        // The archive is binary and could not stand in a JSON string, so it is handed over in
        // hexadecimal.
        return "{\"path\":\"" + kModPath + "full\",\"bodyhex\":\"" + toHex(archive) + "\"}";
    }
    // The developer and mod named here must agree with kModPath, or the rules set by serve() would
    // not match the requests.
    void update() { verify->updateMods({{"tanks", "dev", "tanks"}}); }
};

} // namespace

TEST_F(ModCase, ModInfoRepliesFillTheRecordOrLeaveTheDefaults)
{
    // The first reply has types that differ from the record's: the number 1 is read as true, the
    // boolean true becomes the text "true", and an object where a text belongs leaves it empty.
    service.setRules(R"([{"path":"/v1/game/qel/orv/mod/a/b/info","body":"{\"modInfo\":{\"downloadAvailable\":1,\"fullRestricted\":false,\"registered\":true,\"name\":\"Tanks\",\"gameID\":7,\"developer\":{\"x\":1}}}"},
                        {"path":"/v1/game/qel/orv/mod/c/d/info","body":"{\"other\":1}"}])");
    const APIModInfo full = wait<APIModInfo>(client->getModInfo("a", "b"));
    EXPECT_EQ(full.statusSubCode, 0);
    EXPECT_TRUE(full.downloadAvailable);
    EXPECT_FALSE(full.fullRestricted);
    EXPECT_EQ(full.registered, "true");
    EXPECT_EQ(full.name, "Tanks");
    EXPECT_EQ(full.gameID, 7u);
    EXPECT_EQ(full.developer, "");
    // A 200 reply without modInfo is no error: the fields keep their defaults while the HTTP
    // status is still filled in.
    const APIModInfo bare = wait<APIModInfo>(client->getModInfo("c", "d"));
    EXPECT_FALSE(bare.downloadAvailable);
    EXPECT_EQ(bare.name, "");
    EXPECT_EQ(bare.httpCode, 200);
}

TEST_F(ModCase, VerificationAndPackageRequestsCarryTheirBodyAndTag)
{
    service.setRules(R"([{"path":"/v1/game/qel/orv/mod/a/b/verifyhash","body":"{\"validHash\":\"\"}"},
                        {"path":"/v1/game/qel/orv/mod/c/d/verifyhash","body":"{\"validHash\":1}"},
                        {"path":"/v1/game/qel/orv/mod/a/b/full","status":304,"body":""}])");
    // The verdict need not be a JSON boolean: an empty text counts as no and the number 1 as yes.
    EXPECT_FALSE(wait<APIBoolResponse>(client->verifyModHash("a", "b", "D", "L")).result);
    EXPECT_TRUE(wait<APIBoolResponse>(client->verifyModHash("c", "d", "D", "L")).result);
    const auto posts = service.requestsTo("/v1/game/qel/orv/mod/a/b/verifyhash");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    // Compared as exact text, so the order of the keys and the closing newline are part of what is
    // checked.
    EXPECT_EQ(posts[0].body, "{\"devHash\":\"D\",\"localHash\":\"L\"}\n");
    EXPECT_EQ(posts[0].contentType, "application/json");

    // The sub code is 10000 plus the HTTP status, here 10000 + 304, so a caller can tell an
    // unchanged package from a failure.
    EXPECT_EQ(wait<APITokenResponse>(client->getModPackage("a", "b", "abc")).statusSubCode, 10304);
    // The reply does not matter here, only the header that was sent.
    wait<APITokenResponse>(client->getModPackage("a", "b", ""));
    const auto gets = service.requestsTo("/v1/game/qel/orv/mod/a/b/full");
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[0].ifNoneMatch, "\"abc\"");
    // An empty hash does not drop the header: it is sent with a pair of quotes around nothing.
    EXPECT_TRUE(gets[1].hasIfNoneMatch);
    EXPECT_EQ(gets[1].ifNoneMatch, "\"\"");
}

TEST_F(ModCase, TheLocalHashCoversTheDataFilesInPathOrderAndLeavesSettingsOut)
{
    // Of these six files three count: a.as, b/c.png and z.cfg, in that order, which gives "first
    // second third". The .txt file is left out for its extension, IMAGE.PNG because the extension
    // is matched in lower case, and settings/s.cfg for its folder.
    installed("a.as", "first ");
    installed("b/c.png", "second ");
    installed("z.cfg", "third");
    installed("settings/s.cfg", "user setting");
    installed("notes.txt", "not hashed");
    installed("IMAGE.PNG", "not hashed either");
    writeFile(dir.file("expected"), "first second third");
    std::string hash;
    ASSERT_TRUE(CModVerify::hashDirectory(dir.file("Mods/tanks"), hash));
    EXPECT_EQ(hash, pythonSha512(dir.file("expected")));

    // A player's changed settings must not alter the hash, or a configured mod would fail
    // verification. A .cfg file outside the settings folder does count, as the change to z.cfg
    // shows.
    writeFile(dir.file("Mods/tanks/settings/s.cfg"), "changed");
    std::string again;
    ASSERT_TRUE(CModVerify::hashDirectory(dir.file("Mods/tanks"), again));
    EXPECT_EQ(again, hash);
    writeFile(dir.file("Mods/tanks/z.cfg"), "changed");
    ASSERT_TRUE(CModVerify::hashDirectory(dir.file("Mods/tanks"), again));
    EXPECT_NE(again, hash);

    // A directory with nothing to hash is no failure: it gives the digest of zero bytes, 512 bits
    // written as 128 hexadecimal digits.
    fs::create_directories(dir.file("Mods/empty"));
    writeFile(dir.file("nothing"), "");
    ASSERT_TRUE(CModVerify::hashDirectory(dir.file("Mods/empty"), again));
    EXPECT_EQ(again, pythonSha512(dir.file("nothing")));
    EXPECT_EQ(again.size(), 128u);
}

TEST_F(ModCase, VerificationNeedsModsARegistrationAndTheServicesYes)
{
    // An empty list counts as failed and is settled without asking the service.
    EXPECT_FALSE(verify->verifyMods({}));
    EXPECT_TRUE(printed("CModVerify::verifyMods failed as there are no active mods"));
    EXPECT_TRUE(service.requests().empty());

    installed("a.as", "code");
    const std::string mod = dir.file("Mods/tanks/");
    // Cleared so that the messages looked for next come from this step alone.
    console.printed.clear();
    EXPECT_FALSE(verify->verifyMods({mod}));
    EXPECT_TRUE(printed("cannot be verified because it has no registration.json file"));
    EXPECT_TRUE(printed("At least one active mod has failed verification"));

    // With a registration the mod can be named to the service, whose answer then decides.
    installed("registration.json", registration("dev", "tanks", "H"));
    service.setRules(R"([{"path":"/v1/game/qel/orv/mod/dev/tanks/verifyhash","body":"{\"validHash\":true}"}])");
    console.printed.clear();
    EXPECT_TRUE(verify->verifyMods({mod}));
    EXPECT_TRUE(printed("Mod verification successful"));
    // A reply that lacks validHash is taken as a no, although its HTTP status reports success.
    service.setRules(R"([{"path":"/v1/game/qel/orv/mod/dev/tanks/verifyhash","body":"{}"}])");
    EXPECT_FALSE(verify->verifyMods({mod}));
    EXPECT_TRUE(printed("failed verification"));
}

TEST_F(ModCase, AModNotInstalledIsDownloadedStagedCheckedAndPutInPlace)
{
    // The package registers itself as Dev and Tanks while dev and tanks were asked for, and the
    // update still goes through: a difference in case is no mismatch.
    const std::string archive = gzipBytes(makeTarArchive(
        {{"registration.json", registration("Dev", "Tanks", "H")}, {"Scripts/t.as", "void f() {}"}}));
    serve(packageRule(archive), true);
    update();
    EXPECT_TRUE(printed("No previously installed version detected."));
    EXPECT_EQ(readFile(dir.file("Mods/tanks/Scripts/t.as")).value_or("?"), "void f() {}");
    // The folder holds the mod and nothing else, so no staging directory stayed behind next to it.
    EXPECT_EQ(listDir(dir.file("Mods")), std::vector<std::string>{"tanks"});
    EXPECT_TRUE(listDir(dir.file("tmp")).empty());
    // The staged files' digest was the one checked.
    const auto checks = service.requestsTo(kModPath + "verifyhash");
    ASSERT_EQ(checks.size(), 1u);
    std::string hash;
    ASSERT_TRUE(CModVerify::hashDirectory(dir.file("Mods/tanks"), hash));
    EXPECT_NE(checks[0].body.find(hash), std::string::npos);
}

TEST_F(ModCase, ANotModifiedAnswerLeavesTheCopyAndAskesWithItsHashAsTag)
{
    installed("registration.json", registration("dev", "tanks", "H1"));
    installed("a.as", "old");
    serve("{\"path\":\"" + kModPath + "full\",\"status\":304,\"body\":\"\"}", true);
    update();
    EXPECT_TRUE(printed("is up-to-date already"));
    EXPECT_EQ(readFile(dir.file("Mods/tanks/a.as")).value_or("?"), "old");
    // The old directory appears only when a copy is replaced, and here nothing was.
    EXPECT_FALSE(fs::exists(dir.file("old")));
    const auto gets = service.requestsTo(kModPath + "full");
    ASSERT_EQ(gets.size(), 1u);
    // The tag is the devHash of the installed registration.json, put in quotes.
    EXPECT_EQ(gets[0].ifNoneMatch, "\"H1\"");
}

TEST_F(ModCase, ANewPackageReplacesTheCopyOnlyWhenItsHashIsConfirmed)
{
    installed("registration.json", registration("dev", "tanks", "H1"));
    installed("a.as", "old");
    installed("settings/user.cfg", "mine");
    // The package differs from the copy in all three files: a new hash H2, new code, and a default
    // for a setting that the user has changed.
    const std::string archive = gzipBytes(makeTarArchive({{"registration.json", registration("dev", "tanks", "H2")},
                                                          {"a.as", "new"},
                                                          {"settings/user.cfg", "default"}}));
    // The first round has the service refuse the hash. The unpacked package must then vanish
    // without having touched the installed copy.
    serve(packageRule(archive), false);
    update();
    EXPECT_TRUE(printed("does not match its published hash"));
    EXPECT_EQ(readFile(dir.file("Mods/tanks/a.as")).value_or("?"), "old");
    EXPECT_FALSE(fs::exists(dir.file("old")));
    EXPECT_EQ(listDir(dir.file("Mods")), std::vector<std::string>{"tanks"});

    serve(packageRule(archive), true);
    update();
    EXPECT_EQ(readFile(dir.file("Mods/tanks/a.as")).value_or("?"), "new");
    // The user's own settings file wins over the one in the package, while the code beside it is
    // the package's. The replaced copy is kept under the old directory.
    EXPECT_EQ(readFile(dir.file("Mods/tanks/settings/user.cfg")).value_or("?"), "mine");
    EXPECT_EQ(readFile(dir.file("old/Mods/tanks/a.as")).value_or("?"), "old");
    EXPECT_EQ(listDir(dir.file("Mods")), std::vector<std::string>{"tanks"});
    EXPECT_TRUE(listDir(dir.file("tmp")).empty());
}

TEST_F(ModCase, HostilePackagesAndFailedDownloadsLeaveTheCopyInPlace)
{
    std::string bomb;
    // Counting up to and including the limit makes one entry more than is allowed. The entries are
    // empty, so it is their number that exceeds a limit and not their size.
    for (unsigned i = 0; i <= ModUpdateLimits::kMaxEntries; ++i)
        bomb += tarHeader({"f" + std::to_string(i) + ".as", ""});
    // Two blocks of 512 zero bytes mark the end of a tar archive.
    bomb.append(1024, '\0');
    // One entry that says it holds more than the limit.
    TarEntry huge{"big.png", ""};
    std::string hugeHeader = tarHeader(huge);
    struct Case
    {
        const char* what;
        std::string rule;
    };
    // In a tar header type '2' is a symbolic link and '1' a hard link. The hard link is refused
    // even though its target lies within the same archive. The last case has no package at all,
    // only a failing service.
    const std::vector<Case> cases = {
        {"link", packageRule(gzipBytes(makeTarArchive(
                     {{"registration.json", registration("dev", "tanks", "H")}, {"l.as", "", '2', "/etc/passwd"}})))},
        {"hard link", packageRule(gzipBytes(makeTarArchive({{"a.as", "x"}, {"l.as", "", '1', "a.as"}})))},
        {"dot dot", packageRule(gzipBytes(makeTarArchive({{"../../escaped.as", "x"}})))},
        {"entries", packageRule(gzipBytes(bomb))},
        {"not an archive", packageRule("this is no archive")},
        {"service down", "{\"path\":\"" + kModPath + "full\",\"status\":503,\"body\":\"{}\"}"},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh copy, so damage done by one cannot hide in the next.
        fs::remove_all(dir.file("Mods"));
        installed("registration.json", registration("dev", "tanks", "H1"));
        installed("a.as", "old");
        // The service would confirm any hash, so a refusal cannot be owed to the verification
        // request.
        serve(c.rule, true);
        console.printed.clear();
        update();
        EXPECT_EQ(readFile(dir.file("Mods/tanks/a.as")).value_or("?"), "old") << c.what;
        EXPECT_EQ(listDir(dir.file("Mods")), std::vector<std::string>{"tanks"}) << c.what;
        EXPECT_FALSE(fs::exists(dir.file("old"))) << c.what;
        EXPECT_FALSE(fs::exists(dir.file("escaped.as"))) << c.what;
        EXPECT_TRUE(listDir(dir.file("tmp")).empty()) << c.what;
        // The player must be told something in every case: a silent failure would look like an
        // update that had worked.
        EXPECT_FALSE(console.printed.empty()) << c.what;
    }
}

TEST(ModPackage, AnEntryLargerThanTheLimitIsRefusedBeforeItIsRead)
{
    TempDir dir;
    std::string header = tarHeader({"big.png", ""});
    // Size field of 2^40 bytes, checksum recomputed.
    TarEntry e{"big.png", ""};
    std::string block = tarHeader(e);
    std::snprintf(&block[124], 12, "%011llo", 1ull << 40);
    // The checksum is the sum of all header bytes with its own eight bytes counted as spaces, so
    // these are blanked before the sum is taken.
    std::memset(&block[148], ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : block)
        sum += c;
    // Six octal digits are enough, as 512 bytes of 255 add up to 130560, which is 377000 in octal.
    // The digits and the closing null fill seven bytes, and the eighth stays a space.
    std::snprintf(&block[148], 8, "%06o", sum);
    // The archive carries no data for the entry, just the closing zero blocks, so the refusal must
    // come from the size stated in the header.
    writeFile(dir.file("a.tar"), block + std::string(1024, '\0'));
    std::string why;
    EXPECT_FALSE(checkModPackage(dir.file("a.tar"), why));
    EXPECT_NE(why.find("unpacks to more than"), std::string::npos) << why;
    // The counterpart: small entries, one of them in a subfolder, are accepted, so the check does
    // not simply refuse everything.
    writeFile(dir.file("b.tar"), makeTarArchive({{"a.as", "x"}, {"dir/b.png", "y"}}));
    EXPECT_TRUE(checkModPackage(dir.file("b.tar"), why)) << why;
}

TEST(ModNames, OnlyPlainNamesGoIntoWebAddresses)
{
    // Dots would move the address to another folder, and the slash, question mark, hash and
    // percent sign have a meaning of their own in it. An empty name would drop a part of the path,
    // and a newline would break the request.
    for (const char* bad : {"", ".", "..", "a/b", "a?b", "a#b", "a%2F", "a\nb"})
        EXPECT_FALSE(isPlainWebName(bad)) << bad;
    EXPECT_TRUE(isPlainWebName("tanks-2"));
}
