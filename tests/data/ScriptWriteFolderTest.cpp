// The folder a joined server's scripts write into: its name from the
// server's address, the plain names it takes, its byte and file budgets,
// and a config file's save going there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/ScriptOrigin.h"
#include "ConsoleCapture.h"
#include "TempDir.h"
#include "console/RateBoundedLine.h"
#include "data/ConfigFile.h"
#include "data/ScriptWriteFolder.h"

namespace script_write_folder_test {

namespace fs = std::filesystem;

// Characters that could split a path or a line become one '-' each: "../../etc:1" turns into
// "..-..-etc-1". A name that would begin with a dot gets "server" in front, so it cannot lead to a
// parent folder, and an empty address gives "server" alone. 100 characters are cut to 64.
TEST(ScriptWriteFolder, TheFolderIsNamedAfterTheServerWithPlainCharactersOnly)
{
    const struct
    {
        std::string address;
        std::string folder;
    } cases[] = {
        {"127.0.0.1:50301", "../Cache/Servers/127.0.0.1-50301/"},
        {"", "../Cache/Servers/server/"},
        {"../../etc:1", "../Cache/Servers/server..-..-etc-1/"},
        {"a\nb/c\\d", "../Cache/Servers/a-b-c-d/"},
        {std::string(100, 'x'), "../Cache/Servers/" + std::string(64, 'x') + "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scriptWriteFolderFor(c.address), c.folder) << c.address;
}

TEST(ScriptWriteFolder, OnlyPlainNamesAreTaken)
{
    for (const std::string name : {"flood1.cfg", "duel.png", "My Map.png", "a-b_c+(1).cfg"})
        EXPECT_TRUE(isPlainScriptFileName(name)) << name;
    // The name with a NUL inside is built with an explicit length of 5, as a plain literal would
    // end at the NUL and test only "nul". The last entry, 97 letters, is one over the longest name
    // allowed.
    const std::string hostile[] = {
        "",           ".cfg",       ".",          "..",        "../x.cfg",      "sub/evil.cfg",
        "compiled/x", "/etc/x",     "a\\b",       "C:x",       "line\nfeed",    std::string("nul\0x", 5),
        "tab\tx",     "del\x7f",    "\xc3\xa9.png", "x.",      "x ",            " x",
        "q?.cfg",     "s*.cfg",     "p|x",        "<x>",       "\"x\"",         std::string(97, 'a'),
    };
    // The brackets make an empty name, or one with a space at either end, readable in a failure
    // message.
    for (const std::string& name : hostile)
        EXPECT_FALSE(isPlainScriptFileName(name)) << "[" << name << "]";
}

// Moves the process into a Base folder inside a scratch directory, because the write folder is
// given relative to the working directory as ../Cache. Writes are confined to the folder of one
// made-up server for the length of a test.
class ScriptWriteFolderFiles : public ::testing::Test
{
protected:
    // The calls below run as a server's code.
    std::unique_ptr<ReceivedCodeScope> receivedCode;
    void SetUp() override
    {
        char buffer[4096];
        previous = ::getcwd(buffer, sizeof buffer);
        fs::create_directories(scratch.path / "Base");
        // If this failed, the tests would write to a ../Cache beside wherever the run was started,
        // so the setup stops here.
        ASSERT_EQ(::chdir((scratch.path / "Base").c_str()), 0);
        // Tests below count the console's refusal lines, so they must not depend on what an
        // earlier test had refused.
        resetRefusalLines();
        confineScriptWrites("127.0.0.1:7");
        receivedCode = std::make_unique<ReceivedCodeScope>();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the scope goes before the confinement it works under, and the
        // process leaves the scratch directory before the fixture's members are destroyed and the
        // directory is deleted.
        receivedCode.reset();
        releaseScriptWrites();
        (void)::chdir(previous.c_str());
    }
    // A file of `bytes` (sparse: only its size counts).
    static void makeFile(const std::string& path, off_t bytes)
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        // A failed assertion here leaves only this helper; the calling test is marked as failed
        // but goes on.
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(::ftruncate(fd, bytes), 0);
        ::close(fd);
    }

    ScratchDir scratch;
    std::string previous;
    ConsoleCapture console;
};

// Covers both budgets in turn, first bytes and then the number of files. Admitting a write makes
// the folder but not the file, so makeFile puts the files there by hand.
TEST_F(ScriptWriteFolderFiles, WritesKeepToTheFoldersBytesAndFiles)
{
    const std::string folder = scriptWriteFolder();
    ASSERT_EQ(folder, "../Cache/Servers/127.0.0.1-7/");
    const std::string first = scriptWritePath("first.cfg", "test write");
    ASSERT_EQ(first, folder + "first.cfg");
    ASSERT_TRUE(admitScriptWrite(first, kScriptWriteFolderBytes - 100, "test write"));
    ASSERT_TRUE(fs::is_directory(folder)) << "the folder is made on the way";
    makeFile(first, off_t(kScriptWriteFolderBytes - 100));
    // Replacing the file with as many bytes fits; another file of 101 does not.
    EXPECT_TRUE(admitScriptWrite(first, kScriptWriteFolderBytes, "test write"));
    // With N for the byte budget, the file on disk holds N - 100, so 100 more reach N exactly and
    // 101 would make N + 1. That the first file was just admitted at N bytes does not count, since
    // nothing of that size was written.
    EXPECT_TRUE(admitScriptWrite(folder + "second.cfg", 100, "test write"));
    EXPECT_FALSE(admitScriptWrite(folder + "second.cfg", 101, "test write"));
    // Replacing a file gives its old bytes back, but no single file may be larger than the whole
    // budget.
    EXPECT_FALSE(admitScriptWrite(first, kScriptWriteFolderBytes + 1, "test write"));
    // Frees the bytes, so that the next refusal comes from the number of files.
    fs::remove(first);

    for (size_t i = 0; i < kScriptWriteFolderFiles; ++i)
        makeFile(folder + "f" + std::to_string(i), 1);
    // The folder is now exactly full: a new name is refused, while f3 adds no file and passes.
    EXPECT_FALSE(admitScriptWrite(folder + "one-more", 1, "test write"));
    EXPECT_TRUE(admitScriptWrite(folder + "f3", 1, "test write")) << "a file there may be replaced";

    // Paths that are not the folder's own plain files.
    for (const std::string path : {std::string("../Cache/x.cfg"), folder + "sub/x.cfg", std::string("Maps/duel.png"),
                                   std::string("../Cache/Servers/127.0.0.1-8/x.cfg")})
        EXPECT_FALSE(admitScriptWrite(path, 1, "test write")) << path;
    // Only a lower bound, because the test does not fix how many lines a run of refusals prints.
    EXPECT_GE(console.lines.size(), 1u);
}

// A name refused for its length says so, with the length it may have.
TEST_F(ScriptWriteFolderFiles, ANameTooLongIsRefusedForItsLength)
{
    EXPECT_EQ(scriptWritePath(std::string(kScriptWriteNameMax, 'a'), "test write"),
              scriptWriteFolder() + std::string(kScriptWriteNameMax, 'a'));
    EXPECT_EQ(scriptWritePath(std::string(kScriptWriteNameMax + 1, 'a'), "test write"), "");
    // One line in all: the name of exactly 96 bytes was taken without a message, and the one of 97
    // gave the only refusal.
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_NE(console.lines[0].text.find("test write refused: a name of 97 bytes; a joined server's scripts write "
                                         "names of at most 96 bytes"),
              std::string::npos)
        << console.lines[0].text;
    // A short name refused for what it holds keeps its own line.
    EXPECT_EQ(scriptWritePath("sub/x", "test write"), "");
    ASSERT_EQ(console.lines.size(), 2u);
    EXPECT_NE(console.lines[1].text.find("only plain file names"), std::string::npos) << console.lines[1].text;
}

// The same saveFile call is tried with and without the received-code scope, which is what decides
// where the file goes.
TEST_F(ScriptWriteFolderFiles, AConfigFileSaveGoesIntoTheFolderUnderAPlainNameOnly)
{
    ConfigFile* cfg = ConfigFile::Create();
    cfg->add("key", "value");
    EXPECT_TRUE(cfg->saveFile("kept"));
    EXPECT_TRUE(fs::is_regular_file(scriptWriteFolder() + "kept.cfg"));
    for (const std::string name : {"", "sub/evil", "../escape", "compiled/x", "line\nfeed", ".hidden"})
        EXPECT_FALSE(cfg->saveFile(name)) << name;
    EXPECT_FALSE(fs::exists("../Cache/sub"));
    EXPECT_FALSE(fs::exists("../Cache/compiled"));
    EXPECT_FALSE(fs::exists("../escape.cfg"));
    // Counts through the whole of ../Cache, so a refused save that landed under some unexpected
    // name would show as a second file.
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator("../Cache"))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);
    // The process's own code keeps its own rules.
    receivedCode.reset();
    // The confinement set in SetUp is still in force; ending the scope alone sends the save to
    // ../Cache itself.
    EXPECT_TRUE(cfg->saveFile("own"));
    EXPECT_TRUE(fs::is_regular_file("../Cache/own.cfg"));
    cfg->Release();
}

// A read has three outcomes: File gives a path inside the server's own folder, Index hands the
// name on unchanged to be looked up in the game's data, and Refused gives an empty path.
TEST_F(ScriptWriteFolderFiles, ReadsFindTheFoldersOwnFileFirstAndNothingElseOfCache)
{
    const std::string folder = scriptWriteFolder();
    // Needed for its side effect: it creates the server's folder, which makeFile does not do.
    ASSERT_TRUE(admitScriptWrite(folder + "kept.cfg", 1, "test write"));
    makeFile(folder + "kept.cfg", 1);
    // A neighbour server's folder and a file of the game's own in ../Cache both exist, so a
    // refusal below cannot be mistaken for a missing file.
    fs::create_directories("../Cache/Servers/127.0.0.1-8");
    makeFile("../Cache/Servers/127.0.0.1-8/secret.cfg", 1);
    makeFile("../Cache/mine.cfg", 1);
    struct Row
    {
        std::string name;
        ScriptReadPlace place;
        std::string path;
    };
    // Two rows show that comparing the start of a path is not enough: one begins with the server's
    // own folder and one with a mods folder, yet both step back out through "..".
    const Row rows[] = {
        {"kept.cfg", ScriptReadPlace::File, folder + "kept.cfg"},  // its own save, by the plain name
        {folder + "kept.cfg", ScriptReadPlace::File, folder + "kept.cfg"},
        {"mine.cfg", ScriptReadPlace::Index, "mine.cfg"},          // not in its folder: the game's data
        {"Rules/Base/gamemode.cfg", ScriptReadPlace::Index, "Rules/Base/gamemode.cfg"},
        {"../Mods/mod/x.cfg", ScriptReadPlace::Index, "../Mods/mod/x.cfg"},
        {"../Cache/mine.cfg", ScriptReadPlace::Refused, ""},
        {"../Cache/Servers/127.0.0.1-8/secret.cfg", ScriptReadPlace::Refused, ""},
        {folder + "../127.0.0.1-8/secret.cfg", ScriptReadPlace::Refused, ""},
        {"../MODS/../Cache/mine.cfg", ScriptReadPlace::Refused, ""},
        {"/etc/passwd", ScriptReadPlace::Refused, ""},
        {"~/x.cfg", ScriptReadPlace::Refused, ""},
        {"C:x.cfg", ScriptReadPlace::Refused, ""},
    };
    for (const Row& row : rows) {
        const ScriptRead read = scriptReadPath(row.name, "test read");
        // Compared as ints so that a failure prints readable numbers.
        EXPECT_EQ(int(read.place), int(row.place)) << row.name;
        EXPECT_EQ(read.path, row.path) << row.name;
    }
    EXPECT_GE(console.count("test read refused: ../Cache/mine.cfg is outside the game's data; a joined server's "
                            "scripts read Base/, its mods and their own folder ../Cache/Servers/127.0.0.1-7/"),
              1u);
    // A config file's load goes the same way.
    ConfigFile* cfg = ConfigFile::Create();
    // The ending .cfg is added by the load, so this names the neighbour's existing file; "kept"
    // then resolves to the server's own one.
    EXPECT_FALSE(cfg->loadFile("../Cache/Servers/127.0.0.1-8/secret"));
    EXPECT_TRUE(cfg->loadFile("kept"));
    cfg->Release();
    // The process's own code keeps its own rules.
    receivedCode.reset();
    // Outside the scope the same name that was refused above goes to the index as it stands.
    const ScriptRead own = scriptReadPath("../Cache/mine.cfg", "test read");
    EXPECT_EQ(int(own.place), int(ScriptReadPlace::Index));
    EXPECT_EQ(own.path, "../Cache/mine.cfg");
}

} // namespace script_write_folder_test
